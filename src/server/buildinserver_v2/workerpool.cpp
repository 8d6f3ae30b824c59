#include "workerpool.h"

WorkerPool::WorkerPool(size_t limit)
    : m_limit(limit)
{
}

BInServer::JobAsync2 *WorkerPool::addWorker()
{
    auto *worker = new BInServer::JobAsync2;
    m_workers.push_back(worker);
    return worker;
}

size_t WorkerPool::post(std::function<void(void *)> fn, void *data)
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t chosen = 0;
    if (m_workers.empty()) {
        addWorker();
    } else if (m_workers.size() < m_limit) {
        chosen = m_workers.size();
        for (size_t i = 0; i < m_workers.size(); ++i) {
            if (m_workers[i]->pendingJobs() == 0) {
                chosen = i;
                break;
            }
        }
        if (chosen == m_workers.size())
            addWorker();
    }
    m_workers[chosen]->postJob(std::move(fn), data);
    return chosen;
}

size_t WorkerPool::workerCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_workers.size();
}

size_t WorkerPool::pendingJobs(size_t worker) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return worker < m_workers.size() ? m_workers[worker]->pendingJobs() : 0;
}
