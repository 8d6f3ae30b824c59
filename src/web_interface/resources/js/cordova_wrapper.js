// The view's side of the web-page bridge: the plug-in objects the handshake announced, and the
// dispatch of the page's messages to them. Imported by each bridge-enabled view, which gets its
// own copy of this state.

var plugins = {};

function addPlugin(pluginName, pluginObject) {
    plugins[pluginName] = pluginObject;
}

// message: the JSON text of a "kvrd://" title. Anything but a call message naming a recorded
// plug-in and one of its functions is dropped.
function messageHandler(view, message) {
    var parsed;
    try {
        parsed = JSON.parse(message);
    } catch (e) {
        console.warn("cordova_wrapper: bridge message is not JSON, dropped");
        return false;
    }
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed))
        return false;
    if (parsed.messageType !== "callPluginFunction" || typeof parsed.plugin !== "string"
            || typeof parsed.func !== "string")
        return false;
    var params = Array.isArray(parsed.params) ? parsed.params : [];
    return execMethod(view, parsed.plugin, parsed.func, params);
}

function execMethod(view, pluginName, functionName, params) {
    var plugin = plugins.hasOwnProperty(pluginName) ? plugins[pluginName] : undefined;
    if (!plugin || typeof plugin[functionName] !== "function") {
        console.log("pluginName:" + pluginName + "." + functionName + "() not found");
        return false;
    }
    cordova.setCallingView(view);
    try {
        plugin[functionName].apply(plugin, params);
    } catch (e) {
        console.warn("cordova_wrapper: " + pluginName + "." + functionName + "() refused its arguments: " + e);
        return false;
    } finally {
        cordova.setCallingView(null);
    }
    return true;
}
