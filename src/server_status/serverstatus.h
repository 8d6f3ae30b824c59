#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// Base of every long-lived server connection (SIP, IM, meetings): a name, a state and the reason
// of the last change, visible to QML. A named object registers itself in the process-wide registry.
// Services set their status on their own threads while QML reads it on the main thread, so the
// fields are read and written under a lock; the change signals are emitted outside it.
class ServerStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY reasonChanged)
    Q_PROPERTY(State state READ state WRITE setState NOTIFY stateChanged)

public:
    enum State {
        STATE_NULL = 0,
        STATE_TRING = 1,
        STATE_READY = 2,
        STATE_IDLE = 3,
        STATE_DISCONNECT = 4,
        STATE_ERROR = 5,
    };
    Q_ENUM(State)

    ServerStatus(const QString &name, QObject *parent);
    explicit ServerStatus(QObject *parent = nullptr);
    ~ServerStatus() override;

    QString name() const;
    QString reason() const;
    State state() const;
    State getStatus() const { return state(); }

    void setName(const QString &name);
    void setReason(const QString &reason);
    void setState(State state);
    void setStatus(State state, const QString &reason);

    // The derived services start and shut down their connection here.
    virtual void start();
    virtual void stop();

    // Names of the states for log lines, indexed by the state value.
    static const char *const ServerStatusText[6];
    static const char *stateText(State state);

signals:
    void nameChanged();
    void reasonChanged();
    void stateChanged();
    void allServerStopedChanged();

private:
    // Stores value in field under the lock; true when it changed.
    template<typename T> bool store(T &field, const T &value);

    mutable QMutex m_lock;
    State m_state = STATE_NULL;
    QString m_reason;
    QString m_name;
};

// The process-wide list of named servers. The services live as long as the process; one that goes
// anyway leaves the list. Services register on their own threads, so the list is guarded.
class ServerManagerPrivate : public QObject
{
    Q_OBJECT

public:
    static ServerManagerPrivate *instance();

    bool registerServer(ServerStatus *server);
    static bool registerServer(const QString &name, ServerStatus *server);
    void unregisterServer(ServerStatus *server);
    QList<ServerStatus *> getServers() const;
    // Calls fn for each server in registration order, with the list locked, so that no server can
    // leave it meanwhile.
    void forEachServer(const std::function<void(ServerStatus *)> &fn) const;

signals:
    void serversChanged();

private:
    ServerManagerPrivate() = default;

    mutable QMutex m_lock;
    QList<ServerStatus *> m_servers;
};

// The registry as QML sees it; log-in pages wait on allServerStoped after a log-out.
class ServerManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList servers READ getServers NOTIFY serversChanged)
    Q_PROPERTY(QVariantMap mamedServers READ getNamedServers NOTIFY serversChanged)
    Q_PROPERTY(bool allServerStoped READ allServerStoped NOTIFY allServerStopedChanged)

public:
    explicit ServerManager(QObject *parent = nullptr);

    QVariantList getServers() const;
    QVariantMap getNamedServers() const;
    bool allServerStoped() const;
    bool contains(const QString &name) const;

    Q_INVOKABLE void stopAllServers();

signals:
    void serversChanged();
    void allServerStopedChanged();

private:
    ServerManagerPrivate *m_registry;
};
