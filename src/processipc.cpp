/*
 * Hands a port report from one process of the program to another, and tells whether another
 * instance is running. Writing, re-issuing and reading the report each begin with an IPCLocker, so
 * that a reader does not meet a file just truncated by a writer; if the lock cannot be had, the
 * work goes on regardless. The instance check does not use the report: it turns /proc into a list
 * of RunningProcess entries and compares each with the given name and the caller's own user and
 * binary.
 */
#include "processipc.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr long kLockPollMsecs = 20;
}

// flock, not fcntl: its lock belongs to the open file, so the web server's thread and the main
// thread of one process exclude each other as two processes do.
ProcessIpc::IPCLocker::IPCLocker(int waitMsecs)
{
    const QString path = lockFilePath();
    // open() creates the file but not its folder, which may not exist yet at a first start.
    QDir().mkpath(QFileInfo(path).path());
    // O_CLOEXEC matters for the lock: a flock lasts while any copy of the descriptor is open, so a
    // program started from here would otherwise go on holding it.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        qWarning().noquote() << "ProcessIpc: the lock file" << path << "cannot be opened (" << std::strerror(errno)
                             << "); the port report goes on without the lock";
        return;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // LOCK_NB returns at once when the lock is taken; a blocking call would leave no way to
        // keep to waitMsecs.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            qWarning().noquote() << "ProcessIpc: the lock of" << path << "failed (" << std::strerror(errno)
                                 << "); the port report goes on without the lock";
            return;
        }
        // Tested after an attempt, so even a wait of 0 tries once; 5000 ms with pauses of 20 ms
        // gives at most about 250 attempts.
        if (waited.elapsed() >= waitMsecs) {
            qWarning().noquote() << "ProcessIpc: the lock of" << path << "is still held after" << waitMsecs
                                 << "ms; the port report goes on without the lock";
            return;
        }
        // 20 * 1000000 is 20,000,000 ns. tv_nsec must stay below one second, so the poll constant
        // has to stay under 1000.
        const timespec pause {0, kLockPollMsecs * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

ProcessIpc::IPCLocker::~IPCLocker()
{
    if (m_fd < 0)
        return;
    // A wait that timed out leaves the file open but not locked: then there is only the descriptor
    // to close.
    if (m_locked)
        ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
}

QString ProcessIpc::reportFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/server_data.json");
}

QString ProcessIpc::lockFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/server_data.lock");
}

void ProcessIpc::out(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Standard output is block-buffered when it goes to a pipe, so without the flush the reader
    // could wait long for the line.
    std::fflush(stdout);
}

void ProcessIpc::portReport(int port, bool success)
{
    // Declared before the QFile and therefore destroyed after it: the file is flushed and closed
    // while the lock is still held. The other two report methods rely on the same order.
    IPCLocker locker;
    QJsonObject report;
    report.insert(QStringLiteral("type"), QStringLiteral("PORT_REPORT"));
    report.insert(QStringLiteral("port"), port);
    report.insert(QStringLiteral("success"), success);
    report.insert(QStringLiteral("pid"), static_cast<int>(::getpid()));
    report.insert(QStringLiteral("ppid"), static_cast<int>(::getppid()));
    const QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Compact);
    // Printed before the file is opened, so the report reaches standard output even when it cannot
    // be stored.
    out(QString::fromUtf8(text));

    QFile file(reportFilePath());
    if (file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        file.write(text);
}

