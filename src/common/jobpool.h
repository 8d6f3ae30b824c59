#pragma once

#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>

// A few threads for one owner's jobs that may each take a while and that wait for main-thread
// steps (database statements, list reloads) on the way. Owned by that object and stopped before
// the members its jobs use are gone; no job outlives it. Unlike WorkerThread, jobs run side by
// side, up to the pool's size, and the rest wait their turn in posting order.
//
// A pool thread that has had no job for idleExpiryMs ends; the next job starts a new one. A job
// posted while an idle thread is ending is never left waiting: the pool hands it to a new thread.
class JobPool
{
public:
    JobPool(const QString &name, int maxThreads, int idleExpiryMs = kDefaultIdleExpiryMs);
    ~JobPool();

    JobPool(const JobPool &) = delete;
    JobPool &operator=(const JobPool &) = delete;

    // Queues fn; false, and fn dropped, once stop() has begun.
    bool post(std::function<void()> fn);
    // Drops the jobs that have not started and waits for the running ones. The caller's thread
    // keeps serving its events meanwhile: on the main thread a plain wait would hang, since the
    // running jobs may be waiting for it. Safe to call again; never from a job of the pool.
    void stop();
    // True once stop() has begun: a long job may end early.
    bool isStopping() const { return m_stopping.load(); }
    // Jobs started or queued and not yet finished.
    int pendingJobs() const { return m_pending.load(); }

    // The toolkit's own default for idle pool threads.
    static constexpr int kDefaultIdleExpiryMs = 30000;

private:
    QString m_name;
    QThreadPool m_pool;
    QMutex m_mutex;
    std::atomic<bool> m_stopping {false};
    std::atomic<int> m_pending {0};
};
