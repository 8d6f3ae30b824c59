/*
 * Scans the raw argument array and the argument list for the few options handled here, changing
 * the first in place and collecting the second into a value object.
 */
#include "startupoptions.h"

#include <cstring>

void StartupOptions::neutraliseArguments(int argc, char **argv)
{
    // Static because argv still points at this array after the function has returned.
    static char replacement[] = "errorParam";
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], "-platformpluginpath") == 0)
            argv[i] = replacement;
    }
}

StartupOptions StartupOptions::fromArguments(const QStringList &arguments)
{
    StartupOptions options;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("-silence="))) {
            const QStringList parts = argument.split(QLatin1Char('='));
            if (parts.size() > 1) {
                options.silence = true;
                // Text that is no number gives 0, so "-silence=" still sets silence, with
                // hideWindow 0.
                options.hideWindow = parts.at(1).toInt();
            }
        } else if (argument.startsWith(QLatin1String("-followParent="))) {
            const QStringList parts = argument.split(QLatin1Char('='));
            if (parts.size() >= 2) {
                options.followParentGiven = true;
                // "-followParent=2" counts as given but leaves followParent false: only 1 turns it
                // on.
                options.followParent = parts.at(1).toInt() == 1;
            }
        } else if (argument.startsWith(QLatin1String("-o="))) {
            // Cut at the second "=" as well: an address's own query ends there.
            const QString address = argument.split(QLatin1Char('=')).at(1);
            if (!address.isEmpty())
                options.openAddresses.append(address);
        }
    }
    return options;
}
