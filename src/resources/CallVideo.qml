import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtMultimedia 5.15
import com.korvane.softphone 1.0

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
        Button {
            objectName: "switchCamera"
            text: qsTr("切换摄像头")
            onClicked: pane.callControl.switchInputCamera()
        }
        ComboBox {
            objectName: "callCamera"
            Layout.fillWidth: true
            model: {
                var names = []
                var cameras = phoneSettings.cameraDevices
                for (var i = 0; cameras && i < cameras.length; ++i)
                    names.push(String(cameras[i].name !== undefined ? cameras[i].name : cameras[i]))
                return names
            }
            visible: count > 0
            Accessible.name: qsTr("摄像头")
            onActivated: pane.callControl.changeCurrentCamera(index, pane.info.callID, currentText)
        }
    }
}
