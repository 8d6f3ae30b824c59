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

    // WebDAV's creation time ("2019-03-05T08:17:40Z") as seconds since 1970 (UTC): the current
    // time when the text does not split into date and time, kInvalidTime when it does but is no
    // such time.
    static quint32 DavTimeStringCreated(QString text);
    // An HTTP date ("Tue, 05 Mar 2019 08:17:40 GMT", "Date:" allowed) the same way.
    static quint32 MailTimeString(QString text);
    static const quint32 kInvalidTime = 4294967295u;

    // An amount of bytes as the drive shows it: "KB:<n>" up to 1024 KB (any byte counts as one
    // KB), "MB:<n>" below 1025 MB, "GB:1+" beyond.
    static QString SizeText(qint64 bytes);

protected:
    // The process's current folder when the object was built.
    QString localPath;
};
