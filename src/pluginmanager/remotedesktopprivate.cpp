/*
 * Receives the two modules' reports from the module host, checks them and turns them into one Qt
 * signal carrying the module name and the JSON object. The constructor registers the same handler
 * under both names, so listeners tell the modules apart by the name alone.
 */
#include "pluginmanager/remotedesktopprivate.h"

#include "pluginmanager/pluginmanager.h"

#include <QDebug>


RemoteDesktopPrivate *RemoteDesktopPrivate::instance()
{
    // The facade's commands may come from other threads than the pages' objects; one made, once.
    static RemoteDesktopPrivate *const made = new RemoteDesktopPrivate;
    return made;
}

RemoteDesktopPrivate::RemoteDesktopPrivate()
    : m_projectorName(QStringLiteral("RemoteDesktop"))
    , m_viewerName(QStringLiteral("RdRender"))
{
    const auto handler = [this](const char *name, void *in, unsigned long inLen, void *out, unsigned long *outLen) {
        moudeRequstIn(name, in, inLen, out, outLen);
    };
    PluginManager *host = PluginManager::instance();
    if (host->registerModReqHandles(m_projectorName, handler) < 0 || host->registerModReqHandles(m_viewerName, handler) < 0)
        qWarning() << "RemoteDesktopPrivate: the module host has no room for the report handlers";
}

void RemoteDesktopPrivate::moudeRequstIn(const char *name, void *in, unsigned long inLen, void *, unsigned long *)
{
    if (!in || inLen == 0 || !name)
        return;
    const QString modName = QString::fromLatin1(name);
    if (modName != m_viewerName && modName != m_projectorName)
        return;
    // The signal takes the object by value, so queued receivers keep a copy after the module's
    // buffer is gone.
    emit remoteDesktopStaus(modName, *static_cast<const QJsonObject *>(in));
}
