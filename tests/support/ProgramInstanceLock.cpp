#include "ProgramInstanceLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ProgramInstanceLock::ProgramInstanceLock()
{
    // A fixed path under /tmp, not the per-test temporary folder: every test run must see the same file
    // (the tests that use the web port 8060 hold it too, see tests/CMakeLists.txt).
    m_fd = ::open(FD_MACHINE_LOCK_FILE, O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_EX);
}

ProgramInstanceLock::~ProgramInstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProgramInstanceLock::isRunning(const QString &name)
{
    const QByteArray wanted = '(' + name.toLocal8Bit() + ')';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(wanted))
            return true;
    }
    return false;
}

bool ProgramInstanceLock::waitUntilNoneRunning(const QString &name, int timeoutMsecs)
{
    return QTest::qWaitFor([&] { return !isRunning(name); }, timeoutMsecs);
}
