.pragma library

// Cameras as the user knows them. The SIP library names each "<driver>: <card>", and a picture
// it streams when there is no camera "StaticImage: Static picture".

function cameraName(name) {
    var text = String(name)
    if (text.indexOf("StaticImage") === 0)
        return qsTr("静态图片（不使用摄像头）")
    var colon = text.indexOf(": ")
    return colon > 0 ? text.substring(colon + 2) : text
}

// The names of a device list's cameras ({deviceId, name} or plain names).
function cameraNames(cameras) {
    var names = []
    for (var i = 0; cameras && i < cameras.length; ++i)
        names.push(cameraName(cameras[i].name !== undefined ? cameras[i].name : cameras[i]))
    return names
}

// The camera with that id; -1 is the library's own choice, its first camera.
function cameraInUse(cameras, id) {
    for (var i = 0; cameras && i < cameras.length; ++i)
        if (cameras[i].deviceId === id)
            return cameraName(cameras[i].name)
    if (cameras && cameras.length > 0)
        return qsTr("默认：%1").arg(cameraName(cameras[0].name !== undefined ? cameras[0].name : cameras[0]))
    return qsTr("没有摄像头")
}
