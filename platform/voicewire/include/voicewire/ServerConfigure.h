#pragma once

#include "SIP_Transport.h"

#include <QString>

// One server entry of an account or of a server profile.
struct ServerConfigure
{
    QString serverAddr = QStringLiteral("");
    int port = 0;
    QString userID;
    QString userPWD;
    QString domain;
    bool authWithDomain = false;
    QString idUri;
    bool useIMS3GPP = false;
    SIP_Transport transport = UDP;
    QString extraHeads; // extra SIP header fields, "Name:value" pairs joined by ";"; never persisted
};
