#pragma once

// Header only: how long the test process's main thread was held. A thread of the test posts a
// probe to the main thread every period and measures how long each waited to be run; the longest
// wait is the longest hold of the main thread by one piece of work (a posted probe runs as soon as
// the thread returns to its event loop, the test's own waits included). Each hold over the bound
// is logged with the time it began, so that the program's log lines around it name the work.

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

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

    // The longest a probe waited, in ms.
    qint64 longestHoldMs() const { return m_state->longest.load(); }
    // When that hold began, as the log's clock tells it.
    QString longestHoldStart() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->longestStart;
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
        QString longestStart;
        int reportOverMs = 1000;
    };

    static void run(const std::shared_ptr<State> &state, int periodMs)
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->stopping) {
            state->answered = false;
            state->idle = false;
            const auto posted = Clock::now();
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
            if (sent)
                state->wake.wait(lock, [&state] { return state->answered || state->stopping; });
            // A probe not yet run at the stop counts for what it waited so far.
            const qint64 waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - posted).count();
            if (waited > state->longest) {
                state->longest = waited;
                state->longestStart = postedAt;
            }
            if (waited > state->reportOverMs)
                qWarning().noquote() << "main thread held for" << waited << "ms from" << postedAt;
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
