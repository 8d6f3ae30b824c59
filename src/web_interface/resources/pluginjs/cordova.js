// The page's side of the web-page bridge: the object Cordova, which calls the host's plug-ins by
// posting messages in the page title and receives their answers through Cordova.callback.
(function (global) {
    "use strict";
    if (global.Cordova && global.Cordova.__bridgeReady === true)
        return;

    var eventNames = ["deviceready", "resume", "pause", "online", "offline", "backbutton", "batterycritical",
                      "batterylow", "batterystatus", "menubutton", "searchbutton", "startcallbutton",
                      "endcallbutton", "volumedownbutton", "volumeupbutton"];

    var Cordova = {
        __bridgeReady: true,
        plugins: {},
        constructors: {},
        callbacks: [],
        settings: {},
        events: {}
    };
    eventNames.forEach(function (name) { Cordova.events[name] = []; });

    // Sends one message to the host; cordova.qt5.js sets the transport.
    Cordova.post = function (url) { document.title = url; };

    Cordova.exec = function (successCallback, errorCallback, pluginName, functionName, parameters) {
        if (Cordova.plugins[pluginName] !== true)
            return false;
        var successId = Cordova.callbacks.length;
        Cordova.callbacks[successId] = successCallback;
        Cordova.callbacks[successId + 1] = errorCallback;
        var params = [successId, successId + 1].concat(Array.isArray(parameters) ? parameters : []);
        var message = JSON.stringify({
            messageType: "callPluginFunction",
            plugin: pluginName,
            func: functionName,
            params: params
        });
        Cordova.post("kvrd://" + encodeURIComponent(message));
        return true;
    };

    // Answers retire both ids of their pair; other pending pairs keep their places.
    Cordova.callback = function (id) {
        if (typeof id !== "number" || id < 0 || Math.floor(id) !== id || id >= Cordova.callbacks.length)
            return;
        var fn = Cordova.callbacks[id];
        var pair = id - (id % 2);
        Cordova.callbacks[pair] = undefined;
        if (pair + 1 < Cordova.callbacks.length)
            Cordova.callbacks[pair + 1] = undefined;
        if (typeof fn === "function")
            fn.apply(null, Array.prototype.slice.call(arguments, 1));
    };

    // A page object's method that asks the host's operation func of plugin with the page's options:
    // nothing happens without a success function; a missing error function becomes an empty one.
    Cordova.pageMethod = function (logName, plugin, func) {
        return function (successCallback, errorCallback, options) {
            console.log(logName);
            if (typeof successCallback !== "function")
                return false;
            if (typeof errorCallback !== "function")
                errorCallback = function () {};
            return Cordova.exec(successCallback, errorCallback, plugin, func,
                                [options === undefined || options === null ? {} : options]);
        };
    };

    Cordova.addConstructor = function (name, constructor) {
        Cordova.constructors[name] = constructor;
        if (Cordova.plugins[name] === true)
            runConstructor(name);
    };

    function runConstructor(name) {
        var constructor = Cordova.constructors[name];
        if (typeof constructor !== "function")
            return;
        try {
            constructor();
        } catch (e) {
            console.log("Cordova: constructor of " + name + " failed: " + e);
        }
    }

    Cordova.enablePlugin = function (name) {
        Cordova.plugins[name] = true;
        runConstructor(name);
    };

    // Events of the bridge: the handlers of the page, in order (capture listeners first).
    function fire(name, detail) {
        var event = { type: name };
        if (detail) {
            for (var key in detail)
                event[key] = detail[key];
        }
        Cordova.events[name].slice().forEach(function (listener) {
            try {
                if (typeof listener === "function")
                    listener.call(document, event);
                else if (listener && typeof listener.handleEvent === "function")
                    listener.handleEvent(event);
            } catch (e) {
                console.log("Cordova: listener of " + name + " failed: " + e);
            }
        });
    }
    Cordova.fireEvent = fire;

    var documentAdd = document.addEventListener;
    var documentRemove = document.removeEventListener;
    var documentDispatch = document.dispatchEvent;
    document.addEventListener = function (name, listener, capture) {
        if (!Cordova.events.hasOwnProperty(name))
            return documentAdd.apply(document, arguments);
        if (capture === true)
            Cordova.events[name].unshift(listener);
        else
            Cordova.events[name].push(listener);
    };
    document.removeEventListener = function (name, listener) {
        if (!Cordova.events.hasOwnProperty(name))
            return documentRemove.apply(document, arguments);
        var index = Cordova.events[name].indexOf(listener);
        if (index >= 0)
            Cordova.events[name].splice(index, 1);
    };
    document.dispatchEvent = function (event) {
        if (!event || !Cordova.events.hasOwnProperty(event.type))
            return documentDispatch.apply(document, arguments);
        fire(event.type);
        return true;
    };

    Cordova.deviceready = function () { fire("deviceready"); };
    Cordova.resumeOccured = function () { fire("resume"); };
    Cordova.pauseOccured = function () { fire("pause"); };
    Cordova.onlineOccured = function () { fire("online"); };
    Cordova.offlineOccured = function () { fire("offline"); };
    Cordova.menuKeyPressed = function () { fire("menubutton"); };
    Cordova.backKeyPressed = function () { fire("backbutton"); };
    Cordova.searchKeyPressed = function () { fire("searchbutton"); };
    Cordova.callKeyPressed = function () { fire("startcallbutton"); };
    Cordova.hangupKeyPressed = function () { fire("endcallbutton"); };
    Cordova.volumeUpKeyPressed = function () { fire("volumeupbutton"); };
    Cordova.volumeDownKeyPressed = function () { fire("volumedownbutton"); };
    Cordova.batteryStatusChanged = function (level, isPlugged, forceStatus) {
        if (!forceStatus) {
            if (level < 3)
                fire("batterycritical", { level: level, isPlugged: isPlugged });
            else if (level < 40)
                fire("batterylow", { level: level, isPlugged: isPlugged });
        }
        fire("batterystatus", { level: level, isPlugged: isPlugged });
    };

    global.Cordova = Cordova;
})(window);
