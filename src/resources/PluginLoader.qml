import QtQuick 2.15
import "pluginmanager.js" as Plugins

// Loads the start pages of the enabled plug-ins for one kind of device ("PC" or "MOBILE") into the
// target model, one page per matching entry, with loadParam ({width, height, leftRectWidth}) as
// their initial properties. With delayLoad it only records and signals which pages there are.
Item {
    id: loader

    property string filter: "PC"
    // An ObjectModel, or anything with append(object).
    property var target: null
    property var loadParam: ({})
    property bool delayLoad: false
    // {plugin_name, module} of every entry loaded (or recorded) so far.
    property var loadedPlugins: []

    signal plugLoaded(var plugin)

    Component.onCompleted: Plugins.loadPlugins(loader)
}
