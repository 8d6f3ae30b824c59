import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import com.korvane.softphone 1.0

// The running remote-desktop session: who is on the other side, the modules' reports in words,
// and stop. One window at a time: a notice while it is open changes nothing. Closing the window
// stops the session, as it is the user's one way to end it from here.
Window {
    id: rdWindow
    objectName: "remoteDesktopStatus"

    property var instanceMessage: null
    // The session shown: the other user's address and name, and whether this desktop is the
    // controlled one.
    property string from: ""
    property string peerName: ""
    property bool controlMe: false
    // The last report in words, and the display name the modules gave the peer.
    property string report: ""
    property string reportedName: ""
    // Set by stop(), so that the close after it stops nothing twice.
    property bool stopped: true

    title: qsTr("远程桌面")
    flags: Qt.Dialog
    width: 360
    height: 180

    // Opens for a session that starts; false while one is shown already.
    function openFor(address, name, isControlMe) {
        if (visible)
            return false
        from = address
        peerName = name
        controlMe = isControlMe
        report = qsTr("正在连接…")
        reportedName = ""
        stopped = false
        visible = true
        requestActivate()
        stopButton.forceActiveFocus()
        return true
    }

    function stop() {
        if (stopped)
            return
        stopped = true
        if (controlMe)
            instanceMessage.stopCurrentRemoteDesktop()
        else
            instanceMessage.stopCurrentRender()
        close()
    }

    onClosing: stop()

    function words(reported) {
        switch (reported) {
        case "clientRequest":
            return qsTr("正在连接…")
        case "clientAuthed":
            return qsTr("已通过验证")
        case "clientConnect":
            return qsTr("已连接")
        case "clientAuthFailed":
            return qsTr("验证失败")
        case "clientDisconnect":
            return qsTr("已断开")
        }
        return ""
    }

    // Reports of both modules while a session is shown; only status reports are shown.
    Loader {
        active: rdWindow.visible
        sourceComponent: RemoteDesktop {
            onRemoteDesktopStaus: {
                if (!msg || msg.cmd !== "status")
                    return
                var said = rdWindow.words(String(msg.status))
                if (said === "")
                    return
                rdWindow.report = said
                if (msg.data && msg.data.user_display_name !== undefined)
                    rdWindow.reportedName = String(msg.data.user_display_name)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        Label {
            objectName: "remoteDesktopSession"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: rdWindow.controlMe ? qsTr("%1 正在控制你的桌面").arg(rdWindow.peerName)
                                   : qsTr("你正在控制 %1 的桌面").arg(rdWindow.peerName)
        }
        Label {
            objectName: "remoteDesktopState"
            textFormat: Text.PlainText
            font.bold: true
            text: rdWindow.report
        }
        Label {
            objectName: "remoteDesktopPeerShown"
            visible: rdWindow.reportedName !== ""
            Layout.fillWidth: true
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: qsTr("对方显示为：%1").arg(rdWindow.reportedName)
        }
        Button {
            id: stopButton
            objectName: "remoteDesktopStop"
            text: qsTr("结束远程控制")
            onClicked: rdWindow.stop()
            Keys.onReturnPressed: rdWindow.stop()
        }
    }
}
