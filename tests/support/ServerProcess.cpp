/*
 * Runs a server as a child process on a loopback port. A start makes the folder if there is none,
 * picks a port, then writes the configuration, forks and polls until the server is ready, with
 * retries when it exits early. A reader thread drains the child's output pipe into the log, which
 * a mutex guards against the test's thread. Stopping ends the process first and joins the reader
 * second, since the reader finishes only when the pipe's write ends are closed; the join must also
 * precede the next launch, which assigns a new thread.
 */
#include "ServerProcess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// Bounds for a busy machine: reaching them means the server is broken, not slow.
constexpr int kStartTimeoutMs = 30000;
// Counted from SIGTERM; after it the process group gets SIGKILL.
constexpr int kStopGraceMs = 10000;
// Applies to a first start only; a restart keeps its port and is bounded by time instead.
constexpr int kFreshPortAttempts = 5;

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// port goes in and out: with 0 the kernel chooses and getsockname reads the choice back, with
// another value that very port is tried. The socket is closed at once, so success means the port
// was free, not that it is reserved.
bool bindLoopback(int type, quint16 *port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = loopback(*port);
    socklen_t len = sizeof addr;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    ::close(fd);
    if (ok)
        *port = ntohs(addr.sin_port);
    return ok;
}

// The kernel's pick of a free port; the server binds it a moment later.
quint16 freeLoopbackPort(bool alsoUdp)
{
    // TCP picks the number and UDP must get the same one. If TCP is given 40001 and UDP 40001 is
    // taken, the round is dropped and the next begins again from 0.
    for (int attempt = 0; attempt < 20; ++attempt) {
        quint16 port = 0;
        if (!bindLoopback(SOCK_STREAM, &port))
            continue;
        if (!alsoUdp || bindLoopback(SOCK_DGRAM, &port))
            return port;
    }
    return 0;
}

bool acceptsConnections(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}
} // namespace

ServerProcess::ServerProcess(const QString &name, Transport transport)
    : m_name(name)
    , m_transport(transport)
{
}

ServerProcess::~ServerProcess()
{
    // The reader thread uses this object's log, so it has to be joined before the members go; the
    // folder goes after the server that works in it.
    stop();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool ServerProcess::start()
{
    if (isRunning())
        return true;
    if (m_folder.isEmpty() && !createFolder())
        return false;

    // A non-zero port means an earlier start succeeded, because a failed first start sets it back
    // to 0 below.
    const bool portFixed = m_port != 0;
    // Limits the retries on a fixed port; each attempt also has its own full wait in
    // waitUntilReady().
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (int attempt = 1;; ++attempt) {
        if (!portFixed) {
            m_port = freeLoopbackPort(m_transport == Transport::TcpAndUdp);
            if (m_port == 0) {
                qWarning().noquote() << tag() << "no free loopback port";
                return false;
            }
        }
        if (!writeConfig() || !launch())
            break;
        if (waitUntilReady(kStartTimeoutMs))
            return true;
        // Read before terminate(), which clears the pid in either case. For a server that already
        // exited, terminate() just joins the reader, so the log is complete and the next launch
        // can start a new thread.
        const bool exited = !isRunning();
        terminate();
        if (!exited)
            break; // running but deaf: retrying will not help
        // It exited, most often because the port was taken: on a first start by another program
        // between our probe and its bind (a new port helps), on a restart by the old server's
        // teardown or a client's reconnection attempt (a moment helps).
        if (portFixed ? Clock::now() > deadline : attempt >= kFreshPortAttempts)
            break;
        if (portFixed)
            QTest::qWait(200);
    }
    qWarning().noquote() << tag() << "the server did not start on port" << m_port << "\n" << logTail();
    if (!portFixed)
        m_port = 0;
    return false;
}

void ServerProcess::stop()
{
    // currentTestFunction() is null outside a test function, so a fixture stopped there prints
    // nothing.
    if (isRunning() && QTest::currentTestFunction() && QTest::currentTestFailed())
        qWarning().noquote() << tag() << "stopped after a failure\n" << logTail();
    terminate();
}

void ServerProcess::kill()
{
    if (m_pid > 0) {
        const pid_t pid = static_cast<pid_t>(m_pid);
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // SIGKILL can't be ignored, so this loop needs no deadline; reapIfExited() clears the pid
        // that ends it.
        while (!reapIfExited())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_logReader.joinable())
        m_logReader.join();
}

bool ServerProcess::restart()
{
    stop();
    return start();
}

QStringList ServerProcess::logLines() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

void ServerProcess::clearLog()
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.clear();
}

bool ServerProcess::waitForLog(const QString &needle, int timeoutMs)
{
    // The lock is taken anew for each look and released in between, so the reader thread can
    // append while the event loop runs.
    const auto seen = [&] {
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (const QString &line : qAsConst(m_log))
            if (line.contains(needle))
                return true;
        return false;
    };
    return QTest::qWaitFor(seen, timeoutMs);
}

