/*
 * Builds the list of permitted web origins and matches a request's origin against it as exact
 * text. Listed, profile and command-line addresses pass through originOf, so different spellings
 * of one origin become one string. The server's own addresses come from state that
 * setServerAddresses records under a lock; allowed joins them with the configured ones.
 */
#include "weborigins.h"

#include "customized_version/customizedversion.h"
#include "settings/PhoneSettings.h"
#include "startupoptions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QUrl>

#include <mutex>

namespace {
const char kListKey[] = "WEB_ALLOWED_ORIGINS";

// One lock covers all three values, so a reader cannot pair the port of one listen with the
// loopback flags of another.
struct HeldAddresses
{
    QMutex lock;
    int port = 0;
    bool ipv4 = false;
    bool ipv6 = false;
};

HeldAddresses &held()
{
    static HeldAddresses addresses;
    return addresses;
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    // The same value that url.port(-1) gives for a URL without a port, so an unknown scheme
    // without one gets none added.
    return -1;
}

// A listed entry as written by hand ("http://Pages.test/", with a path, say). "null" is no
// origin of anyone's: every sandboxed frame, of any site, sends it.
QString listedOrigin(const QString &entry)
{
    // Splitting "a, b" at the comma leaves a space before the second entry.
    const QString trimmed = entry.trimmed();
    if (trimmed == QLatin1String("null")) {
        static std::once_flag logged;
        std::call_once(logged, [] {
            qWarning().noquote() << kListKey
                                 << "lists \"null\", which is never allowed: any site's sandboxed frame "
                                    "sends it. Pages opened from files are served from the \"html\" folder instead.";
        });
        return QString();
    }
    return WebOrigins::originOf(QUrl(trimmed, QUrl::StrictMode));
}
} // namespace

QString WebOrigins::originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The encoded form writes international host names in ASCII, as browsers send them.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (!url.isValid() || scheme.isEmpty() || host.isEmpty())
        return QString();
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(host);
    const int port = url.port(-1);
    if (port != defaultPort(scheme))
        origin.setPort(port);
    return origin.toString(QUrl::FullyEncoded);
}

QStringList WebOrigins::own(int port, bool ipv4Loopback, bool ipv6Loopback)
{
    QStringList origins;
    if (port <= 0)
        return origins;
    if (ipv4Loopback && ipv6Loopback)
        origins.append(QStringLiteral("http://localhost:%1").arg(port));
    if (ipv4Loopback)
        origins.append(QStringLiteral("http://127.0.0.1:%1").arg(port));
    if (ipv6Loopback)
        origins.append(QStringLiteral("http://[::1]:%1").arg(port));
    return origins;
}

QStringList WebOrigins::own(int port)
{
    HeldAddresses &addresses = held();
    QMutexLocker lock(&addresses.lock);
    // A port other than the recorded one yields nothing, so addresses held for an earlier listen
    // are not granted to another port.
    if (port != addresses.port)
        return QStringList();
    // Called with the lock held; the three-argument overload must therefore not take it, as QMutex
    // is not recursive by default.
    return own(port, addresses.ipv4, addresses.ipv6);
}

void WebOrigins::setServerAddresses(int port, bool ipv4Loopback, bool ipv6Loopback)
{
    HeldAddresses &addresses = held();
    QMutexLocker lock(&addresses.lock);
    addresses.port = port;
    addresses.ipv4 = port > 0 && ipv4Loopback;
    addresses.ipv6 = port > 0 && ipv6Loopback;
}

QStringList WebOrigins::configured()
{
    QStringList origins;
    const QString appServer =
        originOf(QUrl(PhoneSettings::instance()->getDefaultProfileConfig().appServerBaseUrl, QUrl::StrictMode));
    if (!appServer.isEmpty())
        origins.append(appServer);

    // The argument list is available only once the application object exists; before that, the
    // command-line pages are left out.
    if (QCoreApplication::instance()) {
        const StartupOptions options = StartupOptions::fromArguments(QCoreApplication::arguments());
        for (const QString &address : options.openAddresses) {
            const QString origin = originOf(QUrl(address, QUrl::TolerantMode));
            if (!origin.isEmpty())
                origins.append(origin);
        }
    }

    // The settings file reads an unquoted "a, b" as a list of two.
    const QStringList listed = CustomizedVersion::installSetting(QLatin1String(kListKey))
                                   .toStringList()
                                   .join(QLatin1Char(','))
                                   .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A single string "a,b" and a list of two both arrive as two entries, and empty ones from
    // stray commas are gone. Entries that yield no origin are skipped, which keeps empty strings
    // out of the result.
    for (const QString &entry : listed) {
        const QString origin = listedOrigin(entry);
        if (!origin.isEmpty())
            origins.append(origin);
    }
    origins.removeDuplicates();
    return origins;
}

QStringList WebOrigins::allowed(int port)
{
    QStringList origins = own(port) + configured();
    origins.removeDuplicates();
    return origins;
}

bool WebOrigins::isAllowed(const QByteArray &origin, int port)
{
    // The received text is compared as it stands, without originOf, so case and port must match
    // the browser's form; an empty origin matches nothing.
    return allowed(port).contains(QString::fromLatin1(origin));
}
