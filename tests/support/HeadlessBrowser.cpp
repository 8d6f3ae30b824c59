/*
 * Isolates the test process in a network namespace where only loopback is up, and builds the
 * command line that starts the browser on one page. The isolation step reports failure through a
 * string, which a process-wide slot keeps for tests to read later. The base class gets the
 * program, its arguments and a profile folder from the overrides here.
 */
#include "HeadlessBrowser.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The shell itself: the /usr/bin wrapper does not exec it, so stopping the wrapper's pid would
// leave the browser running.
const char kShell[] = "/usr/lib/chromium/chromium-headless-shell";

// A function-local static is built on first use, so a static initialiser in another source file
// can store the reason before main.
QString &refusal()
{
    static QString why;
    return why;
}
} // namespace

QString loopbackOnlyNetworkRefusal()
{
    return refusal();
}

void setLoopbackOnlyNetworkRefusal(const QString &why)
{
    refusal() = why;
}

HeadlessBrowser::HeadlessBrowser(const QUrl &page)
    : ServerProcess(QStringLiteral("chromium"))
    , m_page(page)
{
}

QString HeadlessBrowser::missing()
{
    if (!QFileInfo(QString::fromLatin1(kShell)).isExecutable())
        return QStringLiteral("%1 is not installed (Debian package chromium-headless-shell)").arg(QLatin1String(kShell));
    return QString();
}

bool HeadlessBrowser::enterLoopbackOnlyNetwork(QString *why)
{
    // Only the calling thread moves; threads and processes it starts later inherit the new
    // namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("no network namespace of its own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting them back adds to them rather than
    // replacing them.
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // The message is built before close, which could overwrite errno.
    if (!up)
        *why = QStringLiteral("loopback not brought up: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return up;
}

bool HeadlessBrowser::prepareFolder()
{
    return QDir(folder()).mkpath(QStringLiteral("profile"));
}

QString HeadlessBrowser::program() const
{
    return QString::fromLatin1(kShell);
}

QStringList HeadlessBrowser::arguments() const
{
    QStringList rules;
    for (const QString &name : resolvedNames())
        rules.append(QStringLiteral("MAP %1 127.0.0.1").arg(name));
    QStringList arguments {
        QStringLiteral("--user-data-dir=%1").arg(filePath(QStringLiteral("profile"))),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-gpu"),
        // A catch-all rule would map "localhost" too.
        QStringLiteral("--host-resolver-rules=%1").arg(rules.join(QStringLiteral(", "))),
        QStringLiteral("--remote-debugging-address=127.0.0.1"),
        QStringLiteral("--remote-debugging-port=%1").arg(port()),
    };
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        arguments.append(QStringLiteral("--no-sandbox"));
    arguments.append(m_page.toString(QUrl::FullyEncoded));
    return arguments;
}
