#pragma once

// Header only: how long the test process's main thread was held. A thread of the test posts a
// probe to the main thread every period and measures how long each waited to be run; the longest
// wait is the longest hold of the main thread by one piece of work (a posted probe runs as soon as
// the thread returns to its event loop, the test's own waits included). Each hold is measured
// twice: on the clock, and as what the main thread itself spent on it: its processor time plus
// the time it slept waiting for another thread or a lock. The second leaves out the time the
// thread waited for a processor or for the disk, which on a machine busy with other programs
// stretches the same work several times on the clock. Each hold over the bound is logged with the
// time it began, so that the program's log lines around it name the work.
// Made on the main thread; Linux only (the thread's state is read from /proc).

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class MainThreadWatchdog
{
public:
    explicit MainThreadWatchdog(int reportOverMs = 1000, int periodMs = 20)
        : m_state(std::make_shared<State>())
    {
        m_state->reportOverMs = reportOverMs;
        m_state->mainClockKnown = pthread_getcpuclockid(pthread_self(), &m_state->mainClock) == 0;
        m_state->mainStat = QStringLiteral("/proc/self/task/%1/stat").arg(long(::syscall(SYS_gettid))).toLocal8Bit();
        m_thread = std::thread([state = m_state, periodMs] { run(state, periodMs); });
    }

    ~MainThreadWatchdog() { stop(); }

    MainThreadWatchdog(const MainThreadWatchdog &) = delete;
    MainThreadWatchdog &operator=(const MainThreadWatchdog &) = delete;

    // Ends the watch; the figures stay. Waits for a probe still posted (the main thread must not be
    // held by the caller then, which it is not: the caller is the main thread).
    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->wake.notify_all();
        // A probe posted before the stop is answered here, on the main thread.
        while (!m_state->idle.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_thread.join();
    }

    // The longest a probe waited on the clock, in ms.
    qint64 longestHoldMs() const { return m_state->longest.load(); }
    // The most the main thread spent on one hold (its processor time and its sleeps), in ms; -1
    // when this system does not tell a thread's processor time.
    qint64 longestWorkMs() const { return m_state->mainClockKnown ? m_state->longestWork.load() : -1; }
    // When that hold began, as the log's clock tells it.
    QString longestWorkStart() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->longestWorkStart;
    }

private:
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        bool answered = false;
        std::atomic<bool> idle {true};
        std::atomic<qint64> longest {0};
        std::atomic<qint64> longestWork {0};
        QString longestWorkStart;
        int reportOverMs = 1000;
        clockid_t mainClock {};
        bool mainClockKnown = false;
        QByteArray mainStat;
    };

    // The scheduler's state letter of the main thread ('R' running or waiting for a processor, 'S'
    // asleep, 'D' waiting for the disk, ...); 0 when it cannot be read.
    static char mainThreadState(const State &state)
    {
        char text[512] = {};
        FILE *file = std::fopen(state.mainStat.constData(), "r");
        if (!file)
            return 0;
        const size_t read = std::fread(text, 1, sizeof(text) - 1, file);
        std::fclose(file);
        text[read] = 0;
        // The name in parentheses may hold spaces: the state follows the last ')'.
        const char *end = std::strrchr(text, ')');
        return end && end[1] == ' ' ? end[2] : 0;
    }

    static qint64 mainThreadMs(const State &state)
    {
        timespec now {};
        if (!state.mainClockKnown || clock_gettime(state.mainClock, &now) != 0)
            return 0;
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    static void run(const std::shared_ptr<State> &state, int periodMs)
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->stopping) {
            state->answered = false;
            state->idle = false;
            const auto posted = Clock::now();
            const qint64 workedBefore = mainThreadMs(*state);
            const QString postedAt = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"));
            lock.unlock();
            QCoreApplication *app = QCoreApplication::instance();
            const bool sent = app
                && QMetaObject::invokeMethod(
                                  app,
                                  [state] {
                                      {
                                          std::lock_guard<std::mutex> answered(state->mutex);
                                          state->answered = true;
                                      }
                                      state->wake.notify_all();
                                  },
                                  Qt::QueuedConnection);
            lock.lock();
            // The time the main thread slept while the probe waited, sampled every few ms.
            qint64 sleptUs = 0;
            auto sampled = Clock::now();
            while (sent && !state->answered && !state->stopping) {
                state->wake.wait_for(lock, std::chrono::milliseconds(2),
                                     [&state] { return state->answered || state->stopping; });
                const auto now = Clock::now();
                if (!state->answered && mainThreadState(*state) == 'S')
                    sleptUs += std::chrono::duration_cast<std::chrono::microseconds>(now - sampled).count();
                sampled = now;
            }
            // A probe not yet run at the stop counts for what it waited so far.
            const qint64 waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - posted).count();
            const qint64 worked = mainThreadMs(*state) - workedBefore + sleptUs / 1000;
            state->longest = std::max<qint64>(state->longest, waited);
            if (worked > state->longestWork) {
                state->longestWork = worked;
                state->longestWorkStart = postedAt;
            }
            if (waited > state->reportOverMs)
                qWarning().noquote() << "main thread held for" << waited << "ms (" << worked << "ms of its own) from"
                                     << postedAt;
            if (!state->answered && state->stopping) {
                // The posted probe still runs later; it only touches the shared state.
                state->idle = true;
                break;
            }
            state->idle = true;
            state->wake.wait_for(lock, std::chrono::milliseconds(periodMs), [&state] { return state->stopping; });
        }
        state->idle = true;
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
