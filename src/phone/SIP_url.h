#pragma once

#include <QString>

// The parts of one SIP address such as "Ann <sip:1001@host>" (see Utils::parseSipAddr).
struct SIP_url
{
    QString input;
    QString displayName;
    QString user; // the digits before "@"
    QString host;
    QString uri; // user@host
    bool valid = false;
};
