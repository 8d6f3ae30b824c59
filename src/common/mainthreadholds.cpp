#include "common/mainthreadholds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

namespace {
constexpr int kProbeEveryMs = 20;
constexpr int kSampleEveryMs = 4;

qint64 nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The text of a small file of /proc, cut to the buffer and ended by a zero; false when unread or
// empty. Plain stdio: the watch reads them every few milliseconds.
template<size_t N> bool readProcFile(const QByteArray &path, char (&text)[N])
{
    text[0] = 0;
    FILE *file = std::fopen(path.constData(), "r");
    if (!file)
        return false;
    const size_t read = std::fread(text, 1, N - 1, file);
    std::fclose(file);
    text[read] = 0;
    return read > 0;
}
} // namespace

struct MainThreadHolds::State
{
    QString reportFile;
    clockid_t mainClock {};
    bool mainClockKnown = false;
    QByteArray statPath;
    QByteArray syscallPath;
    QByteArray schedstatPath;
    // The number of the last probe the main thread ran.
    std::atomic<quint64> answered {0};

    qint64 mainCpuMs() const
    {
        timespec spent {};
        if (!mainClockKnown || clock_gettime(mainClock, &spent) != 0)
            return 0;
        return qint64(spent.tv_sec) * 1000 + spent.tv_nsec / 1000000;
    }

    // The scheduler's letter for the main thread: 'R' running or runnable, 'S' asleep, 'D' waiting
    // for the disk; 0 when unread.
    char mainState() const
    {
        char text[512];
        if (!readProcFile(statPath, text))
            return 0;
        // The name in parentheses may hold spaces: the state follows the last ')'.
        const char *end = std::strrchr(text, ')');
        return end && end[1] == ' ' ? end[2] : 0;
    }

    // How long the main thread has waited for a processor while it could run, in all: on a busy
    // machine a hold may be mostly that, which no change of the program's would shorten.
    qint64 mainQueuedMs() const
    {
        char text[128];
        unsigned long long ranNs = 0;
        unsigned long long queuedNs = 0;
        if (!readProcFile(schedstatPath, text) || std::sscanf(text, "%llu %llu", &ranNs, &queuedNs) != 2)
            return 0;
        return qint64(queuedNs / 1000000);
    }

    long mainSyscall() const
    {
        char text[64];
        if (!readProcFile(syscallPath, text))
            return -1;
        return text[0] >= '0' && text[0] <= '9' ? std::strtol(text, nullptr, 10) : -1;
    }

    void report(qint64 heldMs, qint64 blockedMs, qint64 ranMs, qint64 fromEpochMs, long syscallNumber,
                qint64 queuedMs) const
    {
        const QString line = QStringLiteral("hold %1 blocked %2 ran %3 from %4 syscall %5 queued %6")
                                 .arg(heldMs)
                                 .arg(blockedMs)
                                 .arg(ranMs)
                                 .arg(fromEpochMs)
                                 .arg(syscallNumber)
                                 .arg(queuedMs);
        qWarning().noquote() << "Main thread held:" << line << "("
                             << QDateTime::fromMSecsSinceEpoch(fromEpochMs).toString(QStringLiteral("hh:mm:ss.zzz"))
                             << ")";
        QFile file(reportFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }

    // Runs on the watching thread until it is asked to stop; each probe keeps the state alive.
    static void watch(const std::shared_ptr<State> &shared)
    {
        State &s = *shared;
        QThread *self = QThread::currentThread();
        quint64 probe = 0;
        while (!self->isInterruptionRequested()) {
            ++probe;
            const qint64 postedAt = nowMs();
            const qint64 postedEpoch = QDateTime::currentMSecsSinceEpoch();
            const qint64 cpuBefore = s.mainCpuMs();
            const qint64 queuedBefore = s.mainQueuedMs();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [shared, probe] { shared->answered.store(probe); }, Qt::QueuedConnection);
            qint64 blockedMs = 0;
            std::map<long, int> syscalls;
            while (s.answered.load() != probe && !self->isInterruptionRequested()) {
                QThread::msleep(kSampleEveryMs);
                const char state = s.mainState();
                if (s.answered.load() == probe || (state != 'S' && state != 'D'))
                    continue;
                blockedMs += kSampleEveryMs;
                ++syscalls[s.mainSyscall()];
            }
            const qint64 heldMs = nowMs() - postedAt;
            if (heldMs > kReportOverMs) {
                long mostSeen = -1;
                int seen = 0;
                for (const auto &entry : syscalls) {
                    if (entry.second > seen) {
                        mostSeen = entry.first;
                        seen = entry.second;
                    }
                }
                s.report(heldMs, qMin(blockedMs, heldMs), s.mainCpuMs() - cpuBefore, postedEpoch, mostSeen,
                         qBound<qint64>(0, s.mainQueuedMs() - queuedBefore, heldMs));
            }
            QThread::msleep(kProbeEveryMs);
        }
    }
};

std::unique_ptr<MainThreadHolds> MainThreadHolds::fromEnvironment()
{
    const QString file = qEnvironmentVariable("FONEDESK_MAIN_THREAD_HOLDS");
    if (file.isEmpty())
        return nullptr;
    return std::make_unique<MainThreadHolds>(file);
}

MainThreadHolds::MainThreadHolds(const QString &reportFile)
    : m_state(std::make_shared<State>())
    , m_worker(QStringLiteral("mainThreadHolds"))
{
    m_state->reportFile = reportFile;
    m_state->mainClockKnown = pthread_getcpuclockid(pthread_self(), &m_state->mainClock) == 0;
    const long tid = long(::syscall(SYS_gettid));
    m_state->statPath = QStringLiteral("/proc/self/task/%1/stat").arg(tid).toLocal8Bit();
    m_state->syscallPath = QStringLiteral("/proc/self/task/%1/syscall").arg(tid).toLocal8Bit();
    m_state->schedstatPath = QStringLiteral("/proc/self/task/%1/schedstat").arg(tid).toLocal8Bit();
    qDebug() << "Main thread holds over" << kReportOverMs << "ms are reported to" << reportFile;
    // The probes hold the state, which lives on until the last of them has run or been dropped.
    std::shared_ptr<State> state = m_state;
    m_worker.post([state] { State::watch(state); });
}

MainThreadHolds::~MainThreadHolds()
{
    m_worker.stop();
}
