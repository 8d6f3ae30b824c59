#pragma once

#include <QString>

// The program keeps one instance per user, so tests that start it must not overlap, also across test
// runs of different build trees: this holds a machine-wide file lock for its lifetime. The tests that
// use the program's web port take the same lock around their whole run (fd_add_qtest PORT_8060).
class ProgramInstanceLock
{
public:
    ProgramInstanceLock();
    ~ProgramInstanceLock();

    ProgramInstanceLock(const ProgramInstanceLock &) = delete;
    ProgramInstanceLock &operator=(const ProgramInstanceLock &) = delete;

    // Waits, at most timeoutMsecs, until no process with this command name runs; false on timeout.
    static bool waitUntilNoneRunning(const QString &name, int timeoutMsecs);
    static bool isRunning(const QString &name);

private:
    int m_fd = -1;
};
