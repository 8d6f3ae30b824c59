#include "workerpool.h"

WorkerPool::WorkerPool(size_t limit)
    : m_limit(limit)
{
}

void WorkerPool::post(std::function<void(void *)> fn, void *data)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_jobs.push_back(BInServer::JobAsync2::JobData2{std::move(fn), data});
    // Each idle worker will take one queued job; a job beyond them needs a new worker.
    if (m_jobs.size() > m_idle && m_workers.size() < m_limit) {
        auto *worker = new BInServer::JobAsync2(*this);
        m_workers.push_back(worker);
        ++m_idle; // counted as waiting from now, so the next post does not make another for this job
        worker->start();
    }
    m_wake.notify_one();
}

BInServer::JobAsync2::JobData2 WorkerPool::take()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [this] { return !m_jobs.empty(); });
    BInServer::JobAsync2::JobData2 job = std::move(m_jobs.front());
    m_jobs.pop_front();
    --m_idle;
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
