#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <thread>

// A real server program run by one test: its own private temporary folder (kept across
// restarts, removed with the fixture), a free port on 127.0.0.1 that stays the same across
// stop()/restart(), and the program as a child process that is stopped by its pid (SIGTERM,
// then SIGKILL). The child gets SIGTERM if the thread that started it ends, so a crashed test
// leaves no server behind: create fixtures on a thread that outlives them, normally the main
// thread. Its stdout and stderr are captured line by line; their tail is printed when the
// server does not start, and when it is stopped during a test function that has failed.
//
// A fixture derives from it, writes its configuration for port() into folder() and names the
// program and its arguments; the program runs with folder() as its working directory.
class ServerProcess
{
public:
    virtual ~ServerProcess();

    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server and returns once it serves (bounded; false with a logged reason and the
    // tail of its log when it does not come up). The first start picks the port; later starts
    // reuse it, so that clients see "the same server" come back.
    bool start();
    // Stops the server (no-op when not running). Connected clients see the connection drop;
    // the folder, and so whatever the server keeps on disk, stays for the next start().
    void stop();
    // Ends the server at once with SIGKILL, as a crash would: it saves nothing on the way out.
    void kill();
    // stop() + start() on the same port.
    bool restart();
    bool isRunning() const { return m_pid > 0; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    QString folder() const { return m_folder; }

    // Every log line since construction (or clearLog()), across restarts.
    QStringList logLines() const;
    void clearLog();
    // Waits, while running the event loop so that clients in this thread make progress, until a
    // log line contains needle. The lines are kept, so a line logged before the call counts too:
    // clearLog() first to wait for a new one.
    bool waitForLog(const QString &needle, int timeoutMs = 5000);
    // The last lines of the log, ready to print.
    QString logTail(int lines = 40) const;

protected:
    enum class Transport {
        Tcp,
        // The port is free for both, as a SIP server listens on both.
        TcpAndUdp,
    };

    // name: the fixture's name in messages and in its folder's name.
    explicit ServerProcess(const QString &name, Transport transport = Transport::Tcp);

    // Once, in the fresh folder, before the first start (password files, data folders).
    virtual bool prepareFolder() { return true; }
    // Before every launch, with port() set.
    virtual bool writeConfig() = 0;
    virtual QString program() const = 0;
    virtual QStringList arguments() const = 0;
    // Whether the started server serves; by default, whether its port accepts TCP connections.
    virtual bool isReady() const;

    QString filePath(const QString &name) const;
    // Writes a file into the folder; false with a logged reason.
    bool writeFile(const QString &name, const QByteArray &content) const;
    const QString &name() const { return m_name; }

private:
    QString tag() const { return m_name + QLatin1Char(':'); }
    bool createFolder();
    bool launch();
    bool waitUntilReady(int timeoutMs);
    bool reapIfExited();
    void terminate();
    void readLog(int fd);
    void appendLogLine(const QString &line);

    const QString m_name;
    const Transport m_transport;
    QString m_folder;
    quint16 m_port = 0;
    qint64 m_pid = 0;

    mutable std::mutex m_logMutex;
    QStringList m_log;
    std::thread m_logReader;
};
