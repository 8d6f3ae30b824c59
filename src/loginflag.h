#pragma once

#include <QObject>

#include <atomic>

// The run-state file "appEndStatus.ini": whether the previous run ended properly, and which of the five log
// run folders this run writes to (chosen once per process, by the first construction).
class LoginFlag : public QObject
{
    Q_OBJECT

public:
    LoginFlag();

    // The shared object, created on first use; it is never replaced, as other threads hold it.
    static LoginFlag *instance();
    // Starts a new session on the shared object: its one-shot flag is set again; the log number stays.
    static void reinstantiate();

    static int getLogNumber();
    static int getLastLogNumber();

    void setAppOn(bool checkLast);
    void setAppOff();
    Q_INVOKABLE bool isLastEndProperly();

    // Set while the IM adapter has not yet handled a room-list refresh in this session. The adapter
    // reads and clears it on its own thread (exchange(false), so that exactly one refresh wins) while
    // a sign-in sets it on the main thread.
    std::atomic<bool> roomRefreshPending {true};

private:
    static void logStatus(const char *prefix);
};
