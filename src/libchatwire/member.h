#pragma once

#include "chatwire_global.h"

#include <string>

// One member of a group room (UTF-8 texts).
struct CHATWIRE_EXPORT Member
{
    std::string jid;
    std::string name;
    std::string join_time;
};
