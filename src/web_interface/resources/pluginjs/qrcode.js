// navigator.qrcode: a QR code scanned by the host for the page.
Cordova.addConstructor("com.cordova.QrCode", function () {
    console.log("QrCode.addConstructor()");
    navigator.qrcode = {
        PictureSourceType: { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 },
        getCode: function (successCallback, errorCallback, options) {
            console.log("QrCode.getCode()");
            if (typeof successCallback !== "function")
                return false;
            if (typeof errorCallback !== "function")
                errorCallback = function () {};
            return Cordova.exec(successCallback, errorCallback, "com.cordova.QrCode", "getCode",
                                [options === undefined || options === null ? {} : options]);
        }
    };
});
