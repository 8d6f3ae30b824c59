#pragma once

#include "chatwire_global.h"

#include <list>
#include <string>

namespace chatwire {

// A contact card of the library's contact manager (UTF-8 texts).
struct CHATWIRE_EXPORT Contact
{
    std::string jid;
    std::string nickName;
    std::string name;
    std::string phone;
    std::string sex;
    std::string photoPath;
    std::string subscription;
    std::string requestText;
    std::string address;
    bool online = false;
    bool friendOf = false;
    std::list<std::string> groups;
};

} // namespace chatwire
