// navigator.camera: a picture chosen by the user, answered with the path of the saved copy.
Cordova.addConstructor("com.cordova.Camera", function () {
    navigator.camera = {
        DestinationType: { DATA_URL: 0, FILE_URI: 1 },
        PictureSourceType: { PHOTOLIBRARY: 0, CAMERA: 1, SAVEDPHOTOALBUM: 2 },
        EncodingType: { JPEG: 0, PNG: 1 },
        MediaType: { PICTURE: 0, VIDEO: 1, ALLMEDIA: 2 },
        getPicture: Cordova.pageMethod("Camera.getPicture()", "com.cordova.Camera", "getPicture")
    };
});