QString ServerProcess::logTail(int lines) const
{
    const QStringList all = logLines();
    // With 100 lines and a limit of 40 the tail starts at index 60; with 3 lines the start is
    // clamped to 0 and all are shown.
    return m_name + QStringLiteral(" log:\n  ") + all.mid(qMax(0, all.size() - lines)).join(QStringLiteral("\n  "));
}

bool ServerProcess::isReady() const
{
    return acceptsConnections(m_port);
}

QString ServerProcess::filePath(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

bool ServerProcess::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        qWarning().noquote() << tag() << "cannot write" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}

bool ServerProcess::createFolder()
{
    // mkdtemp replaces the six X characters inside this buffer, so pattern holds the real path
    // afterwards.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/fd") + m_name.toLower()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        qWarning().noquote() << tag() << "cannot create a temporary folder:" << strerror(errno);
        return false;
    }
    m_folder = QFile::decodeName(pattern);
    // m_folder is already set here, so that prepareFolder() can use filePath() and writeFile(). If
    // it fails, the folder is removed and the path cleared, and the next start() begins with a
    // fresh one.
    if (prepareFolder())
        return true;
    QDir(m_folder).removeRecursively();
    m_folder.clear();
    return false;
}

bool ServerProcess::launch()
{
    // Both ends close on exec. The copies dup2 makes on stdout and stderr don't, so the server
    // holds the write end through those two alone.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        qWarning().noquote() << tag() << "pipe:" << strerror(errno);
        return false;
    }
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    QList<QByteArray> args {QFile::encodeName(program())};
    for (const QString &argument : arguments())
        args << argument.toLocal8Bit();
    // These pointers lead into the buffers of args, which must stay unchanged until execv.
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray workingDirectory = QFile::encodeName(m_folder);
    const QByteArray execFailed = "cannot run " + args.first() + "\n";
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        qWarning().noquote() << tag() << "fork:" << strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (::getppid() != parent)
            ::_exit(1);
        // Its own process group, so that workers it forks can be stopped with it.
        ::setpgid(0, 0);
        // The signal mask survives fork and exec, so a SIGTERM blocked in the test's thread would
        // stay blocked in the server.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        // execv returns only on failure. The message then goes through the pipe into the log, and
        // the child exits with 127. No PATH search is done, so program() has to give a path.
        if (::chdir(workingDirectory.constData()) == 0)
            ::execv(argv[0], argv.data());
        ssize_t ignored = ::write(STDERR_FILENO, execFailed.constData(), size_t(execFailed.size()));
        (void)ignored;
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_pid = pid;
    const int readFd = pipeFds[0];
    m_logReader = std::thread([this, readFd] { readLog(readFd); });
    return true;
}

bool ServerProcess::waitUntilReady(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // Checked before the probe, so an exited server ends the wait at once instead of using up
        // the timeout.
        if (reapIfExited())
            return false;
        if (isReady())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True (and the pid forgotten) once the server has exited. Workers it left behind in its
// process group are killed first: while the server is not yet reaped its pid, and so the group's
// id, cannot belong to anyone else.
bool ServerProcess::reapIfExited()
{
    if (m_pid <= 0)
        return true;
    const pid_t pid = static_cast<pid_t>(m_pid);
    // WNOWAIT leaves the exited process unreaped. While it still runs, WNOHANG makes waitid
    // succeed with si_pid at the 0 set here, which the comparison turns into false.
    siginfo_t info {};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return false;
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    m_pid = 0;
    return true;
}

void ServerProcess::terminate()
{
    if (m_pid > 0) {
        const pid_t pid = static_cast<pid_t>(m_pid);
        ::kill(pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
        // Keeps the warning and the SIGKILL to one round; the loop then goes on until the process
        // is reaped.
        bool killed = false;
        while (!reapIfExited()) {
            if (!killed && Clock::now() > deadline) {
                qWarning().noquote() << tag() << "pid" << pid << "ignored SIGTERM, killing it";
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                killed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The reader ends when the last end of the pipe in the server's group closes.
    if (m_logReader.joinable())
        m_logReader.join();
}

void ServerProcess::readLog(int fd)
{
    QByteArray partial;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        partial.append(buffer, static_cast<int>(n));
        int newline;
        // A read can end inside a line: from "ab\ncd" the line "ab" is logged and "cd" waits for
        // the next read. Decoding whole lines also keeps a UTF-8 character split between two reads
        // intact.
        while ((newline = partial.indexOf('\n')) >= 0) {
            appendLogLine(QString::fromUtf8(partial.left(newline)));
            partial.remove(0, newline + 1);
        }
    }
    // Output that ended without a newline still becomes a line.
    if (!partial.isEmpty())
        appendLogLine(QString::fromUtf8(partial));
    ::close(fd);
}

void ServerProcess::appendLogLine(const QString &line)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log << line;
}
