#pragma once

#include <QMap>
#include <QString>

class CPlugin;

// The bridge's plug-ins by identifier ("com.cordova.WebSdk", ...), ordered by identifier. Plug-ins
// register themselves in their constructors, some during static initialisation, the rest on the
// main thread; the table has no lock for that reason: nothing registers from another thread.
class PluginRegistry
{
public:
    static PluginRegistry *getRegistry();

    // A second registration under one identifier replaces the first.
    void registerPlugin(const QString &id, CPlugin *plugin);
    CPlugin *getPlugin(const QString &id) const;

private:
    PluginRegistry() = default;

    QMap<QString, CPlugin *> m_plugins;
};
