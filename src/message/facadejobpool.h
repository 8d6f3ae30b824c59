#pragma once

#include <QString>

#include <atomic>
#include <functional>

class QThreadPool;

// The few threads on which the messaging facade runs its longer jobs (marking a conversation
// read, a bulk invitation). Such a job waits for the main thread's database steps, so the main
// thread must never block on it: stopping drops the queued jobs and waits for the running ones
// while the main thread keeps serving events. A job must not use its facade off the main thread
// (it reaches the IM interface, and the main thread through a guarded pointer): a job still running
// when the wait gives up outlives the facade.
class FacadeJobPool
{
public:
    FacadeJobPool(const QString &name, int maxThreads);
    // Stops with the default wait.
    ~FacadeJobPool();

    FacadeJobPool(const FacadeJobPool &) = delete;
    FacadeJobPool &operator=(const FacadeJobPool &) = delete;

    // Queues job; false, and job dropped, once stopping has begun.
    bool start(std::function<void()> job);
    // Set once stopping has begun; a long job looks at it between its steps and ends early.
    bool isStopping() const { return m_stopping.load(); }
    // Jobs under way now (queued ones not counted).
    int runningJobs() const;
    // Drops the queued jobs and waits at most msecs for the running ones, serving the main
    // thread's events meanwhile when called there. True when none is left running. Safe to call
    // again.
    bool stop(int msecs = kStopWaitMsecs);

    static constexpr int kStopWaitMsecs = 60000;

private:
    // Left alive when a job outlasts the wait: deleting it would wait for that job without end.
    QThreadPool *m_pool;
    std::atomic<bool> m_stopping {false};
};
