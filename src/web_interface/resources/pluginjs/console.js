// window.console through the host's log, only where the host enables "com.cordova.Console".
Cordova.addConstructor("com.cordova.Console", function () {
    var pageConsole = window.console;
    function toHost(message) {
        Cordova.exec(null, null, "com.cordova.Console", "log", [String(message)]);
    }
    window.console = {
        log: toHost,
        info: toHost,
        warn: toHost,
        error: toHost,
        debug: function (message) { if (pageConsole) pageConsole.log(message); }
    };
});
