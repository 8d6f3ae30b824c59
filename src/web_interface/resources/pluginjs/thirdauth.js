// navigator.ThirdAuth: signing in through an outside platform's account.
Cordova.addConstructor("com.cordova.ThirdAuth", function () {
    console.log("ThirdAuth.addConstructor()");
    navigator.ThirdAuth = {
        Platform: { PPLAT_WEIXIN: "WEIXIN", PPLAT_SINA: "SINA", PPLAT_QQ: "QQ" },
        Command: { CMD_AUTH: "AUTH", CMD_GET_INFO: "INFO", CMD_REMOVE_AUTH: "REMOVE" },
        auth: Cordova.pageMethod("ThirdAuth.auth()", "com.cordova.ThirdAuth", "third_auth")
    };
    window.ThirdAuth = navigator.ThirdAuth;
});
