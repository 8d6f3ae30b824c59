#include "common/jobpool.h"

#include "common/workerthread.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRunnable>
#include <QThread>

namespace {

// The pool whose job the current thread runs, if any.
thread_local const JobPool *t_runningPool = nullptr;

// Runs one job under the pool's thread name, and counts it done however it ends.
class Job : public QRunnable
{
public:
    Job(std::function<void()> fn, const JobPool *pool, const QString &name, std::atomic<int> *pending)
        : m_fn(std::move(fn))
        , m_pool(pool)
        , m_name(name)
        , m_pending(pending)
    {
    }
    ~Job() override { m_pending->fetch_sub(1); }

    void run() override
    {
        // Pool threads are shared between jobs of this pool only; the name shows whose they are.
        QThread::currentThread()->setObjectName(m_name);
        t_runningPool = m_pool;
        m_fn();
        t_runningPool = nullptr;
    }

private:
    std::function<void()> m_fn;
    const JobPool *m_pool;
    QString m_name;
    std::atomic<int> *m_pending;
};

} // namespace

JobPool::JobPool(const QString &name, int maxThreads, int idleExpiryMs)
    : m_name(name)
{
    m_pool.setObjectName(name);
    m_pool.setMaxThreadCount(qMax(1, maxThreads));
    // The pool decides under its own lock whether an idle thread ends, so a job queued meanwhile
    // starts another thread instead of waiting for the next post.
    m_pool.setExpiryTimeout(idleExpiryMs);
}

JobPool::~JobPool()
{
    stop();
}

bool JobPool::post(std::function<void()> fn)
{
    QMutexLocker locker(&m_mutex);
    if (m_stopping) {
        qWarning() << "JobPool" << m_name << "is stopped; job dropped";
        return false;
    }
    m_pending.fetch_add(1);
    // Deleted by the pool after it ran, or by clear() if it never started.
    m_pool.start(new Job(std::move(fn), this, m_name, &m_pending));
    return true;
}

void JobPool::stop()
{
    {
        QMutexLocker locker(&m_mutex);
        m_stopping = true;
        m_pool.clear();
    }
    Q_ASSERT_X(t_runningPool != this, "JobPool::stop", "a job cannot wait for its own pool");
    waitServingEvents(QStringLiteral("JobPool ") + m_name, [this](int msecs) { return m_pool.waitForDone(msecs); });
}
