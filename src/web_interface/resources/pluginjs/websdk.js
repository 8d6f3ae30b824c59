// navigator.websdk: the JSON command API for the page. Commands go as JSON text; the API's events
// come back through stateInfo to the handler given to bindSdk.
Cordova.addConstructor("com.cordova.WebSdk", function () {
    function orEmpty(fn) { return typeof fn === "function" ? fn : function () {}; }

    var WebSdk = {
        stateInfoToJSFunc: null,

        bindSdk: function (successCallback, errorCallback, eventHandle, options) {
            console.log("WebSdk.bindSdk...");
            WebSdk.stateInfoToJSFunc = orEmpty(eventHandle);
            return Cordova.exec(orEmpty(successCallback), orEmpty(errorCallback), "com.cordova.WebSdk", "bindSdk",
                                [options === undefined || options === null ? {} : options]);
        },

        call: function (successCallback, errorCallback, options) {
            console.log("WebSdk.call....");
            return Cordova.exec(orEmpty(successCallback), orEmpty(errorCallback), "com.cordova.WebSdk", "call",
                                [String(options)]);
        },

        stateInfo: function (jsonData) {
            if (typeof WebSdk.stateInfoToJSFunc !== "function")
                return;
            console.log("stateInfoToJSFunc:" + jsonData);
            WebSdk.stateInfoToJSFunc(JSON.parse(jsonData));
        },

        command: function (successCallback, errorCallback, command, data) {
            return WebSdk.call(successCallback, errorCallback, JSON.stringify({ command: command, data: data }));
        },

        // cmd: the connect command; uid: the user id; serverAddr: the desktop server's address;
        // lanOnly: true when both sides are on one local network.
        moduleRemoteDesktop: function (successCallback, errorCallback, cmd, uid, serverAddr, lanOnly) {
            return WebSdk.command(successCallback, errorCallback, "module_RemoteDesktop",
                                  { cmd: cmd, uid: uid, serverAddr: serverAddr, lanOnly: lanOnly });
        },

        // videoResolution: 22 for 1080p, 6 for 720p, 19 for 480p; videoMediatype: 0 video, 1 audio;
        // members: an array of members.
        conferenceCreate: function (successCallback, errorCallback, name, callNumber, videoResolution,
                                    videoMediatype, password, desc, orderType, launchWhenReady, members) {
            return WebSdk.command(successCallback, errorCallback, "conference_create", {
                name: name,
                call_number: callNumber,
                video_resolution: videoResolution,
                video_mediatype: videoMediatype,
                password: password,
                desc: desc,
                orderType: orderType,
                launch_when_ready: launchWhenReady,
                members: members
            });
        },

        launchWhenReady: function (successCallback, errorCallback, id) {
            return WebSdk.command(successCallback, errorCallback, "conference_launch", { conf_id: id });
        },

        register: function (successCallback, errorCallback, sipaddr, port, userid, pwd, domain, sipAppAddr,
                            messageAddr, extraHeads, conferenceAddr) {
            return WebSdk.command(successCallback, errorCallback, "register", {
                sipaddr: sipaddr, port: port, userid: userid, pwd: pwd, domain: domain, sipAppAddr: sipAppAddr,
                messageAddr: messageAddr, extraHeads: extraHeads, conference_addr: conferenceAddr
            });
        },

        login: function (successCallback, errorCallback, userid, pwd, domain, renderId, renderName, isSip) {
            return WebSdk.command(successCallback, errorCallback, "login", {
                userid: userid, pwd: pwd, domain: domain, renderId: renderId, renderName: renderName, isSip: isSip
            });
        },

        makecall: function (successCallback, errorCallback, num, isvoice) {
            return WebSdk.command(successCallback, errorCallback, "makecall", {
                num: num,
                oper: 5,
                extraHeads: "X-A:7989;X-T:" + (Cordova.settings.webSdkCallToken || ""),
                voice: isvoice
            });
        }
    };
    navigator.websdk = WebSdk;
});
