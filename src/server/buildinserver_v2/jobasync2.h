#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace BInServer {

// One worker of the web server's pool: a thread and its queue of jobs, run one at a time in the
// order posted. A worker is started by its first job and never ends; the pool chooses among
// workers by their pending count.
class JobAsync2
{
public:
    struct JobData2
    {
        std::function<void(void *)> fn;
        void *data = nullptr;
    };

    JobAsync2() = default;
    JobAsync2(const JobAsync2 &) = delete;
    JobAsync2 &operator=(const JobAsync2 &) = delete;

    void postJob(std::function<void(void *)> fn, void *data);
    // The queue length as of the last post or finished job: a job taken but still running counts,
    // so 0 means idle.
    size_t pendingJobs() const;

private:
    void threadFunction();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<JobData2> m_jobs;
    std::thread m_thread;
    size_t m_pendingJobs = 0;
    bool m_running = false;
};

} // namespace BInServer
