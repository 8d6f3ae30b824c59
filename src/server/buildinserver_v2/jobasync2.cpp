#include "jobasync2.h"

#include "workerpool.h"

#include <pthread.h>

namespace BInServer {

JobAsync2::JobAsync2(WorkerPool &pool, size_t number)
    : m_pool(pool)
    , m_number(number)
{
}

void JobAsync2::start()
{
    m_thread = std::thread(&JobAsync2::threadFunction, this);
}

void JobAsync2::threadFunction()
{
    pthread_setname_np(pthread_self(), "webWorker");
    for (;;) {
        JobData2 job = m_pool.take(*this);
        job.fn(job.data);
        // The job's captures (the record among them) go before the worker counts as idle again.
        job = JobData2();
        m_pool.finished();
    }
}

} // namespace BInServer
