#include "workerpool.h"

#include <chrono>

WorkerPool::WorkerPool(size_t limit)
    : m_limit(limit)
    , m_sleepers((limit + 63) / 64, 0)
{
}

void WorkerPool::post(std::function<void(void *)> fn, void *data)
{
    BInServer::JobAsync2 *woken = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(BInServer::JobAsync2::JobData2 {std::move(fn), data});
        m_queued.store(m_jobs.size(), std::memory_order_relaxed);
        // Each idle worker will take one queued job; a job beyond them needs a new worker.
        if (m_jobs.size() > m_idle && m_workers.size() < m_limit) {
            auto *worker = new BInServer::JobAsync2(*this, m_workers.size());
            m_workers.push_back(worker);
            ++m_idle; // counted as waiting from now, so the next post does not make another for this job
            worker->start();
        } else if (m_waking == 0 && m_sleeping > 0 && m_idle == m_sleeping) {
            // While a wake-up is on its way, or a worker is awake to take this job, that worker wakes
            // the others the queue needs when it takes its own (take): the posting thread, which is
            // the server's, makes no wake-up call while any worker is awake.
            woken = wakeLowestSleeper();
        }
    }
    if (woken)
        woken->m_wake.notify_one();
}

BInServer::JobAsync2::JobData2 WorkerPool::take(BInServer::JobAsync2 &worker)
{
    BInServer::JobAsync2 *woken = nullptr;
    BInServer::JobAsync2::JobData2 job;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // One worker at a time waits awake: more would only burn processors the others need.
        if (m_jobs.empty() && !m_awake.exchange(true, std::memory_order_relaxed)) {
            lock.unlock();
            awaitJobAwake();
            m_awake.store(false, std::memory_order_relaxed);
            lock.lock();
        }
        while (m_jobs.empty()) {
            m_sleepers[worker.m_number / 64] |= uint64_t(1) << (worker.m_number % 64);
            ++m_sleeping;
            // Whoever wakes this worker takes it off the sleepers and counts the wake-up.
            worker.m_wake.wait(lock, [&worker] { return worker.m_woken; });
            worker.m_woken = false;
            --m_waking;
        }
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_queued.store(m_jobs.size(), std::memory_order_relaxed);
        --m_idle;
        // Before this job runs (it may block): a sleeper for the jobs still queued that no worker
        // awake will take. One at a time: the one woken wakes the next if jobs are still left when
        // it takes its own, which short jobs seldom leave, as this worker may take them first.
        if (m_waking == 0 && m_sleeping > 0 && m_jobs.size() > m_idle - m_sleeping)
            woken = wakeLowestSleeper();
    }
    if (woken)
        woken->m_wake.notify_one();
    return job;
}

// Requests come in runs: a worker that has just finished one finds the next a few microseconds
// later, or, while the server thread sends the answers of a run, some hundreds of microseconds
// later. Waiting awake that long spares the server thread a wake-up call, and both threads a sleep
// and a wake, for each request: a worker woken on a busy machine may wait for a processor for
// milliseconds. An awake worker counts as idle, so a post meanwhile wakes
// nobody: the wait holds on to the processor (a worker that gave it away would be counted awake
// while it waits for its next turn, and so would the job).
void WorkerPool::awaitJobAwake()
{
    const auto until = std::chrono::steady_clock::now() + kAwakeWait;
    do {
        for (int i = 0; i < 32; ++i) {
            if (m_queued.load(std::memory_order_relaxed) > 0)
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
}

BInServer::JobAsync2 *WorkerPool::wakeLowestSleeper()
{
    for (size_t word = 0; word < m_sleepers.size(); ++word) {
        if (m_sleepers[word] == 0)
            continue;
        const int bit = __builtin_ctzll(m_sleepers[word]);
        m_sleepers[word] &= m_sleepers[word] - 1;
        BInServer::JobAsync2 *sleeper = m_workers[word * 64 + size_t(bit)];
        sleeper->m_woken = true;
        --m_sleeping;
        ++m_waking;
        return sleeper;
    }
    return nullptr;
}

void WorkerPool::finished()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_idle;
}

size_t WorkerPool::workerCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_workers.size();
}

size_t WorkerPool::queuedJobs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_jobs.size();
}

size_t WorkerPool::idleWorkers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_idle;
}

size_t WorkerPool::sleepingWorkers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sleeping;
}
