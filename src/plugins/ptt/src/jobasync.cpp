/*
 * Runs jobs one after another on a single pool thread and can also call a consumer periodically.
 * Callers append to a deque under m_queueMutex and wake the loop in threadFunction, which takes
 * one job at a time and releases the lock before dispatch. m_started and m_stopped make the life
 * one-way: begin works once, and after stop nothing can be queued or started. Quit and period
 * changes travel through the same deque, so they take effect in order with the other jobs.
 */
#include "plugins/ptt/src/jobasync.h"

#include <QDebug>

#include <chrono>

namespace {
qint64 nowNs()
{
    // A monotonic clock: a change of the wall clock must not stall or rush the timer.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

JobAsync::JobAsync(const QString &threadName)
    : m_worker(threadName, 1)
{
}

JobAsync::~JobAsync()
{
    stop();
}

void JobAsync::start()
{
    begin(false, nullptr);
}

void JobAsync::startTimerMode(JobAsyncApp *timerConsumer)
{
    begin(true, timerConsumer);
}

void JobAsync::begin(bool timerMode, JobAsyncApp *timerConsumer)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_started || m_stopped)
            return;
        m_started = true;
        m_timerMode = timerMode;
        m_timerConsumer = timerConsumer;
        m_running = true;
    }
    m_worker.post([this] { threadFunction(); });
}

void JobAsync::addJob(JobAsyncApp *app, void *data, int type, Deleter deleter)
{
    const JobData job {app, data, type, deleter};
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_stopped) {
            m_jobs.push_back(job);
            m_wake.notify_one();
            return;
        }
    }
    qWarning() << "JobAsync: the queue is stopped; job" << type << "dropped";
    freePayload(job);
}

void JobAsync::setTimerPeriod(qint64 periodMs)
{
    // Sent as a job so that only the worker writes m_periodMs, which has no lock.
    addJob(nullptr, new qint64(periodMs), kPeriodJob);
}

void JobAsync::quit()
{
    addJob(nullptr, nullptr, kQuitJob, nullptr);
}

void JobAsync::stop()
{
    {
        // Setting m_stopped under the lock that addJob tests it with means no job can slip in
        // behind the final clean-up.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_running = false;
        m_stopped = true;
        m_wake.notify_all();
    }
    // The worker must have ended before the rest is taken; the payloads are then freed without the
    // lock held.
    m_worker.stop();
    std::deque<JobData> left;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        left.swap(m_jobs);
    }
    for (const JobData &job : left)
        freePayload(job);
}

bool JobAsync::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_running;
}

int JobAsync::queuedJobs() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return int(m_jobs.size());
}

void JobAsync::threadFunction()
{
    for (;;) {
        JobData job;
        bool haveJob = false;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            if (!m_running)
                return;
            if (m_jobs.empty()) {
                // In timer mode the wait is the time left, so 20 ms left waits 20 ms and nothing
                // left waits 66 ms; otherwise it is 2000 ms. A new job or stop ends the wait
                // early.
                const qint64 waitMs = m_timerMode ? (m_remainingMs > 0 ? m_remainingMs : kShortWaitMs) : kIdleWaitMs;
                const bool woken = m_wake.wait_for(lock, std::chrono::milliseconds(waitMs),
                                                   [this] { return !m_jobs.empty() || !m_running; });
                if (!m_running)
                    return;
                // A deadline that passed in timer mode is the timer's turn; the job waits one round.
                const bool timerDue = !woken && m_timerMode;
                haveJob = !timerDue && !m_jobs.empty();
            } else {
                haveJob = true;
            }
            if (haveJob) {
                job = m_jobs.front();
                m_jobs.pop_front();
            }
        }
        // No lock is held here: a job may queue further jobs.
        if (haveJob && !dispatch(job)) {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_running = false;
            return;
        }
        if (m_timerMode)
            timerTick();
    }
}

bool JobAsync::dispatch(const JobData &job)
{
    switch (job.type) {
    case kQuitJob:
        freePayload(job);
        return false;
    case kPeriodJob:
        if (job.data)
            m_periodMs = *static_cast<qint64 *>(job.data);
        freePayload(job);
        return true;
    default:
        if (job.app) {
            // The consumer now owns job.data, so the deleter is not used here.
            job.app->jobWork(job.data, job.type);
        } else {
            qWarning() << "JobAsync: job" << job.type << "has no consumer; dropped";
            freePayload(job);
        }
        return true;
    }
}

void JobAsync::timerTick()
{
    const qint64 now = nowNs();
    // With a period of 100 ms, a job handled after 40 ms leaves 60, and the loop waits only those.
    // A new period counts from the next expiry, because m_periodMs is copied only then.
    m_remainingMs -= (now - m_lastTickNs) / 1000000;
    if (m_remainingMs <= 0) {
        m_remainingMs = m_periodMs;
        if (m_timerConsumer)
            m_timerConsumer->timeOut(nullptr, 1);
    }
    m_lastTickNs = now;
}

void JobAsync::freePayload(const JobData &job)
{
    if (job.data && job.deleter)
        job.deleter(job.data);
}
