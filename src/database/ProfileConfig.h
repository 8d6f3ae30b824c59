#pragma once

#include <voicewire/ServerConfigure.h>

#include <QString>

// One server profile: a row of the table configprofile in "config.sqlite".
struct ProfileConfig
{
    int id = 0;
    ServerConfigure sipServer;
    ServerConfigure imServer;
    ServerConfigure assServer; // SIP application server, used for offline calls
    ServerConfigure pushServer;
    ServerConfigure meetServer;
    QString appServerBaseUrl; // application server, also the WebDAV server
    int directsip = 0;
    QString profile_name;
    bool isDefault = false;
    bool isBuildIn = false;
};
