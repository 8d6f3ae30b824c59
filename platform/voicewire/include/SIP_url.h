#pragma once

#include <QString>

// The parts of a SIP address.
struct SIP_url
{
    QString input;
    QString displayName;
    QString user;
    QString host;
    QString uri;
    bool valid = false;
};
