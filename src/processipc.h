#pragma once

#include <QList>
#include <QString>

// The port report: one compact JSON line on standard output and in "server_data.json" in the data location,
// read and written by every process of the program under one advisory lock of a file beside it.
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
    // Beside the report, in the user's own data location: another user's instance neither waits
    // for nor holds it.
    static QString lockFilePath();

    // Holds the report's lock for its lifetime. The kernel lets go of it when its holder dies, so
    // a killed process never leaves it taken; a holder that lives on but does not let go is waited
    // for no longer than waitMsecs, and the report is then read and written without the lock.
    class IPCLocker
    {
    public:
        static constexpr int kDefaultWaitMsecs = 5000;

        explicit IPCLocker(int waitMsecs = kDefaultWaitMsecs);
        ~IPCLocker();
        IPCLocker(const IPCLocker &) = delete;
        IPCLocker &operator=(const IPCLocker &) = delete;

        bool locked() const { return m_locked; }

    private:
        int m_fd = -1;
        bool m_locked = false;
    };
};

// One entry of /proc as the single-instance check reads it.
struct RunningProcess
{
    qint64 pid = 0;
    qint64 parentPid = 0;
    uint realUid = 0;
    QString commandName; // cut to 15 characters by the kernel
    // Target of /proc/<pid>/exe, without the kernel's " (deleted)" mark; empty where it cannot be
    // read (processes of other users).
    QString executable;
};

// The processes of the machine, read from /proc.
QList<RunningProcess> listRunningProcesses();

// True when another process of the caller's real user, with this command name (15 characters at
// most), runs this program's own binary. Processes of other users, and other programs that
// happen to carry the name, do not count.
bool proecssIsRunning(const QString &name);
// The same rule over the given list.
bool proecssIsRunning(const QString &name, const QList<RunningProcess> &processes);
