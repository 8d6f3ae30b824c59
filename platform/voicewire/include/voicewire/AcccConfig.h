#pragma once

#include "ServerConfigure.h"

#include <QString>
#include <cstdint>

// The account the SIP layer registers with: the SIP proxy entry and the IM server entry.
struct AcccConfig
{
    enum REG_OPTION : int32_t {
        REG_SIP_ONLY = 0, // register the SIP leg only
        REG_WITH_IM = 1, // the IM leg has been handed over as well
        REG_UNREGISTER = 2, // unregister and forget the account
    };

    REG_OPTION regOption = REG_SIP_ONLY;
    QString cellPhone;
    ServerConfigure sip;
    ServerConfigure im;
};
