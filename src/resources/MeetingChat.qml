import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// A meeting's own chat: the IM room its extra data names ("message_id"), read and written like
// any room chat, with voice messages recorded in place. The facade has one message list for the
// whole page, so the conversation shown before is given back when this chat closes.
Dialog {
    id: chat
    objectName: "meetingChat"

    property var instanceMessage: null
    property var messageFormat: null
    // The meeting's IM room (its id without domain) and the meeting's name for the title.
    property string roomAddress: ""
    property string meetingName: ""
    property int groupId: -1
    property int previousGroup: -1
    // Received messages whose receipt went out while this chat was open, by uuid.
    property var receipted: ({})
    // "join" on a meeting shared into this chat.
    signal meetingJoinRequested(string number, string password)

    title: qsTr("会议聊天：%1").arg(meetingName)
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    // Wide enough for the input's row of tools in the language shown; more of a large window.
    readonly property real inputWidth: contentItem && contentItem.item ? contentItem.item.inputWidth : 0
    width: parent ? Math.min(parent.width, Math.max(560, parent.width * 0.5, inputWidth + leftPadding + rightPadding))
                  : 560
    height: parent ? Math.min(parent.height, Math.max(600, parent.height * 0.8)) : 600

    function openFor(address, name) {
        if (!instanceMessage || String(address) === "")
            return false
        if (opened)
            close()
        meetingName = String(name)
        previousGroup = instanceMessage.filterMsgGroupID
        var id = instanceMessage.getGroupidByaddress(String(address))
        groupId = id > 0 ? id : InstanceMessage.GROUPID_WAITING
        receipted = {}
        roomAddress = String(address)
        instanceMessage.filterMsgGroupID = groupId
        appState.setMessageTaking(roomAddress)
        if (groupId >= 0)
            instanceMessage.updateUnreadsms(groupId)
        open()
        return true
    }

    function acknowledge(uuid, from) {
        if (receipted[uuid] || roomAddress === "")
            return
        receipted[uuid] = true
        instanceMessage.sendReadMessage(uuid, from, "已读", true)
    }

    onClosed: {
        if (roomAddress === "")
            return
        voice.cancel()
        appState.removeMessageTaking(roomAddress)
        roomAddress = ""
        instanceMessage.filterMsgGroupID = previousGroup
    }

    // Recording a voice message: at most a minute, then it goes out by itself.
    QtObject {
        id: voice
        property var media: null
        property int ticks: 0
        readonly property bool recording: media !== null && ticker.running

        function start() {
            if (chat.roomAddress === "" || recording)
                return
            if (!media)
                media = Qt.createQmlObject("import com.korvane.softphone 1.0; MessageMedia {}", chat, "voice")
            ticks = 0
            media.recorder.record()
            ticker.start()
        }

        function finish(send) {
            if (!recording)
                return false
            ticker.stop()
            media.recorder.stop()
            var fullName = media.getOutputLocationFile()
            var shortName = media.recorderFileShortName
            media.init()
            if (!send || shortName === "")
                return false
            return chat.instanceMessage.sendTextMessageTo(chat.roomAddress, fullName, InstanceMessage.AUDIO,
                                                          shortName, true)
        }

        function cancel() { finish(false) }
    }

    Timer {
        id: ticker
        interval: 1000
        repeat: true
        onTriggered: if (++voice.ticks >= 60) voice.finish(true)
    }

    // The rows and the input exist only while the chat is open, so that their names never stand
    // beside those of the message tab's chat.
    contentItem: Loader {
        active: chat.roomAddress !== ""
        sourceComponent: ColumnLayout {
            readonly property real inputWidth: input.implicitWidth
            spacing: 6
            ListView {
                id: messages
                objectName: "meetingChatMessages"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                verticalLayoutDirection: ListView.BottomToTop
                model: chat.instanceMessage ? chat.instanceMessage.messageList : null
                delegate: ChatRow {
                    width: ListView.view.width
                    objectName: "meetingChatRow_" + model.uuid
                    instanceMessage: chat.instanceMessage
                    messageFormat: chat.messageFormat
                    bodyType: Number(model.simcardID)
                    stored: String(model.sms_text)
                    uuid: String(model.uuid)
                    messageId: Number(model.message_id)
                    sender: String(model.real_address)
                    sendDate: String(model.sms_send_date)
                    flag: Number(model.sms_flag)
                    percent: model.percent === undefined || model.percent === null ? 100 : Number(model.percent)
                    own: String(model.real_address) === gConfig.getPhone()
                    inRoom: true
                    readCount: model.read_count === undefined || model.read_count === null ? 0 : Number(model.read_count)
                    shownToUser: chat.opened && Qt.application.active
                    onReadReceipt: chat.acknowledge(uuid, from)
                    onMeetingJoinRequested: chat.meetingJoinRequested(number, password)
                }
                Connections {
                    target: messages.model
                    function onNewRow(row) { if (row === 0) messages.positionViewAtBeginning() }
                }
            }
            RowLayout {
                Button {
                    objectName: "meetingChatVoice"
                    enabled: input.member
                    text: voice.recording ? qsTr("发送语音（%1 秒）").arg(voice.ticks) : qsTr("录音")
                    onClicked: voice.recording ? voice.finish(true) : voice.start()
                }
                Button {
                    objectName: "meetingChatVoiceCancel"
                    visible: voice.recording
                    text: qsTr("取消")
                    onClicked: voice.cancel()
                }
            }
            ChatInput {
                id: input
                objectName: "meetingChatInput"
                Layout.fillWidth: true
                instanceMessage: chat.instanceMessage
                messageFormat: chat.messageFormat
                chatAddress: chat.roomAddress
                chatIsRoom: true
                onFileChosen: {
                    var name = path.substring(path.lastIndexOf("/") + 1)
                    if (gFile.compFileSize(path) === 0)
                        chat.instanceMessage.sendTextMessageTo(chat.roomAddress, path, type, name, true)
                    else
                        problem = qsTr("文件太大或是空的，无法发送。")
                }
                Component.onCompleted: forceActiveFocus()
            }
        }
    }
}
