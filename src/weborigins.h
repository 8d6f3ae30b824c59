#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QUrl;

// The origins whose pages may use the local web server from a browser (its WebSocket, its routes,
// the replies' CORS lines): the server's own addresses at the port it actually listens on (only
// those it holds: "localhost" may name either loopback address, so it needs both), the
// default profile's application server, the pages the command line opens ("-o="), and those the
// installation lists in "WEB_ALLOWED_ORIGINS" (comma-separated; other home pages go there). "null",
// the origin of file pages and of any site's sandboxed frames, never: listed, it is logged once.
//
// Computed on every call. Any thread: the default profile is read as the copy the settings keep
// under their lock. The server keeps the configured part and rebuilds it when the profile changes.
class WebOrigins
{
public:
    static QStringList allowed(int port);
    // The server's own addresses at port, as the server last recorded holding them (none before).
    static QStringList own(int port);
    // The same for a server that holds the IPv4 and IPv6 loopback addresses as given.
    static QStringList own(int port, bool ipv4Loopback, bool ipv6Loopback);
    // Recorded by the local web server each time it listens (port 0: it stopped). Any thread.
    static void setServerAddresses(int port, bool ipv4Loopback, bool ipv6Loopback);
    // The rest: the application server, the "-o=" pages and the installation's list (it reads the
    // installation file and takes the settings' lock).
    static QStringList configured();
    static bool isAllowed(const QByteArray &origin, int port);

    // How a browser writes the origin of url ("scheme://host" and ":port" unless the scheme's
    // default); empty when url has no scheme or host.
    static QString originOf(const QUrl &url);
};
