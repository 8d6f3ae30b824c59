#pragma once

#include <QString>

// The common base of the drive request classes.
class Base_Modul
{
public:
    Base_Modul();

    // A duration as "hh:mm:ss" (hours modulo 24), from seconds when positive, otherwise from
    // milliseconds; empty when neither is positive.
    static QString TimeaGo(int milliseconds, int seconds);

protected:
    // The process's current folder when the object was built.
    QString localPath;
};
