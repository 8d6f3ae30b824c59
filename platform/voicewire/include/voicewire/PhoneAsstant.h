#pragma once

#include "AcccConfig.h"

#include <QString>

// Tells the SIP application server about an account woken by a push for an offline call.
class PhoneAsstant
{
public:
    static bool offlineReady(AcccConfig &acc, const QString &address, const QString &assServer);
    static bool offlineEnd(AcccConfig &acc, const QString &address, const QString &assServer);
};
