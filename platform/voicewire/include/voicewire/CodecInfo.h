#pragma once

#include <QString>

// One audio or video codec; priority 0 means disabled, higher numbers are offered first.
struct CodecInfo
{
    QString id; // "PCMU/8000/1"
    int priority = 0;
    QString description;
};
