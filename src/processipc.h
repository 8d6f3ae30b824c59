#pragma once

#include <QString>

class QSystemSemaphore;

// The port report: one compact JSON line on standard output and in "server_data.json" in the data location,
// read and written by every process of the program under one named system semaphore.
class ProcessIpc
{
public:
    ProcessIpc() = default;

    // Writes and prints a new report for this process's web server.
    void portReport(int port, bool success);
    // In a second start: re-issues the running instance's report with this process's parent id.
    static void portReport();
    // "ppid" of the stored report; -1 when there is no readable report.
    static int getParentPid();
    // The text in UTF-8 on standard output, with an end of line, flushed at once.
    static void out(const QString &text);

    static QString reportFilePath();

    // Holds the named semaphore for its lifetime.
    class IPCLocker
    {
    public:
        IPCLocker();
        ~IPCLocker();
        IPCLocker(const IPCLocker &) = delete;
        IPCLocker &operator=(const IPCLocker &) = delete;

    private:
        QSystemSemaphore *m_semaphore;
    };
};

// True when another process with this command name exists on the machine (names of 15 characters at most).
bool proecssIsRunning(const QString &name);
