/*
 * Runs jobs on a private thread pool and ends them in bounded time. stop refuses new jobs, drops
 * the queued ones and waits; on the main thread it waits in short slices with event processing
 * between, because running jobs may need that thread to finish.
 */
#include "message/facadejobpool.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

namespace {

// How long the main thread blocks at a time before it serves the jobs' hops again.
constexpr int kWaitSliceMsecs = 10;

bool onMainThread()
{
    // Without an application object no thread counts as the main one, and stop then simply blocks.
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

FacadeJobPool::FacadeJobPool(const QString &name, int maxThreads)
    : m_pool(new QThreadPool())
{
    m_pool->setObjectName(name);
    m_pool->setMaxThreadCount(maxThreads);
}

FacadeJobPool::~FacadeJobPool()
{
    if (stop())
        delete m_pool;
    else
        qCritical() << "FacadeJobPool" << m_pool->objectName() << "left with jobs still running";
}

bool FacadeJobPool::start(std::function<void()> job)
{
    if (m_stopping.load()) {
        qWarning() << "FacadeJobPool" << m_pool->objectName() << "is stopping; job dropped";
        return false;
    }
    m_pool->start(std::move(job));
    return true;
}

int FacadeJobPool::runningJobs() const
{
    return m_pool->activeThreadCount();
}

bool FacadeJobPool::stop(int msecs)
{
    // Raised before the queue is cleared, so that later start calls are refused instead of filling
    // it again.
    m_stopping = true;
    m_pool->clear();
    if (!onMainThread())
        return m_pool->waitForDone(msecs);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!m_pool->waitForDone(kWaitSliceMsecs)) {
        // Checked after a slice has passed, so even a limit of 0 waits up to 10 ms once.
        if (elapsed.elapsed() >= msecs) {
            qWarning() << "FacadeJobPool" << m_pool->objectName() << "still running after" << msecs << "ms";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, kWaitSliceMsecs);
    }
    return true;
}
