// The plug-in loader's walk over the module host's descriptors ("pluginManager").

function loadPlugins(loader) {
    if (typeof pluginManager === "undefined" || !pluginManager) {
        console.warn("PluginLoader: no module host, no plug-in pages");
        return;
    }
    var plugins = pluginManager.getPluginList();
    for (var i = 0; i < plugins.length; ++i) {
        var plugin = plugins[i];
        if (plugin.enabled !== true)
            continue;
        var modules = plugin.modules || [];
        for (var j = 0; j < modules.length; ++j) {
            var module = modules[j];
            if (module.os_type !== loader.filter)
                continue;
            var record = { plugin_name: plugin.plugin_name, module: module };
            if (loader.delayLoad)
                recordLoaded(loader, record);
            else
                loadPage(loader, record);
        }
    }
}

function loadPage(loader, record) {
    var url = record.module.start_page;
    var component = Qt.createComponent(url, Component.Asynchronous);
    var done = false;
    var finish = function() {
        if (done || component.status === Component.Loading)
            return;
        done = true;
        if (component.status !== Component.Ready) {
            console.warn("PluginLoader: cannot load " + url + ": " + component.errorString());
            return;
        }
        var page = component.createObject(loader, loader.loadParam);
        if (!page) {
            console.warn("PluginLoader: cannot create " + url + ": " + component.errorString());
            return;
        }
        if (loader.target)
            loader.target.append(page);
        recordLoaded(loader, record);
    };
    if (component.status === Component.Loading)
        component.statusChanged.connect(finish);
    else
        finish();
}

function recordLoaded(loader, record) {
    var loaded = loader.loadedPlugins;
    loaded.push(record);
    loader.loadedPlugins = loaded;
    loader.plugLoaded(record);
}
