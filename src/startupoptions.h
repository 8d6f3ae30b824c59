#pragma once

#include <QStringList>

// The command-line options the program acts on itself: "-silence=<mode>" and "-followParent=<0|1>".
class StartupOptions
{
public:
    // Replaces every argument exactly equal to "-platformpluginpath" by "errorParam", before the toolkit sees it.
    static void neutraliseArguments(int argc, char **argv);
    // Reads the options in order; a later occurrence of an option wins.
    static StartupOptions fromArguments(const QStringList &arguments);

    bool silence = false; // keep running when the last window closes
    int hideWindow = 0;
    bool followParentGiven = false;
    bool followParent = false;
};
