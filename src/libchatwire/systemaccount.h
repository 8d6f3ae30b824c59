#pragma once

#include "chatwire_global.h"

#include <QString>

#include <string>

namespace chatwire {

// The IM server's own account: commands go to it, and only it may send room, history and friend-list
// answers. An installation can name its own in "installConfig.ini" beside the program, key
// "IM_SYSTEM_ACCOUNT" (a JID, user@domain).
class CHATWIRE_EXPORT SystemAccount
{
public:
    static constexpr const char *BuiltIn = "system@im.korvane";

    // The account in force: the installation's, read once, or the built-in one.
    static const std::string &jid();
    // The account one settings file names; the built-in one when the file names none or a broken one.
    static std::string fromSettingsFile(const QString &path);
};

} // namespace chatwire
