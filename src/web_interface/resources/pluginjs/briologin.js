// navigator.BrioLogin: a web login that a platform service completes.
Cordova.addConstructor("com.cordova.BrioLogin", function () {
    console.log("BrioLogin.addConstructor()");
    navigator.BrioLogin = {
        PictureSourceType: { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 },
        login: Cordova.pageMethod("BrioLogin.login()", "com.cordova.BrioLogin", "brio_login"),
        https_login: Cordova.pageMethod("BrioLogin.https_login()", "com.cordova.BrioLogin", "https_login"),
        https_trans: Cordova.pageMethod("BrioLogin.https_trans()", "com.cordova.BrioLogin", "https_trans")
    };
});
