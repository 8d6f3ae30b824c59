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
    // How long a chosen channel may take to come up before the page says it does not answer: the
    // service waits on without end for a channel whose server never answers.
    property int answerWaitMs: 30000
    property bool noAnswer: false

    readonly property int stateTrying: 1
    readonly property int stateReady: 2
    readonly property int statePaused: 3
    readonly property int stateError: 4

    readonly property bool channelChosen: service !== null && service.interactiveChannelID > 0
    readonly property int channelState: {
        statusVersion
        return service && service.pttStatus ? service.pttStatus.status : 0
    }
    readonly property bool connecting: channelChosen && channelState === stateTrying
    // Talking needs the channel's call up; before that a press would only open the microphone.
    readonly property bool channelUp: channelChosen && channelState === stateReady

    onConnectingChanged: noAnswer = false
    onChannelUpChanged: if (!channelUp) stopTalking()

    function statusText() {
        statusVersion
        if (!service || !service.pttStatus)
            return qsTr("对讲：不可用")
        if (!channelChosen)
            return qsTr("对讲：未选择对讲频道，请在下面的频道中打开“对讲频道”")
        var status = service.pttStatus
        switch (status.status) {
        case stateReady: return qsTr("对讲：已连接")
        case statePaused: return qsTr("对讲：通话期间暂停，通话结束后自动恢复")
        case stateTrying:
            // The service names why the channel's last call failed, once it knows.
            if (status.text !== "" && status.text !== qsTranslate("PttService", "正在连接"))
                return qsTr("对讲：连接中（%1）").arg(status.text)
            return noAnswer ? qsTr("对讲：频道无应答（服务器无法访问或拒绝了呼叫）") : qsTr("对讲：连接中")
        case stateError: return qsTr("对讲：已断开") + (status.text !== "" ? "（" + status.text + "）" : "")
        }
        return qsTr("对讲：未连接")
    }

    function startTalking() {
        if (!service || talking || !channelUp)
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
            Layout.fillWidth: true
            // The reasons are long in some languages: wrapped, never cut.
            wrapMode: Text.Wrap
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
            enabled: tab.channelUp
            onPressed: tab.startTalking()
            onReleased: tab.stopTalking()
            onCanceled: tab.stopTalking()
            Keys.onSpacePressed: if (!event.isAutoRepeat) tab.startTalking()
            Keys.onReleased: if (event.key === Qt.Key_Space && !event.isAutoRepeat) tab.stopTalking()
        }
    }

    Timer {
        id: answerWait
        interval: tab.answerWaitMs
        running: tab.connecting && !tab.noAnswer
        onTriggered: tab.noAnswer = true
    }

    Connections {
        target: tab.service
        ignoreUnknownSignals: true
        function onStatusChanged() { tab.statusVersion++ }
        // Another channel gets its own wait.
        function onInteractiveChannelIDChanged() {
            tab.noAnswer = false
            if (answerWait.running)
                answerWait.restart()
        }
    }

    Component.onCompleted: if (instanceMessage) instanceMessage.entryPttPage()
    Component.onDestruction: {
        stopTalking()
        if (instanceMessage)
            instanceMessage.exitPttPage(0, channels.count)
    }
}
