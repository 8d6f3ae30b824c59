#include "serverstatus.h"

#include <QDebug>

const char *const ServerStatus::ServerStatusText[6] = {
    "STATE_NULL", "STATE_TRING", "STATE_READY", "STATE_IDLE", "STATE_DISCONNECT", "STATE_ERROR",
};

const char *ServerStatus::stateText(State state)
{
    const int index = static_cast<int>(state);
    return index >= 0 && index < 6 ? ServerStatusText[index] : "";
}

ServerStatus::ServerStatus(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    ServerManagerPrivate::registerServer(name, this);
}

ServerStatus::ServerStatus(QObject *parent)
    : QObject(parent)
{
}

ServerStatus::~ServerStatus() = default;

void ServerStatus::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void ServerStatus::setReason(const QString &reason)
{
    if (m_reason == reason)
        return;
    m_reason = reason;
    emit reasonChanged();
}

void ServerStatus::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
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
    m_servers.append(server);
    // A service that goes away anyway (a test, a plug-in unloaded) must not leave a dangling entry.
    connect(
        server, &QObject::destroyed, this,
        [this, server] {
            // Only the address is compared: the object is no longer a ServerStatus by now.
            if (m_servers.removeAll(server) > 0)
                emit serversChanged();
        },
        Qt::DirectConnection);
    // Services change state on their own threads; QML hears of it on the registry's thread.
    connect(server, &ServerStatus::stateChanged, this, &ServerManagerPrivate::serversChanged, Qt::QueuedConnection);
    emit serversChanged();
    return true;
}

bool ServerManagerPrivate::registerServer(const QString &, ServerStatus *server)
{
    return instance()->registerServer(server);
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
    for (ServerStatus *server : m_registry->getServers())
        map.insert(server->name(), QVariant::fromValue(server));
    return map;
}

bool ServerManager::allServerStoped() const
{
    for (ServerStatus *server : m_registry->getServers()) {
        const ServerStatus::State state = server->state();
        const bool running = state == ServerStatus::STATE_READY || state == ServerStatus::STATE_TRING;
        qDebug() << "ServerManager::allServerStoped:" << server->name() << (running ? "no," : "yes,")
                 << static_cast<int>(state) << ServerStatus::stateText(state);
        if (running)
            return false;
    }
    return true;
}

bool ServerManager::contains(const QString &name) const
{
    return getNamedServers().contains(name);
}

void ServerManager::stopAllServers()
{
    const QList<ServerStatus *> servers = m_registry->getServers();
    for (ServerStatus *server : servers)
        server->stop();
}
