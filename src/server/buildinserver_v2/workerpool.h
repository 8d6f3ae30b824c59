#pragma once

#include "jobasync2.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// The web server's workers and the one queue they all take from. A worker is made on demand, when a
// job arrives and no worker is free to take it, up to a limit; workers are never stopped. A job
// therefore waits only while every worker is busy, and then for whichever worker frees first: a
// handler that blocks holds its own worker and nobody else's jobs. Waking a sleeping worker is a
// system call, so one wake-up is on its way at a time: the posting thread wakes a sleeper only when
// no idle worker is awake, and a worker that takes a job wakes the next while jobs are left that no
// worker awake will take. A burst of posts costs the posting thread at most one wake-up, and short
// jobs mostly go to the workers already awake; one idle worker at a time waits awake a moment
// before it sleeps. The sleeper woken is always
// the lowest-numbered one, so a light load stays on the first few workers, whose stacks and caches are warm, and the
// rest stay asleep.
class WorkerPool
{
public:
    explicit WorkerPool(size_t limit = 100);
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(std::function<void(void *)> fn, void *data);
    size_t workerCount() const;
    // Jobs posted and not yet taken by a worker.
    size_t queuedJobs() const;
    // Workers waiting for a job.
    size_t idleWorkers() const;
    // Of those, the ones asleep until a post wakes them.
    size_t sleepingWorkers() const;
    size_t limit() const { return m_limit; }

private:
    friend class BInServer::JobAsync2;
    // A worker's thread: the next job, waiting for one as long as it takes.
    BInServer::JobAsync2::JobData2 take(BInServer::JobAsync2 &worker);
    // A worker's thread: its job has ended, and it waits again.
    void finished();
    // A worker's thread, without the lock: waits awake a moment for a job before it sleeps.
    void awaitJobAwake();
    // Under the lock, with a worker asleep: takes the lowest-numbered sleeper off the sleepers and
    // marks it woken; the caller notifies it once the lock is released.
    BInServer::JobAsync2 *wakeLowestSleeper();

    const size_t m_limit;
    mutable std::mutex m_lock;
    std::deque<BInServer::JobAsync2::JobData2> m_jobs;
    // Its length, read without the lock by workers waiting awake.
    std::atomic<size_t> m_queued {0};
    static constexpr std::chrono::microseconds kAwakeWait {500};
    // Whether a worker waits awake now.
    std::atomic<bool> m_awake {false};
    // Workers not running a job: asleep, woken and not yet back at the queue, or on their way to it.
    size_t m_idle = 0;
    // Sleeping workers, one bit per worker number.
    std::vector<uint64_t> m_sleepers;
    size_t m_sleeping = 0;
    // Wake-ups sent that no worker has answered yet.
    size_t m_waking = 0;
    // Workers and their threads live as long as the process: the pool is never destroyed.
    std::vector<BInServer::JobAsync2 *> m_workers;
};
