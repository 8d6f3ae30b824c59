import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtMultimedia 5.15
import com.korvane.softphone 1.0
import "DeviceWords.js" as DeviceWords

// The video of a call while it carries video: the peer's picture and the own preview, each a
// surface handle feeding a VideoOutput, and the camera controls. Made anew for each stretch of
// video, as the controller makes new video sinks for it. Without video from the SIP layer the
// surfaces keep their placeholder.
ColumnLayout {
    id: pane

    property var info: null
    property var callControl: null
    // From the ring on: making the video sinks switches the SIP layer's video on, so the call is
    // answered with video.
    readonly property bool shown: info ? info.m_hasVideo : false

    visible: shown

    // The screen-share targets the SIP layer offers; without any, nothing pretends to share.
    readonly property var windows: phoneSettings.windowDevices
    readonly property bool canShare: windows !== undefined && windows !== null && windows.length > 0
    // The last area picked, offered again at the next pick.
    property rect lastArea: Qt.rect(-1, -1, -1, -1)

    function windowTitle(entry) {
        return String(entry && entry.title !== undefined ? entry.title : (entry && entry.name !== undefined ? entry.name : entry))
    }

    function windowValue(entry, index) {
        return entry && entry.value !== undefined ? Number(entry.value) : index
    }

    // Hands the chosen window on and frames what is shared.
    function share(x, y, width, height) {
        var index = Math.max(0, shareTarget.currentIndex)
        var entry = windows[index]
        callControl.changeCurrentWindow(windowValue(entry, index), info.callID, windowTitle(entry))
        if (width > 0 && height > 0) {
            lastArea = Qt.rect(x, y, width, height)
            picker.cutScreen(3, x, y, width, height, false, x + width - 1, y + height - 1)
        }
    }

    ImagePicker {
        id: picker
        objectName: "sharePicker"
        onCutComfirmed: pane.share(x, y, width, height)
        // A cancelled pick leaves nothing to share; the flag is for the next one.
        onCutExited: picker.exitWin = false
    }

    Loader {
        objectName: "videoPane"
        active: pane.shown
        Layout.fillWidth: true
        Layout.preferredHeight: active ? 240 : 0
        sourceComponent: Row {
            spacing: 4
            VideoSurfaceHandle {
                id: remote
                objectName: "remoteVideo"
                Component.onCompleted: m_windowRole = VideoSurfaceHandle.INCOMING
            }
            VideoSurfaceHandle {
                id: local
                objectName: "localVideo"
                Component.onCompleted: m_windowRole = VideoSurfaceHandle.OUTGOING
            }
            VideoOutput {
                objectName: "remoteVideoOutput"
                width: 320
                height: 240
                source: remote
                Accessible.name: qsTr("对方视频")
            }
            VideoOutput {
                objectName: "localVideoOutput"
                width: 160
                height: 120
                source: local
                Accessible.name: qsTr("本地视频")
            }
        }
    }

    RowLayout {
        objectName: "screenShare"
        visible: pane.canShare
        ComboBox {
            id: shareTarget
            objectName: "shareTarget"
            Layout.fillWidth: true
            model: {
                var titles = []
                for (var i = 0; pane.canShare && i < pane.windows.length; ++i)
                    titles.push(pane.windowTitle(pane.windows[i]))
                return titles
            }
            Accessible.name: qsTr("共享的窗口")
        }
        Button {
            objectName: "shareArea"
            text: qsTr("共享区域")
            onClicked: {
                picker.exitWin = false
                picker.cutScreen(2, pane.lastArea.x, pane.lastArea.y, pane.lastArea.width, pane.lastArea.height, false)
            }
        }
        Button {
            objectName: "shareWindow"
            text: qsTr("共享窗口")
            onClicked: {
                picker.exitWin = false
                picker.cutScreen(0, -1, -1, -1, -1, false)
            }
        }
    }

    // The camera in use, read again whenever the adapter reports that a switch took effect.
    function cameraInUseText() {
        var id = callControl ? callControl.inputCamera : -1
        var name = DeviceWords.cameraInUse(phoneSettings.cameraDevices, id)
        var front = callControl ? callControl.inputCameraIsFront() : false
        return (front ? qsTr("正在使用前置摄像头：%1") : qsTr("正在使用摄像头：%1")).arg(name)
    }

    RowLayout {
        Label {
            objectName: "cameraInUse"
            textFormat: Text.PlainText
            text: pane.cameraInUseText()
        }
        Button {
            objectName: "switchCamera"
            text: qsTr("切换摄像头")
            onClicked: pane.callControl.switchInputCamera()
        }
        ComboBox {
            objectName: "callCamera"
            Layout.fillWidth: true
            model: DeviceWords.cameraNames(phoneSettings.cameraDevices)
            visible: count > 0
            Accessible.name: qsTr("摄像头")
            onActivated: pane.callControl.changeCurrentCamera(index, pane.info.callID, currentText)
        }
    }
}
