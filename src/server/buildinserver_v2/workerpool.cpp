#include "workerpool.h"

#include <algorithm>

WorkerPool::WorkerPool(size_t limit)
    : m_limit(limit)
{
}

void WorkerPool::post(std::function<void(void *)> fn, void *data)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back(BInServer::JobAsync2::JobData2 {std::move(fn), data});
        // Each idle worker will take one queued job; a job beyond them needs a new worker.
        if (m_jobs.size() > m_idle && m_workers.size() < m_limit) {
            auto *worker = new BInServer::JobAsync2(*this);
            m_workers.push_back(worker);
            ++m_idle; // counted as waiting from now, so the next post does not make another for this job
            worker->start();
        }
        // While a wake-up is on its way, its worker wakes the others the queue needs (take).
        wake = m_waking == 0 && m_sleeping > 0;
        if (wake)
            ++m_waking;
    }
    if (wake)
        m_wake.notify_one();
}

BInServer::JobAsync2::JobData2 WorkerPool::take()
{
    size_t wake = 0;
    BInServer::JobAsync2::JobData2 job;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (m_jobs.empty()) {
            ++m_sleeping;
            m_wake.wait(lock);
            --m_sleeping;
            // Whoever wakes answers a wake-up, even when another worker was meant.
            if (m_waking > 0)
                --m_waking;
        }
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_idle;
        // Before this job runs (it may block): a sleeper for each job still queued.
        const size_t wanted = std::min(m_jobs.size(), m_sleeping);
        if (wanted > m_waking) {
            wake = wanted - m_waking;
            m_waking = wanted;
        }
    }
    for (size_t i = 0; i < wake; ++i)
        m_wake.notify_one();
    return job;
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
