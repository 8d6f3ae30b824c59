// navigator.notification: alert and confirm in the page, beep and vibrate through the host.
Cordova.addConstructor("com.cordova.Notification", function () {
    var Notification = {
        Callback: null,
        alert: function (message, alertCallback, title, buttonName) {
            window.alert(message);
            if (typeof alertCallback === "function")
                alertCallback();
        },
        // Calls back with 1 for OK and 2 for cancel. A host view that offers "qmlWrapper" answers
        // through Notification.Callback; otherwise the browser's own dialog asks.
        confirm: function (message, confirmCallback, title, buttonLabels) {
            Notification.Callback = typeof confirmCallback === "function" ? confirmCallback : null;
            if (window.qmlWrapper && typeof window.qmlWrapper.callConfirm === "function") {
                window.qmlWrapper.callConfirm(message);
                return;
            }
            var button = window.confirm(message) ? 1 : 2;
            if (Notification.Callback)
                Notification.Callback(button);
        },
        beep: function (times) {
            Cordova.exec(null, null, "com.cordova.Notification", "beep", [typeof times === "number" ? times : 1]);
        },
        vibrate: function (milliseconds) {
            Cordova.exec(null, null, "com.cordova.Notification", "vibrate",
                         [typeof milliseconds === "number" ? milliseconds : 0]);
        }
    };
    navigator.notification = Notification;
});
