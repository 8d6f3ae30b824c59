#pragma once

#include "jobasync2.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

// The web server's workers: created on demand, when every existing one is busy, up to a limit, and
// never stopped. The first idle worker in creation order takes a job, so a light load stays on the
// first few threads; with the limit reached, the oldest worker queues it.
class WorkerPool
{
public:
    explicit WorkerPool(size_t limit = 100);
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Posts the job and returns the index of the worker that took it.
    size_t post(std::function<void(void *)> fn, void *data);
    size_t workerCount() const;
    size_t pendingJobs(size_t worker) const;
    size_t limit() const { return m_limit; }

private:
    BInServer::JobAsync2 *addWorker();

    const size_t m_limit;
    mutable std::mutex m_lock;
    // Workers and their threads live as long as the process: the pool is never destroyed.
    std::vector<BInServer::JobAsync2 *> m_workers;
};