// Keeps the port, the result and "pid" as stored, so the line still names the process that made
// the report; only "ppid" becomes the caller's. Without a usable report nothing is printed.
void ProcessIpc::portReport()
{
    IPCLocker locker;
    QFile file(reportFilePath());
    if (!file.exists() || !file.open(QIODevice::ReadWrite))
        return;
    const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
    if (!stored.isObject()) {
        qWarning() << "ProcessIpc: the port report in" << file.fileName() << "is not a JSON object";
        return;
    }
    QJsonObject report = stored.object();
    report.remove(QStringLiteral("ppid"));
    report.insert(QStringLiteral("ppid"), static_cast<int>(::getppid()));
    const QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Compact);
    out(QString::fromUtf8(text));
    // The old text has to go first: if "ppid" shrinks from 12345 to 77, the new report is three
    // characters shorter and would leave three stray ones at the end, which breaks the JSON.
    file.resize(0);
    file.seek(0);
    file.write(text);
}

int ProcessIpc::getParentPid()
{
    IPCLocker locker;
    QFile file(reportFilePath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return -1;
    const QJsonDocument stored = QJsonDocument::fromJson(file.readAll());
    if (!stored.isObject())
        return -1;
    // A JSON object without a numeric "ppid" gives 0, while -1 stands for no readable report.
    return stored.object().value(QStringLiteral("ppid")).toInt();
}

namespace {
// Target of a /proc "exe" link; a binary replaced on disk (an update) still names the same program.
QString executableOf(const QString &link)
{
    char buffer[PATH_MAX];
    const ssize_t size = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof(buffer));
    // readlink() adds no closing zero, so the size is carried along; a result that fills the
    // buffer may be cut short and counts as unreadable.
    if (size <= 0 || size >= static_cast<ssize_t>(sizeof(buffer)))
        return QString();
    QString target = QFile::decodeName(QByteArray(buffer, static_cast<int>(size)));
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

// The real user id from the "Uid:" line of a status file (real, effective, saved, file system).
bool readRealUid(const QString &statusPath, uint *uid)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // Tabs separate the fields: "Uid:\t1000\t1001" becomes "1000 1001" after simplified(), and
        // the first field is taken.
        bool ok = false;
        *uid = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
        return ok;
    }
    return false;
}
} // namespace

QList<RunningProcess> listRunningProcesses()
{
    QList<RunningProcess> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        RunningProcess process;
        bool numeric = false;
        process.pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        QFile stat(folder + QStringLiteral("/stat"));
        // A process can end between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        QByteArray text = stat.readAll();
        const int zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
        // "pid (command) state ppid ...": the command may hold blanks and parentheses itself.
        const int open = text.indexOf('(');
        // With "42 (my (x) app) S 7", the last parenthesis gives the name "my (x) app"; the rest
        // from close + 2 is "S 7", whose second field is the parent id 7.
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open || !readRealUid(folder + QStringLiteral("/status"), &process.realUid))
            continue;
        process.commandName = QString::fromLocal8Bit(text.mid(open + 1, close - open - 1));
        process.parentPid = text.mid(close + 2).split(' ').value(1).toLongLong();
        process.executable = executableOf(folder + QStringLiteral("/exe"));
        processes.append(process);
    }
    return processes;
}

bool proecssIsRunning(const QString &name)
{
    return proecssIsRunning(name, listRunningProcesses());
}

bool proecssIsRunning(const QString &name, const QList<RunningProcess> &processes)
{
    const qint64 ownPid = ::getpid();
    const uint ownUid = ::getuid();
    const QString ownExecutable = executableOf(QStringLiteral("/proc/self/exe"));
    // Only a warning here, but the loop then skips every entry and the answer is false.
    if (ownExecutable.isEmpty())
        qWarning() << "proecssIsRunning: this program's own binary cannot be named";
    for (const RunningProcess &process : processes) {
        // The caller's own entry would pass the other tests, hence the pid test. An entry whose
        // link could not be read has an empty executable and so never equals the caller's.
        if (process.pid == ownPid || process.realUid != ownUid || process.commandName != name
            || ownExecutable.isEmpty() || process.executable != ownExecutable)
            continue;
        qDebug() << "process for:" << name << "found;id=" << process.pid << "parent id=" << process.parentPid << " "
                 << ::getppid();
        return true;
    }
    return false;
}
