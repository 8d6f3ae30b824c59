#pragma once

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

    explicit JobAsync2(WorkerPool &pool);
    JobAsync2(const JobAsync2 &) = delete;
    JobAsync2 &operator=(const JobAsync2 &) = delete;

    void start();

private:
    void threadFunction();

    WorkerPool &m_pool;
    std::thread m_thread;
};

} // namespace BInServer
