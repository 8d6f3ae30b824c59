import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// The chat's input: rich text with emoticons and, in rooms, mentions picked from the members; sent
// as the message markup, at once or at a chosen minute. Pictures, files and screenshots go to the
// tab's file path (fileChosen).
ColumnLayout {
    id: chatInput

    property var instanceMessage: null
    property var messageFormat: null
    property string chatAddress: ""
    property bool chatIsRoom: false
    // A room takes messages only from its members; a dissolved one from nobody.
    property bool member: true
    property bool dissolved: false
    // What the last attempt said went wrong; empty when nothing did.
    property string problem: ""

    signal fileChosen(string path, int type)

    readonly property string everybody: "所有人"
    readonly property string mentionColour: "#1179da"
    readonly property int emoticonCount: 58

    function refreshMembership() {
        member = !chatIsRoom || chatAddress === "" || !instanceMessage
                 || instanceMessage.exist_in_message_room(true, chatAddress)
        dissolved = !member && instanceMessage.roomDissolved(chatAddress)
    }
    onChatAddressChanged: {
        editor.text = ""
        problem = ""
        if (voice.phase !== "idle")
            voice.cancel() // a recording belongs to the chat it was started in
        refreshMembership()
    }
    onChatIsRoomChanged: refreshMembership()

    function escapeHtml(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    // The input as message markup: emoticons by name, mentions and their numbers bracketed.
    function markup() {
        return messageFormat ? messageFormat.formatToPlain(editor.text) : editor.getText(0, editor.length)
    }

    function insertEmoticon(index) {
        editor.insert(editor.cursorPosition,
                      "<img src=\"qrc:/Facenew/" + index + ".png\" width=\"20\" height=\"20\" />")
        emoticons.close()
        editor.forceActiveFocus()
    }

    // Replaces the "@" typed at atPosition by the mention of the member (no number: everybody).
    property int atPosition: -1
    function insertMention(name, number) {
        var at = atPosition >= 0 ? atPosition : editor.cursorPosition
        if (atPosition >= 0 && editor.getText(at, at + 1) === "@")
            editor.remove(at, at + 1)
        var html = "<span style=\"color:" + mentionColour + ";\">@" + escapeHtml(name) + "</span>"
        if (number !== "")
            html += "<a name=\"" + escapeHtml(number) + "\"></a>"
        editor.insert(at, html + "&nbsp;")
        atPosition = -1
        members.close()
        editor.forceActiveFocus()
    }

    function chooseFile() {
        picker.showFile()
    }

    function openMembers() {
        atPosition = editor.cursorPosition - 1
        instanceMessage.getMemberListOfName(chatAddress)
        members.open()
    }

    // "yyyy-MM-dd hh:mm:ss" on a whole minute after now; the text itself, or "" when refused.
    function checkedSendTime(text) {
        var parts = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(String(text).trim())
        if (!parts)
            return ""
        var when = new Date(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3]), Number(parts[4]),
                            Number(parts[5]), Number(parts[6]))
        if (when.getFullYear() !== Number(parts[1]) || when.getMonth() !== Number(parts[2]) - 1
                || when.getDate() !== Number(parts[3]) || when.getHours() !== Number(parts[4])
                || when.getMinutes() !== Number(parts[5]) || Number(parts[6]) !== 0)
            return ""
        return when.getTime() > Date.now() ? String(text).trim() : ""
    }

    // Sends what is typed, now or at sendTime; false when nothing was sent.
    function send(sendTime) {
        if (chatAddress === "" || !member)
            return false
        var text = markup()
        if (text.trim() === "")
            return false
        var type = text.indexOf("[@") >= 0 ? InstanceMessage.MESSAGE_AT : InstanceMessage.TEXT
        var sent
        if (sendTime !== undefined && sendTime !== "") {
            var when = checkedSendTime(sendTime)
            if (when === "") {
                problem = qsTr("定时发送的时间须是将来的整分钟（yyyy-MM-dd hh:mm:00）。")
                return false
            }
            sent = instanceMessage.sendTextMessageTo2(chatAddress, text, type, "", chatIsRoom, when)
        } else {
            sent = instanceMessage.sendTextMessageTo(chatAddress, text, type, "", chatIsRoom)
        }
        if (!sent) {
            refreshMembership()
            problem = dissolved ? qsTr("消息未发送：该群聊已解散。") : qsTr("消息未发送：你不是该群的成员。")
            return false
        }
        problem = ""
        editor.text = ""
        timed.close()
        return true
    }

    Label {
        objectName: "chatNotMember"
        visible: !chatInput.member
        Layout.fillWidth: true
        color: "firebrick"
        text: chatInput.dissolved ? qsTr("该群聊已解散，无法再发送消息。") : qsTr("你已不在该群中，无法发送消息。")
    }

    // The tools wrap onto a second line in a narrow chat.
    Flow {
        Layout.fillWidth: true
        spacing: 6
        enabled: chatInput.member
        Button {
            objectName: "chatEmoticons"
            text: qsTr("表情")
            onClicked: emoticons.open()
        }
        Button {
            objectName: "chatPickPicture"
            text: qsTr("图片")
            onClicked: picker.show()
        }
        Button {
            objectName: "chatAttach"
            text: qsTr("文件")
            onClicked: chatInput.chooseFile()
        }
        Button {
            objectName: "chatScreenshot"
            text: qsTr("截图")
            onClicked: picker.cutScreen(2, -1, -1, -1, -1, true)
        }
        Button {
            objectName: "chatVoice"
            text: qsTr("语音")
            enabled: !voice.recording && voice.phase === "idle"
            onClicked: chatInput.startVoice()
        }
        Button {
            objectName: "chatTimed"
            text: qsTr("定时发送")
            enabled: editor.length > 0
            onClicked: timed.open()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        enabled: chatInput.member
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            TextArea {
                id: editor
                objectName: "chatInput"
                // In a scroll view the background covers the view, not the text.
                background: Item {
                    FocusFrame { target: editor }
                }
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                placeholderText: qsTr("输入消息")
                Accessible.name: qsTr("消息")
                // Tab and Shift+Tab move on, as everywhere else: a tab typed here would be sent.
                Keys.onTabPressed: {
                    event.accepted = true
                    var next = editor.nextItemInFocusChain(true)
                    if (next)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onBacktabPressed: {
                    event.accepted = true
                    var previous = editor.nextItemInFocusChain(false)
                    if (previous)
                        previous.forceActiveFocus(Qt.BacktabFocusReason)
                }
                // Enter sends; Shift+Enter breaks the line. An "@" in a room offers the members.
                Keys.onPressed: {
                    if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            && !(event.modifiers & Qt.ShiftModifier)) {
                        event.accepted = true
                        chatInput.send()
                    } else if (event.text === "@" && chatInput.chatIsRoom) {
                        Qt.callLater(chatInput.openMembers)
                    }
                }
            }
        }
        Button {
            objectName: "chatSend"
            text: qsTr("发送")
            enabled: editor.length > 0
            onClicked: chatInput.send()
        }
    }

    // The voice bar while a recording runs: seconds towards the limit, the input level, send or
    // cancel (Escape).
    RowLayout {
        objectName: "chatVoiceBar"
        Layout.fillWidth: true
        visible: voice.phase !== "idle"
        ProgressBar {
            objectName: "chatVoiceProgress"
            Layout.fillWidth: true
            value: voice.seconds / voice.maxSeconds
        }
        ProgressBar {
            objectName: "chatVoiceLevel"
            Layout.preferredWidth: 60
            value: voice.level
        }
        Label {
            objectName: "chatVoiceSeconds"
            text: voice.recording ? qsTr("正在录音 %1 秒").arg(voice.seconds) : qsTr("正在保存录音…")
        }
        Button {
            id: voiceSend
            objectName: "chatVoiceSend"
            text: qsTr("发送")
            enabled: voice.recording
            onClicked: voice.finish()
            Keys.onEscapePressed: voice.cancel()
        }
        Button {
            objectName: "chatVoiceCancel"
            text: qsTr("取消")
            onClicked: voice.cancel()
            Keys.onEscapePressed: voice.cancel()
        }
    }

    Label {
        objectName: "chatInputProblem"
        visible: chatInput.problem !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: "firebrick"
        text: chatInput.problem
    }

    Popup {
        id: emoticons
        objectName: "emoticonPanel"
        focus: true
        // Kept inside the window: opened at the input, low in the window, it would run past its edge.
        margins: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // The 58 pictures exist only while the panel is open.
        contentItem: Loader {
            active: emoticons.visible
            sourceComponent: GridLayout {
                columns: 10
                Repeater {
                    model: chatInput.emoticonCount
                    delegate: ToolButton {
                        objectName: "emoticon_" + index
                        icon.source: "qrc:/Facenew/" + index + ".png"
                        icon.color: "transparent"
                        onClicked: chatInput.insertEmoticon(index)
                    }
                }
            }
        }
    }

    Popup {
        id: members
        objectName: "memberPicker"
        focus: true
        // Wide enough for members' whole names where the input leaves room.
        width: Math.max(240, Math.min(480, chatInput.width))
        height: 300
        // Above the input, and kept inside the window: below it there is no room.
        y: -height
        margins: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: chatInput.atPosition = -1
        contentItem: ListView {
            id: memberView
            clip: true
            focus: true
            keyNavigationEnabled: true
            header: ItemDelegate {
                objectName: "mention_everybody"
                width: memberView.width
                text: qsTr("所有人")
                onClicked: chatInput.insertMention(chatInput.everybody, "")
            }
            model: members.opened && chatInput.instanceMessage ? chatInput.instanceMessage.memberList : null
            delegate: ItemDelegate {
                readonly property string number: String(model.member_url_id)
                readonly property string shownName: model.name !== undefined && model.name !== null
                                                    && String(model.name) !== "" ? String(model.name) : number
                objectName: "mention_" + number
                width: memberView.width
                contentItem: Label { textFormat: Text.PlainText; elide: Text.ElideRight; text: shownName }
                onClicked: chatInput.insertMention(shownName, number)
                Keys.onReturnPressed: chatInput.insertMention(shownName, number)
            }
        }
    }

    Popup {
        id: timed
        objectName: "timedSend"
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: sendTime.forceActiveFocus()
        contentItem: RowLayout {
            TextField {
                id: sendTime
                objectName: "timedSendTime"
                placeholderText: "yyyy-MM-dd hh:mm:00"
                Accessible.name: qsTr("发送时间")
                onAccepted: chatInput.send(text)
            }
            Button {
                objectName: "timedSendGo"
                text: qsTr("定时发送")
                onClicked: chatInput.send(sendTime.text)
            }
        }
    }

    function startVoice() {
        problem = ""
        if (chatAddress === "" || !member)
            return false
        if (!voice.start())
            return false
        voiceSend.forceActiveFocus()
        return true
    }

    // A finished recording goes to the chat as a voice message.
    VoiceRecording {
        id: voice
        onProblemChanged: if (problem !== "") chatInput.problem = problem
        onRecorded: {
            if (!chatInput.instanceMessage.sendTextMessageTo(chatInput.chatAddress, fullName, InstanceMessage.AUDIO,
                                                             shortName, chatInput.chatIsRoom))
                chatInput.problem = qsTr("语音未发送：你不是该群的成员。")
        }
    }

    ImagePicker {
        id: picker
        onImageSelectChanged: {
            if (selectImage !== "")
                chatInput.fileChosen(selectImage, type === InstanceMessage.IMAGE ? InstanceMessage.IMAGE
                                                                                 : InstanceMessage.MESSAGE_FILE)
        }
        onCutComfirmed: {
            if (filePath !== "")
                chatInput.fileChosen(filePath, InstanceMessage.IMAGE)
        }
    }

    Connections {
        target: chatInput.instanceMessage
        function onGroupListChanged() { chatInput.refreshMembership() }
        // The rooms are listed again after every room event: a member removed, a room dissolved.
        function onAllGroupListChanged() { chatInput.refreshMembership() }
    }
}
