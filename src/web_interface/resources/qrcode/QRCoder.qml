import QtQuick 2.15
import QtQuick.Controls 2.15
import QtMultimedia 5.15
import com.korvane.softphone 1.0

// The scanner a page's QR-code request shows in place of the main web view: the camera's picture
// with the decoder behind it. The first code read ends it; cancelling answers an empty text.
Rectangle {
    id: scanner
    objectName: "QML_QRcoder"
    anchors.fill: parent
    color: "black"

    signal scanedTextOK(string text)

    property bool done: false

    function finish(text) {
        if (done)
            return
        done = true
        camera.stop()
        scanedTextOK(text)
    }

    Camera {
        id: camera
        captureMode: Camera.CaptureViewfinder
    }

    VideoOutput {
        id: viewfinder
        anchors.fill: parent
        source: camera
        fillMode: VideoOutput.PreserveAspectCrop
        autoOrientation: true
    }

    ImageCameraHandler {
        id: handler
        camera: camera
        viewerWidth: viewfinder.width
        viewerHeight: viewfinder.height
        onDecodeSucess: {
            if (result !== "error")
                scanner.finish(result)
        }
    }

    Row {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        spacing: 16
        Button {
            text: qsTr("Cancel")
            onClicked: scanner.finish("")
        }
    }
}
