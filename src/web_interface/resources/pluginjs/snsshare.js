// navigator.SnsShare: sharing to social platforms.
Cordova.addConstructor("com.cordova.SnsShare", function () {
    console.log("SnsShare.addConstructor()");
    navigator.SnsShare = {
        Platform: {
            PPLAT_WEIXIN: "WEIXIN", PPLAT_WEIXIN_CIRCLE: "WEIXIN_CIRCLE", PPLAT_WEIXIN_FAVORITE: "WEIXIN_FAVORITE",
            PPLAT_SINA: "SINA", PPLAT_QQ: "QQ"
        },
        share: Cordova.pageMethod("SnsShare.share()", "com.cordova.SnsShare", "sns_share")
    };
    window.SnsShare = navigator.SnsShare;
});
