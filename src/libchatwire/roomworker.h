#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace chatwire {

// The one thread on which a session reports room events, so that they never run on the network
// thread and never outlive the session: stop() drops what is still queued and waits for the task
// that is running.
class RoomWorker
{
public:
    RoomWorker() = default;
    ~RoomWorker();

    RoomWorker(const RoomWorker &) = delete;
    RoomWorker &operator=(const RoomWorker &) = delete;

    void start();
    void stop();
    // Dropped when the worker is not running.
    void post(std::function<void()> task);
    // post, then waits until the task has run or was dropped (a stop drops what is queued). Not
    // from the worker itself.
    void postAndWait(std::function<void()> task);
    bool isWorkerThread() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_running = false;
    std::thread m_thread;
};

} // namespace chatwire
