/*
 * Keeps a process-wide list of server objects and relays their changes to the managers that QML
 * reads. A ServerStatus constructed with a name enters the list at once and leaves it in its
 * destructor. A state change goes on as the registry's serversChanged, which ServerManager turns
 * into its two notifications through queued connections. The registry lock may be held while an
 * object's own lock is taken, as the forEachServer callbacks do; the opposite order could
 * deadlock.
 */
#include "serverstatus.h"

#include <QDebug>

const char *const ServerStatus::ServerStatusText[6] = {
    "STATE_NULL", "STATE_TRING", "STATE_READY", "STATE_IDLE", "STATE_DISCONNECT", "STATE_ERROR",
};

// The range check covers a value cast from an int: -1 or 6 gives an empty string.
const char *ServerStatus::stateText(State state)
{
    const int index = static_cast<int>(state);
    return index >= 0 && index < 6 ? ServerStatusText[index] : "";
}

ServerStatus::ServerStatus(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    // m_name is already set here, since another thread can ask for the name as soon as the object
    // is listed.
    ServerManagerPrivate::registerServer(name, this);
}

ServerStatus::ServerStatus(QObject *parent)
    : QObject(parent)
{
}

ServerStatus::~ServerStatus()
{
    // Before the fields go, so that a reader walking the registry never meets a half-destroyed server.
    ServerManagerPrivate::instance()->unregisterServer(this);
}

QString ServerStatus::name() const
{
    QMutexLocker locker(&m_lock);
    return m_name;
}

QString ServerStatus::reason() const
{
    QMutexLocker locker(&m_lock);
    return m_reason;
}

ServerStatus::State ServerStatus::state() const
{
    QMutexLocker locker(&m_lock);
    return m_state;
}

// Compares and assigns under one lock, which is released on return, before the caller emits.
// m_lock is not recursive, so a directly connected slot calling name() or state() would deadlock
// under it.
template<typename T> bool ServerStatus::store(T &field, const T &value)
{
    QMutexLocker locker(&m_lock);
    if (field == value)
        return false;
    field = value;
    return true;
}

void ServerStatus::setName(const QString &name)
{
    if (store(m_name, name))
        emit nameChanged();
}

void ServerStatus::setReason(const QString &reason)
{
    if (store(m_reason, reason))
        emit reasonChanged();
}

void ServerStatus::setState(State state)
{
    if (store(m_state, state))
        emit stateChanged();
}

void ServerStatus::setStatus(State state, const QString &reason)
{
    setState(state);
    setReason(reason);
}

void ServerStatus::start() { }

void ServerStatus::stop() { }

ServerManagerPrivate *ServerManagerPrivate::instance()
{
    static ServerManagerPrivate *registry = nullptr;
    if (!registry)
        registry = new ServerManagerPrivate;
    return registry;
}

bool ServerManagerPrivate::registerServer(ServerStatus *server)
{
    {
        QMutexLocker locker(&m_lock);
        m_servers.append(server);
    }
    // Services change state on their own threads; QML hears of it on the registry's thread.
    connect(server, &ServerStatus::stateChanged, this, &ServerManagerPrivate::serversChanged, Qt::QueuedConnection);
    // Emitted after the block above has released m_lock, because a directly connected slot may
    // call getServers().
    emit serversChanged();
    return true;
}

bool ServerManagerPrivate::registerServer(const QString &, ServerStatus *server)
{
    return instance()->registerServer(server);
}

void ServerManagerPrivate::unregisterServer(ServerStatus *server)
{
    // A service that goes away anyway (a test, a plug-in unloaded) must not leave a dangling entry.
    int removed = 0;
    {
        QMutexLocker locker(&m_lock);
        removed = m_servers.removeAll(server);
    }
    // Zero for an object that was never registered; its destruction then sends no signal.
    if (removed > 0)
        emit serversChanged();
}

QList<ServerStatus *> ServerManagerPrivate::getServers() const
{
    // A list of its own: a shared copy would be detached on the caller's thread, outside the lock,
    // while a service thread may change the registry's list in place once the sharing ends.
    QMutexLocker locker(&m_lock);
    return QList<ServerStatus *>(m_servers.cbegin(), m_servers.cend());
}

// fn must not call getServers, registerServer or unregisterServer: they take the same
// non-recursive lock.
void ServerManagerPrivate::forEachServer(const std::function<void(ServerStatus *)> &fn) const
{
    QMutexLocker locker(&m_lock);
    for (ServerStatus *server : m_servers)
        fn(server);
}

ServerManager::ServerManager(QObject *parent)
    : QObject(parent)
    , m_registry(ServerManagerPrivate::instance())
{
    connect(m_registry, &ServerManagerPrivate::serversChanged, this, &ServerManager::serversChanged,
            Qt::QueuedConnection);
    connect(m_registry, &ServerManagerPrivate::serversChanged, this, &ServerManager::allServerStopedChanged,
            Qt::QueuedConnection);
}

QVariantList ServerManager::getServers() const
{
    QVariantList list;
    for (ServerStatus *server : m_registry->getServers())
        list.append(QVariant::fromValue(server));
    return list;
}

QVariantMap ServerManager::getNamedServers() const
{
    QVariantMap map;
    // Of two servers with one name, the later registered replaces the earlier.
    m_registry->forEachServer([&map](ServerStatus *server) { map.insert(server->name(), QVariant::fromValue(server)); });
    return map;
}

// An empty registry counts as stopped. Only READY and TRING count as running: for IDLE, TRING,
// ERROR the second server makes the result false, and the early return keeps the third from
// turning it back to true.
bool ServerManager::allServerStoped() const
{
    bool stopped = true;
    m_registry->forEachServer([&stopped](ServerStatus *server) {
        if (!stopped)
            return;
        const ServerStatus::State state = server->state();
        const bool running = state == ServerStatus::STATE_READY || state == ServerStatus::STATE_TRING;
        qDebug() << "ServerManager::allServerStoped:" << server->name() << (running ? "no," : "yes,")
                 << static_cast<int>(state) << ServerStatus::stateText(state);
        stopped = !running;
    });
    return stopped;
}

bool ServerManager::contains(const QString &name) const
{
    return getNamedServers().contains(name);
}

void ServerManager::stopAllServers()
{
    // Works on a copy of the list, so an override of stop() that reaches the registry does not
    // block on m_lock.
    const QList<ServerStatus *> servers = m_registry->getServers();
    for (ServerStatus *server : servers)
        server->stop();
}
