#pragma once

#include <QStringList>

// The command-line options the program acts on itself: "-silence=<mode>", "-followParent=<0|1>" and
// "-o=<address>", the pages the web-server module opens once it listens.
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
    // Each "-o=" argument's text between its first and second "=", in order; empty ones left out.
    // The command line is trusted: these pages' origins may use the local web server.
    QStringList openAddresses;
};
