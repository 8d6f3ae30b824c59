import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The start page of the push-to-talk plug-in, the main page's push-to-talk tab: the service's state
// in words, the channels with their watch and interactive switches, and the talk button (held to
// talk, or Space held).
Pane {
    id: tab

    property string pluginName: "ptt"
    property real leftRectWidth: 0
    property var instanceMessage: null
    readonly property var service: typeof PttService !== "undefined" ? PttService : null
    readonly property var engine: typeof MeetingEngine !== "undefined" ? MeetingEngine : null
    property bool talking: false
    // Read again when the service says its state changed.
    property int statusVersion: 0

    readonly property int stateTrying: 1
    readonly property int stateReady: 2
    readonly property int stateError: 4

    function statusText() {
        statusVersion
        if (!service || !service.pttStatus)
            return qsTr("对讲：不可用")
        var status = service.pttStatus
        switch (status.status) {
        case stateReady: return qsTr("对讲：已连接")
        case stateTrying: return qsTr("对讲：连接中")
        case stateError: return qsTr("对讲：已断开") + (status.text !== "" ? "（" + status.text + "）" : "")
        }
        return qsTr("对讲：未连接")
    }

    function startTalking() {
        if (!service || talking)
            return
        talking = true
        service.startTalk()
    }

    function stopTalking() {
        if (!service || !talking)
            return
        talking = false
        service.endTalk()
    }

    ColumnLayout {
        anchors.fill: parent
        Label {
            objectName: "pttStatus"
            textFormat: Text.PlainText
            text: tab.statusText()
        }
        ListView {
            id: channels
            objectName: "pttChannels"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: tab.engine ? tab.engine.confList : null
            delegate: ItemDelegate {
                width: ListView.view.width
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: String(model.name)
                    }
                    Switch {
                        objectName: "pttWatch"
                        text: qsTr("监听")
                        checked: tab.service ? tab.service.existWatcher(Number(model.id)) : false
                        onToggled: checked ? tab.service.addAsWatcher(Number(model.id))
                                           : tab.service.removeWatcher(Number(model.id))
                    }
                    Switch {
                        objectName: "pttInteractive"
                        text: qsTr("对讲频道")
                        checked: tab.service ? tab.service.interactiveChannelID === Number(model.id) : false
                        onToggled: tab.service.setInteractiveChannelID(checked ? Number(model.id) : -1)
                    }
                }
            }
        }
        Button {
            objectName: "pttTalk"
            Layout.fillWidth: true
            text: tab.talking ? qsTr("正在讲话…") : qsTr("按住讲话")
            enabled: tab.service !== null
            onPressed: tab.startTalking()
            onReleased: tab.stopTalking()
            onCanceled: tab.stopTalking()
            Keys.onSpacePressed: if (!event.isAutoRepeat) tab.startTalking()
            Keys.onReleased: if (event.key === Qt.Key_Space && !event.isAutoRepeat) tab.stopTalking()
        }
    }

    Connections {
        target: tab.service
        ignoreUnknownSignals: true
        function onStatusChanged() { tab.statusVersion++ }
    }

    Component.onCompleted: if (instanceMessage) instanceMessage.entryPttPage()
    Component.onDestruction: {
        stopTalking()
        if (instanceMessage)
            instanceMessage.exitPttPage(0, channels.count)
    }
}
