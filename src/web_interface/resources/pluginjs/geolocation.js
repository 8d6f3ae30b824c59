// navigator.geolocation through the host's "com.cordova.Geolocation". The plug-in list names it,
// but no host plug-in answers to it, so this object is never installed; it is carried for a host
// that offers one.
Cordova.addConstructor("com.cordova.Geolocation", function () {
    function PositionError(code, message) {
        this.code = code;
        this.message = message || "";
    }
    PositionError.PERMISSION_DENIED = 1;
    PositionError.POSITION_UNAVAILABLE = 2;
    PositionError.TIMEOUT = 3;

    var cached = null;
    var watches = {};
    var lastWatchId = 0;

    function settings(options) {
        options = options || {};
        return {
            enableHighAccuracy: options.enableHighAccuracy === true,
            timeout: typeof options.timeout === "number" ? options.timeout : -1,
            maximumAge: typeof options.maximumAge === "number" ? options.maximumAge : 0
        };
    }

    function getCurrentPosition(success, error, options) {
        var wanted = settings(options);
        var fail = typeof error === "function" ? error : function () {};
        if (typeof success !== "function")
            return;
        if (cached && new Date().getTime() - cached.timestamp <= wanted.maximumAge) {
            success(cached);
            return;
        }
        if (wanted.timeout === 0 || (wanted.timeout < 0 && options && options.timeout !== undefined)) {
            fail(new PositionError(PositionError.TIMEOUT, "timeout"));
            return;
        }
        var done = false;
        var timer = null;
        if (wanted.timeout > 0) {
            timer = setTimeout(function () {
                if (done)
                    return;
                done = true;
                fail(new PositionError(PositionError.TIMEOUT, "timeout"));
            }, wanted.timeout);
        }
        Cordova.exec(function (position) {
            if (done)
                return;
            done = true;
            if (timer)
                clearTimeout(timer);
            if (position && position.timestamp === undefined)
                position.timestamp = new Date().getTime();
            cached = position;
            success(position);
        }, function (failure) {
            if (done)
                return;
            done = true;
            if (timer)
                clearTimeout(timer);
            fail(failure);
        }, "com.cordova.Geolocation", "getCurrentPosition", [wanted]);
    }

    // Every 100 ms after each answer, until cleared.
    function watchPosition(success, error, options) {
        var id = ++lastWatchId;
        watches[id] = true;
        function again() {
            if (!watches[id])
                return;
            getCurrentPosition(function (position) {
                if (!watches[id])
                    return;
                success(position);
                setTimeout(again, 100);
            }, function (failure) {
                if (!watches[id])
                    return;
                if (typeof error === "function")
                    error(failure);
                setTimeout(again, 100);
            }, options);
        }
        again();
        return id;
    }

    window.PositionError = PositionError;
    navigator.geolocation = {
        getCurrentPosition: getCurrentPosition,
        watchPosition: watchPosition,
        clearWatch: function (id) { delete watches[id]; }
    };
});
