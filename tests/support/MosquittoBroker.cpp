#include "MosquittoBroker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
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

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopGraceMs = 5000;
constexpr int kStartAttempts = 5;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// The kernel's pick of a free port; the broker binds it a moment later.
quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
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

QString randomToken()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}
} // namespace

MosquittoBroker::MosquittoBroker()
    : MosquittoBroker(Options())
{
}

MosquittoBroker::MosquittoBroker(Options options)
    : m_options(std::move(options))
{
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool MosquittoBroker::start()
{
    if (isRunning())
        return true;
    if (m_folder.isEmpty() && !prepareFolder())
        return false;

    const bool portFixed = m_port != 0;
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (!portFixed) {
            // Another test may have taken the port between our probe and the broker's bind.
            m_port = freeLoopbackPort();
            if (m_port == 0) {
                qWarning() << "MosquittoBroker: no free loopback port";
                return false;
            }
        }
        if (!writeConfig() || !launch())
            return false;
        if (waitUntilListening(kStartTimeoutMs))
            return true;
        const bool exited = m_pid == 0;
        stop();
        if (!exited)
            break; // running but deaf: retrying will not help
        if (portFixed) {
            // A restart can race the old listener's teardown; give the port a moment.
            QTest::qWait(200);
        }
    }
    qWarning().noquote() << "MosquittoBroker: the broker did not start on port" << m_port << "\n" << logTail();
    if (!portFixed)
        m_port = 0;
    return false;
}

void MosquittoBroker::stop()
{
    if (m_pid > 0) {
        const pid_t pid = static_cast<pid_t>(m_pid);
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
        while (!reapIfExited()) {
            if (std::chrono::steady_clock::now() > deadline) {
                qWarning() << "MosquittoBroker: pid" << pid << "ignored SIGTERM, killing it";
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
                m_pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The reader ends when the broker's end of the pipe closes.
    if (m_logReader.joinable())
        m_logReader.join();
}

bool MosquittoBroker::restart()
{
    stop();
    return start();
}

bool MosquittoBroker::isRunning() const
{
    return m_pid > 0;
}

QStringList MosquittoBroker::logLines() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

void MosquittoBroker::clearLog()
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.clear();
}

bool MosquittoBroker::waitForLog(const QString &needle, int timeoutMs)
{
    const auto seen = [&] {
        std::lock_guard<std::mutex> lock(m_logMutex);
        for (const QString &line : qAsConst(m_log))
            if (line.contains(needle))
                return true;
        return false;
    };
    return QTest::qWaitFor(seen, timeoutMs);
}

bool MosquittoBroker::prepareFolder()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/fdbroker-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        qWarning() << "MosquittoBroker: cannot create a temporary folder:" << strerror(errno);
        return false;
    }
    m_folder = QFile::decodeName(pattern);
    m_configFile = m_folder + QStringLiteral("/mosquitto.conf");

    if (m_options.persistence && !QDir(m_folder).mkdir(QStringLiteral("data")))
        return false;

    if (m_options.requirePassword) {
        m_user = QStringLiteral("fdtest");
        m_password = randomToken();
        QProcess passwd;
        passwd.setProcessChannelMode(QProcess::MergedChannels);
        passwd.start(
            QStringLiteral(FD_MOSQUITTO_PASSWD_BIN),
            {QStringLiteral("-c"), QStringLiteral("-b"), m_folder + QStringLiteral("/passwords"), m_user, m_password});
        if (!passwd.waitForFinished(30000) || passwd.exitStatus() != QProcess::NormalExit || passwd.exitCode() != 0) {
            qWarning() << "MosquittoBroker: mosquitto_passwd failed:" << passwd.errorString()
                       << passwd.readAll().constData();
            return false;
        }
    }
    return true;
}

bool MosquittoBroker::writeConfig()
{
    QStringList lines;
    lines << QStringLiteral("listener %1 127.0.0.1").arg(m_port);
    if (m_options.requirePassword) {
        lines << QStringLiteral("allow_anonymous false") << QStringLiteral("password_file %1/passwords").arg(m_folder);
    } else {
        lines << QStringLiteral("allow_anonymous true");
    }
    if (m_options.persistence) {
        lines << QStringLiteral("persistence true") << QStringLiteral("persistence_location %1/data/").arg(m_folder);
    } else {
        lines << QStringLiteral("persistence false");
    }
    // Run as root, mosquitto would switch to its own user, which cannot read our private folder
    // and would outlive us (the parent-death signal is dropped with the switch).
    if (::geteuid() == 0)
        lines << QStringLiteral("user root");
    lines << QStringLiteral("log_dest stderr") << QStringLiteral("log_timestamp false")
          << QStringLiteral("connection_messages true");
    for (const char *type : {"error", "warning", "notice", "information"})
        lines << QStringLiteral("log_type ") + QLatin1String(type);
    if (m_options.logSubscriptions)
        lines << QStringLiteral("log_type subscribe") << QStringLiteral("log_type unsubscribe");
    lines << m_options.extraConfig;

    QFile file(m_configFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0) {
        qWarning() << "MosquittoBroker: cannot write" << m_configFile << file.errorString();
        return false;
    }
    return true;
}

bool MosquittoBroker::launch()
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        qWarning() << "MosquittoBroker: pipe:" << strerror(errno);
        return false;
    }
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    const QByteArray bin = QByteArrayLiteral(FD_MOSQUITTO_BIN);
    const QByteArray config = QFile::encodeName(m_configFile);
    const char *argv[] = {bin.constData(), "-c", config.constData(), nullptr};
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        qWarning() << "MosquittoBroker: fork:" << strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execv(argv[0], const_cast<char *const *>(argv));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_pid = pid;
    const int readFd = pipeFds[0];
    m_logReader = std::thread([this, readFd] { readLog(readFd); });
    return true;
}

bool MosquittoBroker::waitUntilListening(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (reapIfExited())
            return false;
        if (acceptsConnections(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True (and the pid forgotten) once the broker has exited.
bool MosquittoBroker::reapIfExited()
{
    if (m_pid <= 0)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    m_pid = 0;
    return true;
}

void MosquittoBroker::readLog(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_partialLine.append(buffer, static_cast<int>(n));
        int newline;
        while ((newline = m_partialLine.indexOf('\n')) >= 0) {
            appendLogLine(QString::fromUtf8(m_partialLine.left(newline)));
            m_partialLine.remove(0, newline + 1);
        }
    }
    if (!m_partialLine.isEmpty())
        appendLogLine(QString::fromUtf8(m_partialLine));
    m_partialLine.clear();
    ::close(fd);
}

void MosquittoBroker::appendLogLine(const QString &line)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log << line;
}

QString MosquittoBroker::logTail() const
{
    const QStringList lines = logLines();
    return QStringLiteral("mosquitto log:\n  ") + lines.mid(qMax(0, lines.size() - 30)).join(QStringLiteral("\n  "));
}
