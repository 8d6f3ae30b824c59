// window.device, and the older names of the bridge object that pages still use.
(function (global) {
    global.cordova = Cordova;
    global.PhoneGap = Cordova;
    global.plugins = Cordova;
    Cordova.addPlugin = Cordova.enablePlugin;
    Cordova.addConstructor("com.cordova.Device", function () {
        global.device = { name: "", cordova: "", platform: "", uuid: "", version: "" };
    });
})(window);
