// Loaded last: every plug-in script has registered its constructor, so the host may enable them.
(function () {
    "use strict";
    // Only the title reaches this host.
    Cordova.post = function (url) { document.title = url; };
    document.title = "INIT.Cordova.Qt.OK";
})();
