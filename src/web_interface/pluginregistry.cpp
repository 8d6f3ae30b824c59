#include "pluginregistry.h"

PluginRegistry *PluginRegistry::getRegistry()
{
    // Function-local, so that plug-ins made by static initialisers of other files find it built.
    static PluginRegistry *registry = new PluginRegistry;
    return registry;
}

void PluginRegistry::registerPlugin(const QString &id, CPlugin *plugin)
{
    m_plugins.insert(id, plugin);
}

CPlugin *PluginRegistry::getPlugin(const QString &id) const
{
    return m_plugins.value(id, nullptr);
}
