import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import com.korvane.softphone 1.0
import "contactpages.js" as Pages

// The message tab: the conversations, and the chat of the one chosen. Names and titles from peers
// are plain text; bodies are shown only as the message format renders them, which escapes what a
// peer typed.
Pane {
    id: tab

    property var instanceMessage: null
    // "join" on a meeting shared in a chat.
    signal meetingJoinRequested(string number, string password)
    property var messageFormat: null
    // Whether the page's window is the active one; a chat on screen there is being read.
    property bool windowActive: false

    // The chat on screen: its conversation id and address; -1 and "" when none.
    property int chatGroup: -1
    property string chatAddress: ""
    property bool chatIsRoom: false
    property string chatTitle: ""
    readonly property string noticeAddress: instanceMessage ? instanceMessage.getNoticeNumber() : "00000000"
    // The notice centre: the server's page of notices in place of a chat.
    readonly property bool noticeChat: chatAddress !== "" && chatAddress === noticeAddress

    readonly property int statusSending: 11
    readonly property int statusFailed: 13

    // Counts the changes of the friend list: the rows named from it name anew.
    property int friendsSeen: 0

    function conversationTitle(row) {
        if (row.sms_address === noticeAddress)
            return qsTr("通知中心")
        // A name stored as the number itself is no name: the contacts' or friends' one instead. A
        // friend is named as the friends list names him, the remark the user gave first.
        var address = String(row.sms_address)
        var friendName = instanceMessage && Number(row.grouptalk) !== 1 ? instanceMessage.getFriendName(address) : ""
        return Pages.knownName(instanceMessage, address, [row.group_name, friendName, row.nickName, row.name])
    }

    // A conversation's last message in one line of styled text: the text-like kinds as the message
    // format renders their markup (emoticons as small pictures, mentions by name, what a peer typed
    // escaped), the kind's label for the others, whose bodies are JSON meant for the chat's rows.
    function previewText(bodyType, stored) {
        switch (Number(bodyType)) {
        case InstanceMessage.IMAGE:
            return qsTr("[图片]")
        case InstanceMessage.AUDIO:
            return qsTr("[语音]")
        case InstanceMessage.MESSAGE_FILE:
            return qsTr("[文件]")
        case InstanceMessage.REMOTE_DESKTOP:
            return qsTr("[远程桌面]")
        case InstanceMessage.SHAR_CALENDAR:
            return qsTr("[日程]")
        case InstanceMessage.SHAR_CONFERENCE:
            return qsTr("[会议]")
        }
        var text = String(stored === undefined || stored === null ? "" : stored)
        if (!messageFormat)
            return ""
        var parsed = messageFormat.toJson(text)
        // The local welcome notice, in the language chosen now.
        if (parsed.welcome_app !== undefined)
            return messageFormat.formatToHtml(qsTranslate("InstanceMessage", "欢迎使用") + String(parsed.welcome_app), 16,
                                              "needbottom")
        if (parsed.message_text !== undefined)
            return messageFormat.formatToHtml(String(parsed.message_text), 16, "needbottom")
        // A body that is JSON of some other kind is not words to show.
        return parsed.type === "text" && parsed.body === text ? messageFormat.formatToHtml(text, 16, "needbottom")
                                                              : qsTr("[消息]")
    }

    function openChat(groupId, address, isRoom, title) {
        closeChat()
        chatGroup = groupId
        chatAddress = String(address)
        chatIsRoom = isRoom
        chatTitle = title
        if (isRoom) {
            var roomName = instanceMessage.getGroupNameOfID(chatAddress)
            if (roomName !== "")
                chatTitle = roomName
        }
        refreshMemberNames()
        instanceMessage.filterMsgGroupID = groupId
        appState.setMessageTaking(chatAddress)
        if (groupId >= 0)
            instanceMessage.updateUnreadsms(groupId)
    }

    // A room's rows name their senders when the room's "show member names" flag is set: by friend
    // name, contact name or the name the room knows, else the account.
    property bool showMemberNames: false
    property var memberNames: ({})

    function refreshMemberNames() {
        showMemberNames = chatIsRoom && chatGroup >= 0 && instanceMessage.getTopchatorStatus(2, chatGroup)
        var names = {}
        if (showMemberNames) {
            instanceMessage.getMemberListOfName(chatAddress)
            var members = instanceMessage.memberList
            var ids = members.getValue("member_url_id")
            var contactNames = members.getValue("name")
            var roomNames = members.getValue("member_name")
            for (var i = 0; i < ids.length; ++i)
                names[ids[i]] = contactNames[i] !== "" ? contactNames[i] : roomNames[i]
        }
        memberNames = names
        knownNames = {}
    }

    // The names looked up for the open chat's senders, by account: each is looked up once, not by
    // every row it wrote (a lookup asks the store four times).
    property var knownNames: ({})

    // A one-to-one chat's rows name who wrote them; a room's only when its member names are shown.
    function senderName(account) {
        if (chatIsRoom && !showMemberNames)
            return ""
        if (account === String(gConfig.getPhone()) && appState.authInfo && String(appState.authInfo.username) !== "")
            return String(appState.authInfo.username)
        if (knownNames[account] !== undefined)
            return knownNames[account]
        var name = Pages.knownName(instanceMessage, account, [])
        if (name === account && memberNames[account] !== undefined)
            name = memberNames[account]
        knownNames[account] = name
        return name
    }

    // A chat opened from a search hit, at the hit's row when there is one.
    function openChatAt(groupId, address, isRoom, title, uuid) {
        if (groupId !== chatGroup || String(address) !== chatAddress)
            openChat(groupId, address, isRoom, title)
        shownHit = uuid
        return showHit()
    }

    // The search hit the chat was opened at. The rows between it and the newest take their
    // height only as they are laid out and their pictures load, which pushes an older hit out of
    // view: it is brought back until the user moves the list or opens another chat.
    property string shownHit: ""
    function showHit() {
        if (shownHit === "" || !instanceMessage.messageList)
            return -1
        // A hit older than the rows fetched so far is fetched up to.
        var row = instanceMessage.messageList.fetchToIndex(shownHit)
        if (row >= 0) {
            messages.positionViewAtIndex(row, ListView.Center)
            // New rows must not take the view away from it either.
            messages.readingOlder = row > 0
        }
        return row
    }

    // A chat with a number that may have no conversation yet.
    function openChatWith(address, title) {
        var groupId = instanceMessage.getGroupidByaddress(String(address))
        openChat(groupId > 0 ? groupId : InstanceMessage.GROUPID_WAITING, address, false,
                 title !== undefined && title !== "" ? title : String(address))
    }

    // Received messages whose receipt went out while this tab lives, by uuid.
    property var receipted: ({})

    // A message seen in the open chat is read, as if the chat had been opened again: the read pass
    // stores it so, takes it off the badge and sends its receipt. The pass leaves voice and files
    // to their rows and sends them no receipt: they get theirs here, and are stored read with it.
    function acknowledge(uuid, from, bodyType) {
        if (receipted[uuid] || chatAddress === "")
            return false
        receipted[uuid] = true
        if (bodyType === InstanceMessage.AUDIO || bodyType === InstanceMessage.MESSAGE_FILE || shownGroup() < 0)
            instanceMessage.sendReadMessage(uuid, from, "已读", chatIsRoom)
        Qt.callLater(markChatRead)
        return true
    }
    // A chat opened before its conversation existed shows the one its first message made.
    function shownGroup() {
        return chatGroup >= 0 || chatAddress === "" ? chatGroup : instanceMessage.filterMsgGroupID
    }
    function markChatRead() {
        if (shownGroup() >= 0)
            instanceMessage.updateUnreadsms(shownGroup())
    }

    function closeChat() {
        shownHit = ""
        if (chatAddress !== "")
            appState.removeMessageTaking(chatAddress)
        chatAddress = ""
        chatGroup = -1
    }

    // The document-label edition: a picked file goes through the level dialog, which sends it
    // carrying its classification level. The user's own level comes from the sign-in data; -1
    // when unknown, which sends no classified file.
    property bool labelledFiles: false
    property int ownSecurityLevel: -1

    // The body type of the file on its way through the level dialog.
    property int pendingFileType: InstanceMessage.MESSAGE_FILE

    // A file the user picked, checked against the size limit first.
    function sendFile(path) {
        return sendFileOfKind(path, InstanceMessage.MESSAGE_FILE)
    }

    // type: InstanceMessage.IMAGE for a picture, anything else sends a file.
    function sendFileOfKind(path, type) {
        if (path === "" || chatAddress === "")
            return false
        switch (gFile.compFileSize(path)) {
        case 1:
            fileProblem = qsTr("文件太大，无法发送。")
            return false
        case 2:
            fileProblem = qsTr("文件是空的，无法发送。")
            return false
        }
        fileProblem = ""
        pendingFileType = type === InstanceMessage.IMAGE ? InstanceMessage.IMAGE : InstanceMessage.MESSAGE_FILE
        if (labelledFiles) {
            var level = -1
            if (secretClassification.fileEncryption(path))
                level = secretClassification.fileLeaveAuth(path)
            levelDialog.ask(path, level)
            return false
        }
        return sendFileAt(path, 5)
    }

    function sendFileAt(path, level) {
        var name = path.substring(path.lastIndexOf("/") + 1)
        return instanceMessage.sendTextMessageTo(chatAddress, path, pendingFileType, name, chatIsRoom, level)
    }

    property string fileProblem: ""

    function send() {
        return chatInput.send()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8

        // The searches above the conversations; their hits take the conversations' place. The
        // column takes a share of a wide window, never less than its search and buttons need nor
        // more than a list of names can use.
        ColumnLayout {
            objectName: "conversationColumn"
            Layout.fillWidth: false
            Layout.minimumWidth: Math.max(300, chatSearch.narrowestWidth,
                                          sendToSeveralButton.implicitWidth + broadcastButton.implicitWidth + columnButtons.spacing)
            Layout.preferredWidth: Math.max(Layout.minimumWidth, Math.min(480, tab.availableWidth * 0.28))
            Layout.maximumWidth: Math.max(480, Layout.minimumWidth)
            Layout.fillHeight: true
            ChatSearch {
                id: chatSearch
                objectName: "chatSearch"
                Layout.fillWidth: true
                Layout.fillHeight: active
                // Held to the column's width: a layout keeps a child at its least width, and the
                // search's grew with a wider window and stayed so, over the chat beside it.
                Layout.minimumWidth: 0
                instanceMessage: tab.instanceMessage
                messageFormat: tab.messageFormat
                // The notice centre is a page, not a chat: nothing of it to search.
                chatGroup: tab.noticeChat ? -1 : tab.chatGroup
                onOpened: tab.openChatAt(groupId, address, isRoom, title, uuid)
            }

            // The buttons share the column's width, as the search's do.
            RowLayout {
                id: columnButtons
                visible: !chatSearch.active
                Layout.fillWidth: true
                Button {
                    id: sendToSeveralButton
                    objectName: "sendToSeveralButton"
                    Layout.fillWidth: true
                    text: qsTr("群发消息")
                    onClicked: sendToSeveral.open()
                }
                Button {
                    id: broadcastButton
                    objectName: "broadcastButton"
                    Layout.fillWidth: true
                    text: qsTr("语音广播")
                    onClicked: broadcastPage.open()
                }
            }

            ListView {
                id: conversations
                objectName: "conversations"
                visible: !chatSearch.active
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: tab.instanceMessage ? tab.instanceMessage.gourpList : null
                delegate: ItemDelegate {
                    id: conversation
                    width: ListView.view.width
                    objectName: "conversation_" + model.sms_address
                    readonly property int unread: Number(model.unread_count)
                    contentItem: ColumnLayout {
                        RowLayout {
                            Label {
                                objectName: "conversationTitle"
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.bold: conversation.unread > 0
                                text: {
                                    tab.friendsSeen
                                    return tab.conversationTitle(model)
                                }
                            }
                            Label {
                                objectName: "conversationMention"
                                visible: Number(model.at_status) > 0
                                color: "firebrick"
                                text: Number(model.at_status) === 2 ? qsTr("[@所有人]") : qsTr("[有人@我]")
                            }
                            Label {
                                objectName: "conversationBadge"
                                visible: conversation.unread > 0
                                text: String(conversation.unread)
                                color: "white"
                                padding: 2
                                background: Rectangle { color: "firebrick"; radius: 6 }
                            }
                        }
                        Label {
                            objectName: "conversationPreview"
                            Layout.fillWidth: true
                            textFormat: Text.StyledText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            text: tab.previewText(model.simcardID, model.sms_text)
                        }
                    }
                    onClicked: tab.openChat(Number(model.groupid), model.sms_address, Number(model.grouptalk) === 1,
                                            tab.conversationTitle(model))
                }
            }
        }

        // The rest of the width, whatever its rows would like.
        ColumnLayout {
            id: chatColumn
            objectName: "chatColumn"
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.fillHeight: true
            visible: tab.chatAddress !== ""

            // The chat's buttons go below its name where both would not fit on one line.
            GridLayout {
                id: chatHead
                Layout.fillWidth: true
                columns: chatColumn.width < titleMetrics.advanceWidth + buttonsWidth + columnSpacing ? 1 : 2
                readonly property real buttonsWidth: {
                    var buttons = [askControl, offerDesktop, settingsButton]
                    var sum = 0
                    for (var i = 0; i < buttons.length; ++i)
                        if (buttons[i].visible)
                            sum += buttons[i].implicitWidth + chatButtons.spacing
                    return sum
                }
                TextMetrics {
                    id: titleMetrics
                    font: chatTitleLabel.font
                    text: tab.chatTitle
                }
                // A long name takes a second line before it gives way.
                Label {
                    id: chatTitleLabel
                    objectName: "chatTitle"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    font.bold: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: tab.chatTitle
                }
                RowLayout {
                    id: chatButtons
                    Layout.alignment: Qt.AlignRight
                    Button {
                        id: askControl
                        objectName: "chatAskControl"
                        visible: !tab.chatIsRoom && !tab.noticeChat && tab.remoteDesktopWindows
                        text: qsTr("请求控制")
                        onClicked: tab.instanceMessage.sendRemoteDesktopRequestFun(false, gConfig.getPhone(), tab.chatAddress)
                    }
                    Button {
                        id: offerDesktop
                        objectName: "chatOfferDesktop"
                        visible: !tab.chatIsRoom && !tab.noticeChat && tab.remoteDesktopWindows
                        text: qsTr("共享我的桌面")
                        onClicked: tab.instanceMessage.sendRemoteDesktopRequestFun(true, gConfig.getPhone(), tab.chatAddress)
                    }
                    Button {
                        id: settingsButton
                        objectName: "chatSettingsButton"
                        text: qsTr("设置")
                        onClicked: chatSettings.open()
                    }
                }
            }

            // Made only while open: a tab that never shows it starts no web engine.
            Loader {
                objectName: "noticeCentre"
                property string tabName: "notices"
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: tab.noticeChat
                visible: active
                source: "WebToolTab.qml"
            }

            ListView {
                id: messages
                objectName: "chatMessages"
                visible: !tab.noticeChat
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                verticalLayoutDirection: ListView.BottomToTop
                model: tab.instanceMessage && tab.chatAddress !== "" && !tab.noticeChat ? tab.instanceMessage.messageList
                                                                                         : null
                // A row's control the keyboard moved to is scrolled into view.
                Connections {
                    target: messages.Window.window
                    function onActiveFocusItemChanged() {
                        var item = messages.Window.activeFocusItem
                        while (item && item.parent !== messages.contentItem)
                            item = item.parent
                        if (!item)
                            return
                        var at = messages.indexAt(item.x + 1, item.y + 1)
                        if (at >= 0)
                            messages.positionViewAtIndex(at, ListView.Contain)
                    }
                }
                delegate: ChatRow {
                    width: ListView.view.width
                    onMeetingJoinRequested: tab.meetingJoinRequested(number, password)
                    objectName: "chatRow_" + model.uuid
                    instanceMessage: tab.instanceMessage
                    messageFormat: tab.messageFormat
                    bodyType: Number(model.simcardID)
                    stored: String(model.sms_text)
                    uuid: String(model.uuid)
                    messageId: Number(model.message_id)
                    sender: String(model.real_address)
                    senderName: tab.senderName(String(model.real_address))
                    sendDate: String(model.sms_send_date)
                    flag: Number(model.sms_flag)
                    percent: model.percent === undefined || model.percent === null ? 100 : Number(model.percent)
                    own: String(model.real_address) === gConfig.getPhone()
                    inRoom: tab.chatIsRoom
                    readCount: model.read_count === undefined || model.read_count === null ? 0 : Number(model.read_count)
                    shownToUser: tab.windowActive
                    onReadReceipt: tab.acknowledge(uuid, from, bodyType)
                    onActionsRequested: rowActions.openFor(this)
                    // The user's own requests are answered by the chat's peer.
                    rdAnswered: tab.remoteAnswers >= 0 && rdTime > 0
                                && (tab.remoteAnswered[own ? tab.chatAddress : sender] || 0) >= rdTime
                }
                // The newest row stays in view unless the user scrolled back to older ones, and
                // always for what the user sends.
                property bool readingOlder: false
                onMovementEnded: readingOlder = !atYEnd
                onMovementStarted: tab.shownHit = ""
                onContentHeightChanged: if (tab.shownHit !== "") Qt.callLater(tab.showHit)
                onHeightChanged: if (tab.shownHit !== "") Qt.callLater(tab.showHit)
                Connections {
                    target: messages.model
                    function onNewRow(row) {
                        var flag = Number(messages.model.get(row, "sms_flag"))
                        if (row === 0 && (!messages.readingOlder || flag === tab.statusSending || flag === 12)) {
                            messages.readingOlder = false
                            messages.positionViewAtBeginning()
                        }
                    }
                }
            }

            Label {
                objectName: "fileProblem"
                visible: tab.fileProblem !== ""
                color: "firebrick"
                text: tab.fileProblem
            }

            ChatInput {
                id: chatInput
                objectName: "chatInputPane"
                visible: !tab.noticeChat
                Layout.fillWidth: true
                instanceMessage: tab.instanceMessage
                messageFormat: tab.messageFormat
                chatAddress: tab.chatAddress
                chatIsRoom: tab.chatIsRoom
                onFileChosen: tab.sendFileOfKind(path, type)
            }
        }

        Label {
            visible: tab.chatAddress === ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("选择一个会话")
        }
    }

    // Remote-desktop requests in window mode (dialog mode asks in boxes of its own).
    readonly property bool remoteDesktopWindows: customizedVersion.getRemoteDesktopDialogType() === 0
    Component.onCompleted: if (remoteDesktopWindows && instanceMessage) instanceMessage.remoteDesktopInit()

    // When the request window last answered each sender; rows of earlier requests are done.
    property var remoteAnswered: ({})
    property int remoteAnswers: 0

    RemoteDesktopRequest {
        id: remoteDesktopRequest
        anchors.centerIn: parent
        instanceMessage: tab.instanceMessage
        onAnsweredChanged: if (answered && from !== "") {
            tab.remoteAnswered[String(from).split("@")[0]] = Date.now()
            tab.remoteAnswers++
        }
    }

    Popup {
        id: remoteAnswerNote
        objectName: "remoteDesktopAnswerNote"
        property string text: ""
        x: (parent.width - width) / 2
        y: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        contentItem: RowLayout {
            Label {
                objectName: "remoteDesktopAnswer"
                textFormat: Text.PlainText
                text: remoteAnswerNote.text
            }
            Button {
                text: qsTr("确定")
                onClicked: remoteAnswerNote.close()
            }
        }
    }

    RemoteDesktopStatus {
        id: remoteDesktopStatus
        instanceMessage: tab.instanceMessage
    }

    Connections {
        target: tab.remoteDesktopWindows ? tab.instanceMessage : null
        function onRemoteDesktopControlRequestSignal(controlMe, from, to, jsonBody) {
            remoteDesktopRequest.ask(controlMe, from, to, jsonBody)
        }
        // The peer's answer to the user's own request; a refusal ends the request's row.
        function onRemoteDesktopControlResponseSignal(controlHe, from, consent) {
            var name = remoteDesktopRequest.senderName(from)
            if (!consent) {
                tab.remoteAnswered[String(from).split("@")[0]] = Date.now()
                tab.remoteAnswers++
            }
            if (controlHe)
                remoteAnswerNote.text = consent ? qsTr("%1同意了控制您的桌面控制请求.").arg(name)
                                                : qsTr("%1拒绝了控制您的桌面控制请求.").arg(name)
            else
                remoteAnswerNote.text = consent ? qsTr("%1同意了您的桌面控制请求.").arg(name)
                                                : qsTr("%1拒绝了您的桌面控制请求.").arg(name)
            remoteAnswerNote.open()
        }
    }

    Connections {
        target: tab.instanceMessage
        function onFriendListChanged() { tab.friendsSeen++ }
    }

    // A session that starts, in either mode, shows its status window.
    Connections {
        target: tab.instanceMessage
        function onRemoteMessage(cmd, param) {
            if (cmd !== "ShowWindow")
                return
            var session = null
            try {
                session = JSON.parse(param)
            } catch (e) {
            }
            if (session === null || typeof session !== "object") {
                console.warn("MessageTab: remote-desktop notice not readable")
                return
            }
            var from = String(session.from === undefined ? "" : session.from)
            remoteDesktopStatus.openFor(from, remoteDesktopRequest.senderName(from), session.controlMe === true)
        }
    }

    SendToSeveral {
        id: sendToSeveral
        anchors.centerIn: parent
        instanceMessage: tab.instanceMessage
    }

    BroadcastPage {
        id: broadcastPage
        anchors.centerIn: parent
        instanceMessage: tab.instanceMessage
    }

    ChatRowActions {
        id: rowActions
        instanceMessage: tab.instanceMessage
    }

    ChatSettings {
        id: chatSettings
        anchors.centerIn: parent
        instanceMessage: tab.instanceMessage
        groupId: tab.chatGroup
        address: tab.chatAddress
        isRoom: tab.chatIsRoom
        notices: tab.noticeChat
        title: tab.chatTitle
        onConversationDeleted: tab.closeChat()
        onFlagChanged: if (kind === kindNames) tab.refreshMemberNames()
    }

    FileLevelDialog {
        id: levelDialog
        ownLevel: tab.ownSecurityLevel
        onChooseAgain: chatInput.chooseFile()
        onSendAt: tab.sendFileAt(path, level)
    }

    Component.onDestruction: closeChat()
}
