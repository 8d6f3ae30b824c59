#pragma once

#include "common/jobpool.h"

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>

// The push-to-talk service's job queue: jobs in entry order, one worker thread that hands each to
// its consumer, and an optional timer mode that calls a consumer at a fixed period.
//
// The worker is the one thread of a JobPool running threadFunction(). It waits on the queue's own
// lock, so a job queued while it is about to wait is never left until the wait runs out. A job's
// payload belongs to its consumer; the queue frees, through the job's deleter, only what no
// consumer will see: the period job's payload, a job without a consumer, and what is still queued
// when the worker ends.
class JobAsync
{
public:
    // Consumes jobs on the worker thread. The results are ignored.
    class JobAsyncApp
    {
    public:
        virtual bool jobWork(void *data, int type) = 0;
        // Timer mode only: once per period, with a null payload and the code 1.
        virtual bool timeOut(void *data, int type) = 0;

    protected:
        ~JobAsyncApp() = default;
    };

    using Deleter = void (*)(void *);

    struct JobData
    {
        JobAsyncApp *app = nullptr;
        void *data = nullptr;
        int type = 0;
        Deleter deleter = nullptr;
    };

    // Codes the queue keeps for itself.
    static constexpr int kQuitJob = -9999; // the worker ends; jobs behind it never run
    static constexpr int kPeriodJob = -9998; // payload: a heap qint64, the new timer period in ms

    static constexpr int kIdleWaitMs = 2000;
    static constexpr int kShortWaitMs = 66;

    explicit JobAsync(const QString &threadName);
    // Stops the worker: the owner's jobs never run after its members are gone.
    ~JobAsync();

    JobAsync(const JobAsync &) = delete;
    JobAsync &operator=(const JobAsync &) = delete;

    // Starts the worker, once; timer mode off.
    void start();
    // Starts the worker, once, in timer mode: `timerConsumer` gets timeOut every period (0 at first,
    // which means every short wait).
    void startTimerMode(JobAsyncApp *timerConsumer);

    // Any thread: queues a job and wakes the worker. Once the queue is stopped the payload is freed
    // at once instead.
    void addJob(JobAsyncApp *app, void *data, int type, Deleter deleter);
    template<typename T> void addJob(JobAsyncApp *app, T *data, int type)
    {
        addJob(app, data, type, [](void *p) { delete static_cast<T *>(p); });
    }
    void setTimerPeriod(qint64 periodMs);
    void quit();

    // Ends the worker: clears running, wakes it, and waits for its current job while the calling
    // thread keeps serving its events (a job may be waiting for the main thread). What is still
    // queued is freed unrun. Safe to call again; never from a job.
    void stop();

    // The worker's loop; returns when running is cleared or a quit job is taken.
    void threadFunction();

    bool isRunning() const;
    int queuedJobs() const;

private:
    void begin(bool timerMode, JobAsyncApp *timerConsumer);
    // False when the job tells the worker to end.
    bool dispatch(const JobData &job);
    void timerTick();
    static void freePayload(const JobData &job);

    mutable std::mutex m_queueMutex;
    std::condition_variable m_wake;
    std::deque<JobData> m_jobs;
    bool m_running = false;
    bool m_started = false;
    bool m_stopped = false;

    // Worker-side state, set before the worker starts and then touched only by it.
    JobAsyncApp *m_timerConsumer = nullptr;
    bool m_timerMode = false;
    qint64 m_lastTickNs = 0;
    qint64 m_periodMs = 0;
    qint64 m_remainingMs = 0;

    JobPool m_worker;
};
