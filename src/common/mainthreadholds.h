#pragma once

#include "common/workerthread.h"

#include <QString>

#include <memory>

// Watches how long the main thread is held by one piece of work, for finding what makes the
// window freeze on a given machine. A thread of its own posts a probe to the main thread every
// few milliseconds and measures how long the probe waited to run; meanwhile it samples the main
// thread's state, so that a hold is told apart as time the thread ran, time it was blocked (asleep
// on a lock, another thread or a timer, or waiting for the disk) and time it waited for a
// processor. Each hold over kReportOverMs is logged and appended as one line to the file the
// environment variable FONEDESK_MAIN_THREAD_HOLDS names:
//   hold <ms on the clock> blocked <ms> ran <ms> from <ms since the epoch> syscall <number> queued <ms>
// (the system call the thread was most often blocked in, -1 when none was seen; the time the
// thread could have run but waited for a processor, from the scheduler's own count). Off unless the
// variable is set; Linux only (the thread's state is read from /proc).
class MainThreadHolds
{
public:
    static constexpr int kReportOverMs = 500;

    // Made on the main thread; null when the variable is not set.
    static std::unique_ptr<MainThreadHolds> fromEnvironment();

    explicit MainThreadHolds(const QString &reportFile);
    // Joins the watching thread.
    ~MainThreadHolds();

    MainThreadHolds(const MainThreadHolds &) = delete;
    MainThreadHolds &operator=(const MainThreadHolds &) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
    WorkerThread m_worker;
};
