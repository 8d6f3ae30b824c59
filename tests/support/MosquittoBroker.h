#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <thread>

// A real mosquitto broker for one test, listening on 127.0.0.1 only, on a free port that stays
// the same across stop()/restart() so that reconnect tests see "the same server" come back.
//
// The broker is a child process stopped by its pid (SIGTERM, then SIGKILL) in stop() and in the
// destructor; it also gets SIGTERM if the test process dies, so a crashed test leaves no broker
// behind (create the fixture on a thread that outlives it, normally the main thread).
// Its log goes to stderr, which is captured line by line and printed when start-up fails.
//
// Typical use:
//     MosquittoBroker::Options options;
//     options.logSubscriptions = true;
//     MosquittoBroker broker(options);
//     QVERIFY(broker.start());
//     client.connectToHost(broker.host(), broker.port());
//     QVERIFY(broker.waitForLog("my/topic", 5000));        // the client subscribed
//     QVERIFY(broker.restart());                            // same port, clients must reconnect
class MosquittoBroker
{
public:
    struct Options
    {
        // Keeps retained messages and persistent sessions across stop()/restart().
        bool persistence = false;
        // Anonymous clients are refused (CONNACK "not authorised"); connect with user()/password().
        bool requirePassword = false;
        // Adds subscribe/unsubscribe lines to the log ("<client id> <qos> <topic>" and
        // "<client id> <topic>"), so tests can see what a client subscribed.
        bool logSubscriptions = false;
        // Further mosquitto.conf lines, written after the generated ones.
        QStringList extraConfig;
    };

    MosquittoBroker();
    explicit MosquittoBroker(Options options);
    ~MosquittoBroker();

    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts the broker and returns once it accepts TCP connections (bounded; false with a
    // logged reason and the broker's own log when it does not come up). The first start picks
    // the port; later starts reuse it.
    bool start();
    // Stops the broker (no-op when not running). Connected clients see the connection drop.
    void stop();
    // stop() + start() on the same port.
    bool restart();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    // Credentials accepted when requirePassword is set (generated per broker).
    QString user() const { return m_user; }
    QString password() const { return m_password; }

    // Every log line since construction (or clearLog()), across restarts, without timestamps.
    QStringList logLines() const;
    void clearLog();
    // Waits, while running the event loop so that clients in this thread make progress, until a
    // log line contains needle. The lines are kept, so a line logged before the call counts too:
    // clearLog() first to wait for a new one.
    bool waitForLog(const QString &needle, int timeoutMs = 5000);

private:
    bool prepareFolder();
    bool writeConfig();
    bool launch();
    bool waitUntilListening(int timeoutMs);
    bool reapIfExited();
    void readLog(int fd);
    void appendLogLine(const QString &line);
    QString logTail() const;

    Options m_options;
    QString m_folder;
    QString m_configFile;
    quint16 m_port = 0;
    qint64 m_pid = 0;
    QString m_user;
    QString m_password;

    mutable std::mutex m_logMutex;
    QStringList m_log;
    QByteArray m_partialLine;
    std::thread m_logReader;
};
