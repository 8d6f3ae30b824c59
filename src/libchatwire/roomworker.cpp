/*
 * Runs queued tasks one at a time, in posting order, on a single thread. One mutex guards the
 * queue, the running flag and the thread handle, and a condition variable wakes the loop for work
 * or for a stop. start() must come before post(), which otherwise discards the task.
 */
#include "roomworker.h"

#include <QDebug>

#include <memory>

namespace chatwire {

RoomWorker::~RoomWorker()
{
    stop();
}

void RoomWorker::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Assigning to a thread that is still joinable would terminate the process.
    if (m_running || m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread(&RoomWorker::run, this);
}

void RoomWorker::stop()
{
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_tasks.clear();
        // Taking the handle under the lock leaves one caller to join it. The join comes after
        // unlocking because the loop needs the mutex to see the flag.
        finished = std::move(m_thread);
    }
    m_wake.notify_all();
    if (!finished.joinable())
        return;
    if (finished.get_id() == std::this_thread::get_id()) {
        // Stopped from one of its own tasks: the loop ends when that task returns.
        qWarning() << "RoomWorker::stop called from a room callback; the worker ends after it";
        finished.detach();
        return;
    }
    finished.join();
}

void RoomWorker::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

namespace {

// Tells the waiter once the task it travels with is gone, run or dropped unrun.
struct TaskGone
{
    std::mutex mutex;
    std::condition_variable gone;
    bool done = false;
};

// The destructor gives the signal, so it fires however the task ends up being destroyed.
struct GoneSignal
{
    std::shared_ptr<TaskGone> state;
    ~GoneSignal()
    {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
        }
        state->gone.notify_all();
    }
};

} // namespace

void RoomWorker::postAndWait(std::function<void()> task)
{
    auto state = std::make_shared<TaskGone>();
    {
        // std::function needs a copyable callable, so copies share one signal. This block drops
        // the local reference before the wait; otherwise the signal could never fire.
        auto signal = std::make_shared<GoneSignal>();
        signal->state = state;
        post([task = std::move(task), signal] { task(); });
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    state->gone.wait(lock, [&state] { return state->done; });
}

bool RoomWorker::isWorkerThread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.get_id() == std::this_thread::get_id();
}

void RoomWorker::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_running || !m_tasks.empty(); });
            if (!m_running)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Called without the lock, so a task may itself call post() or stop().
        task();
    }
}

} // namespace chatwire
