#include "jobasync2.h"

#include <chrono>

#include <pthread.h>

namespace BInServer {

void JobAsync2::postJob(std::function<void(void *)> fn, void *data)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running) {
        m_running = true;
        m_thread = std::thread(&JobAsync2::threadFunction, this);
    }
    m_jobs.push_back(JobData2{std::move(fn), data});
    m_pendingJobs = m_jobs.size();
    m_wake.notify_one();
}

size_t JobAsync2::pendingJobs() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pendingJobs;
}

void JobAsync2::threadFunction()
{
    pthread_setname_np(pthread_self(), "webWorker");
    for (;;) {
        JobData2 job;
        bool haveJob = false;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_running)
                break;
            if (m_jobs.empty())
                m_wake.wait_until(lock, std::chrono::system_clock::now() + std::chrono::seconds(1));
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                haveJob = true;
            }
        }
        if (haveJob)
            job.fn(job.data);
        // The job's captures (the record among them) go before the worker counts as idle again.
        job = JobData2();
        std::lock_guard<std::mutex> lock(m_lock);
        m_pendingJobs = m_jobs.size();
    }
    m_thread.detach();
}

} // namespace BInServer
