#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <thread>

class WorkerPool;

namespace BInServer {

// One worker of the web server's pool: a thread that takes the pool's jobs one at a time, in the
// order posted, for as long as the process lives.
class JobAsync2
{
public:
    struct JobData2
    {
        std::function<void(void *)> fn;
        void *data = nullptr;
    };

    // number: the worker's place in the pool, from 0 in the order made.
    JobAsync2(WorkerPool &pool, size_t number);
    JobAsync2(const JobAsync2 &) = delete;
    JobAsync2 &operator=(const JobAsync2 &) = delete;

    void start();

private:
    friend class ::WorkerPool;
    void threadFunction();

    WorkerPool &m_pool;
    const size_t m_number;
    // Guarded by the pool's lock: each sleeping worker waits on its own condition, so that the pool
    // chooses which one wakes.
    std::condition_variable m_wake;
    bool m_woken = false;
    std::thread m_thread;
};

} // namespace BInServer
