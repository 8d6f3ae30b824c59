import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "MeetingWords.js" as Words

// The meeting the user is in: its members page by page with their role and state in words, what
// the host does to them, speaking requests asked and answered, and the host's notice that the
// user was muted.
Dialog {
    id: view
    objectName: "meetingRoomView"

    property var engine: null
    property var instanceMessage: null
    property var messageFormat: null
    // The call controller: the user's own call into this meeting, in words.
    property var phoneCall: null
    // The meeting's own chat room; "" when the meeting names none.
    readonly property string chatRoom: room ? Words.chatRoomOf(room.extraData) : ""
    signal meetingJoinRequested(string number, string password)
    readonly property var room: engine ? engine.currentMeeting : null
    readonly property int roomId: room ? room.id : -1
    readonly property var self: room ? room.self : null
    readonly property bool host: self !== null && (Number(self.Role) === 1 || Number(self.Role) === 2)
    readonly property int page: pageShown
    readonly property int pages: room ? Math.max(1, room.pages) : 1
    readonly property int onlineCount: room ? room.online_count : 0
    property int pageShown: 1
    property string said: ""
    property bool muted: false
    // The device's network rating (0 none to 5 very good), told to the meeting while the user is
    // in its call.
    property var networkQuality: null
    property int lastRating: -1
    // The request to leave is on its way: the view stays open until the server took it.
    property bool leaving: false
    // The user left this meeting (the server took it).
    signal left(int roomId)

    title: room ? room.name : ""
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    // Most of a large window; all of a small one.
    width: parent ? Math.min(parent.width, Math.max(760, parent.width * 0.7)) : 760
    height: parent ? Math.min(parent.height, Math.max(640, parent.height * 0.85)) : 640

    function openRoom() {
        said = ""
        leaving = false
        muted = false
        subtitleLines.clear()
        showPage(1)
        open()
        readSubtitles()
        addField.forceActiveFocus()
    }

    // ---- subtitles: sent and read as Base64url, shown as plain text ----
    // The field keeps what was typed until the server took it: a refused line can be sent again.
    function sendSubtitle(text) {
        if (!engine || roomId < 0 || text === "")
            return false
        engine.sendChatSubtitle(roomId, text, function (code, error, body) {
            if (code !== "00000") {
                view.said = qsTr("字幕发送失败：%1").arg(error)
                return
            }
            if (subtitleField.text === text)
                subtitleField.text = ""
        })
        return true
    }

    function readSubtitles() {
        if (!engine || roomId < 0)
            return
        var asked = roomId
        engine.getChatSubtitle(roomId, function (code, error, body) {
            if (asked !== view.roomId)
                return
            if (code !== "00000") {
                view.said = qsTr("字幕读取失败：%1").arg(error)
                return
            }
            var lines = []
            try {
                lines = JSON.parse(body)
            } catch (e) {
                lines = []
            }
            if (!Array.isArray(lines))
                return
            subtitleLines.clear()
            for (var i = 0; i < lines.length; ++i) {
                var line = lines[i] || {}
                var said = Words.decodeBase64Url(line.text)
                var who = view.memberName(Number(line.member_id)) || String(line.number || "")
                subtitleLines.append({"who": who, "line": said === null ? qsTr("无法识别的字幕") : said})
            }
        })
    }

    // The user's own member is in the call.
    function selfInCall() {
        var members = engine ? engine.memberList : null
        if (!members || !self)
            return false
        // Asked of every member, also those a large list has not shown yet.
        return Number(members.memberData(self.id, 5)) === 5
    }

    function ratingChanged(rating) {
        var previous = lastRating
        lastRating = rating
        if (!engine || !opened || roomId < 0 || rating === previous || !selfInCall())
            return
        if (previous >= 0 && rating < previous)
            toast.show(rating === 0 ? qsTr("网络已断开") : qsTr("网络变差了"))
        engine.sendSelfNetworkStatus(roomId, rating, function (code, error, body) {
            if (code !== "00000")
                view.engine.log("MeetingEngine", "network status not sent: " + code)
        })
    }

    function showPage(number) {
        if (!engine || number < 1 || (number > pages && number !== 1))
            return false
        pageShown = number
        engine.setRequestPage(number)
        return true
    }

    function addMember(number) {
        number = String(number).trim()
        if (!engine || roomId < 0 || number === "")
            return false
        engine.addMember(roomId, number, number, true)
        said = qsTr("已邀请 %1").arg(number)
        return true
    }

    function act(action, memberId) {
        if (!engine || roomId < 0)
            return
        switch (action) {
        case "call": engine.callMember(roomId, memberId); break
        case "hangup": engine.hangupMember(roomId, memberId); break
        case "mute": engine.muteMember(roomId, memberId, true); break
        case "unmute": engine.muteMember(roomId, memberId, false); break
        case "remove":
            engine.deleteMember(roomId, memberId, function (code, error, body) {
                if (code !== "00000")
                    view.said = qsTr("移出成员失败：%1").arg(error)
            })
            break
        case "owner":
            engine.transConfOwner(roomId, memberId, function (code, error, body) {
                view.said = code === "00000" ? qsTr("已移交主持人") : qsTr("移交主持人失败：%1").arg(error)
            })
            break
        }
    }

    function askToSpeak() {
        if (!engine || roomId < 0 || !self)
            return false
        said = ""
        engine.memberRequestSpeak(roomId, self.id, function (code, error, body) {
            view.said = code === "00000" ? qsTr("已申请发言") : qsTr("申请发言失败：%1").arg(error)
        })
        return true
    }

    function answer(memberId, index, accept) {
        if (!engine || roomId < 0)
            return
        engine.answerSpeakRequest(roomId, memberId, index, accept ? 1 : 2)
    }

    // Closed once the server let the user go; a refusal is said here, where the user looks, and
    // the user stays in the meeting.
    function leave() {
        if (!engine || roomId < 0 || leaving)
            return false
        leaving = true
        said = qsTr("正在退出会议…")
        var asked = roomId
        engine.deleteMember(roomId, -1, function (code, error, body) {
            view.leaving = false
            if (code !== "00000") {
                view.said = qsTr("退出会议失败：%1").arg(error)
                return
            }
            view.said = ""
            view.left(asked)
            if (asked !== view.roomId)
                return
            meetingChat.close()
            view.close()
        })
        return true
    }

    function memberName(memberId) {
        var members = engine ? engine.memberList : null
        if (!members)
            return ""
        var name = members.memberData(memberId, 1)
        return name === undefined || name === null ? "" : String(name)
    }

    // The canvas lays out the members in the call; the host tells the server when their number
    // changes.
    onOnlineCountChanged: {
        if (engine && opened && host && onlineCount >= 1 && onlineCount <= 24)
            engine.modifyConferenceCanvas(roomId, onlineCount)
    }

    Connections {
        target: view.engine
        function onMutedSignal() {
            view.muted = true
        }
        function onConfMemberSpeakText(confId, memberName, memberNumber, memberId, speakText) {
            if (confId === view.roomId)
                subtitleLines.append({"who": String(memberName || memberNumber), "line": String(speakText)})
        }
    }

    Connections {
        target: view.networkQuality
        function onConnQualityChanged() { view.ratingChanged(view.networkQuality.connQuality) }
    }

    ListModel { id: subtitleLines }

    Connections {
        target: view.instanceMessage
        function onUpdageMeetingMember() {
            if (view.engine && view.roomId >= 0)
                view.engine.getMemberList()
        }
    }

    contentItem: ColumnLayout {
        spacing: 6
        Repeater {
            model: view.phoneCall ? view.phoneCall.activeCallList : null
            delegate: Label {
                readonly property var call: model.call
                objectName: "roomCall"
                visible: call !== null && call.m_isConference && call.conf_id === view.roomId
                Layout.fillWidth: true
                font.bold: true
                color: call !== null && Number(call.state) === 5 ? "#1e8449" : palette.windowText
                text: call !== null ? Words.meetingCallState(call.state) : ""
            }
        }
        Label {
            objectName: "roomMuted"
            visible: view.muted
            Layout.fillWidth: true
            color: "#c0392b"
            text: qsTr("主持人已将您静音")
        }
        RowLayout {
            Label {
                objectName: "roomCount"
                Layout.fillWidth: true
                text: view.room ? qsTr("成员 %n 人，在线 %1 人", "", Number(view.room.total)).arg(view.onlineCount) : ""
            }
            Button {
                objectName: "roomPrevious"
                text: qsTr("上一页")
                enabled: view.page > 1
                onClicked: view.showPage(view.page - 1)
            }
            Label {
                objectName: "roomPage"
                text: qsTr("第 %1 / %2 页").arg(view.page).arg(view.pages)
            }
            Button {
                objectName: "roomNext"
                text: qsTr("下一页")
                enabled: view.page < view.pages
                onClicked: view.showPage(view.page + 1)
            }
        }
        // The members take the height the rest leaves, in whole rows: a row cut at the bottom
        // hides its buttons.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: members.rowHeight
            implicitHeight: members.rowHeight * 4
            ListView {
                id: members
                objectName: "roomMembers"
                // The height of a row, as the first one has it.
                property real rowHeight: 0
                // The heights of the rows made, by index, and the room left under the last row:
                // scrolled to its end the list then starts at a row's top as it does at rest (rows
                // of two heights left the top one cut there).
                property var rowHeights: ({})
                property real endPadding: 0
                function measureEnd() {
                    var shown = 0
                    for (var i = count - 1; i >= 0; --i) {
                        var row = rowHeights[i] !== undefined ? rowHeights[i] : rowHeight
                        if (shown + row > height + 0.5) {
                            endPadding = Math.max(0, height - shown)
                            return
                        }
                        shown += row
                    }
                    endPadding = 0
                }
                function rowMeasured(index, measured) {
                    if (index === 0)
                        rowHeight = measured
                    rowHeights[index] = measured
                    Qt.callLater(measureEnd)
                }
                onHeightChanged: Qt.callLater(measureEnd)
                onCountChanged: Qt.callLater(measureEnd)
                footer: Item {
                    width: 1
                    height: members.endPadding
                }
                width: parent.width
                height: rowHeight > 0 ? Math.max(rowHeight, Math.floor(parent.height / rowHeight) * rowHeight)
                                      : parent.height
                snapMode: ListView.SnapToItem
                clip: true
                model: view.engine ? view.engine.memberList : null
                // The words first, the host's buttons beside them where the row has room, else below:
                // a role or state is never hidden behind a button.
                delegate: Flow {
                    id: row
                    objectName: "member_" + model.id
                    readonly property int memberId: Number(model.id)
                    width: ListView.view.width
                    spacing: 6
                    onHeightChanged: members.rowMeasured(index, height)
                    Component.onCompleted: members.rowMeasured(index, height)
                    Label {
                        objectName: "memberText"
                        width: Math.min(row.width, Math.max(implicitWidth, row.width - actions.width - row.spacing))
                        height: Math.max(implicitHeight, actions.visible ? callButton.implicitHeight : 0)
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: qsTr("%1 %2 %3").arg(Words.member(view.instanceMessage, model.name, model.number))
                                  .arg(Words.role(model.role)).arg(Words.memberState(model.status))
                              + (model.is_mute ? qsTr("，已静音") : "") + (model.isSpeaking ? qsTr("，正在发言") : "")
                    }
                    Flow {
                        id: actions
                        // As wide as its buttons on one line, unless the row is narrower.
                        readonly property real oneLineWidth: {
                            var sum = 0
                            var shown = 0
                            for (var i = 0; i < children.length; ++i) {
                                if (children[i].visible) {
                                    sum += children[i].implicitWidth
                                    ++shown
                                }
                            }
                            return shown > 0 ? sum + spacing * (shown - 1) : 0
                        }
                        width: Math.min(row.width, oneLineWidth)
                        spacing: 6
                        visible: view.host
                        Button {
                            id: callButton
                            objectName: "memberCall"
                            text: qsTr("呼叫")
                            onClicked: view.act("call", row.memberId)
                        }
                        Button {
                            objectName: "memberHangup"
                            text: qsTr("挂断")
                            onClicked: view.act("hangup", row.memberId)
                        }
                        Button {
                            objectName: "memberMute"
                            text: model.is_mute ? qsTr("取消静音") : qsTr("静音")
                            onClicked: view.act(model.is_mute ? "unmute" : "mute", row.memberId)
                        }
                        Button {
                            objectName: "memberOwner"
                            visible: Number(model.role) !== 1
                            text: qsTr("设为主持人")
                            onClicked: view.act("owner", row.memberId)
                        }
                        Button {
                            objectName: "memberRemove"
                            visible: Number(model.role) !== 1
                            text: qsTr("移出")
                            onClicked: view.act("remove", row.memberId)
                        }
                    }
                }
            }
        }
        Label { text: qsTr("字幕"); font.bold: true }
        ListView {
            objectName: "roomSubtitles"
            Layout.fillWidth: true
            // Fewer lines in a small window, where the members need the room.
            Layout.preferredHeight: view.height < 800 ? 48 : 110
            clip: true
            model: subtitleLines
            delegate: Label {
                objectName: "subtitleLine"
                width: ListView.view.width
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: model.who + "：" + model.line
            }
            onCountChanged: positionViewAtEnd()
        }
        RowLayout {
            TextField {
                id: subtitleField
                objectName: "roomSubtitleInput"
                Layout.fillWidth: true
                placeholderText: qsTr("发送字幕")
                Accessible.name: qsTr("字幕")
                onAccepted: view.sendSubtitle(text)
            }
            Button {
                objectName: "roomSubtitleRead"
                text: qsTr("刷新字幕")
                onClicked: view.readSubtitles()
            }
        }
        Label {
            visible: view.host && requests.count > 0
            font.bold: true
            text: qsTr("发言申请")
        }
        Repeater {
            id: requests
            model: view.host && view.room ? view.room.requests : []
            delegate: RowLayout {
                objectName: "request_" + modelData.member_id
                visible: Number(modelData.requestStatus) === 0
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: qsTr("%1 申请发言").arg(view.memberName(modelData.member_id) || modelData.number)
                }
                Button {
                    objectName: "requestAccept"
                    text: qsTr("同意")
                    onClicked: view.answer(modelData.member_id, modelData.index, true)
                }
                Button {
                    objectName: "requestReject"
                    text: qsTr("拒绝")
                    onClicked: view.answer(modelData.member_id, modelData.index, false)
                }
            }
        }
        RowLayout {
            visible: view.host
            TextField {
                id: addField
                objectName: "roomAddNumber"
                Layout.fillWidth: true
                placeholderText: qsTr("添加成员号码")
                Accessible.name: qsTr("添加成员")
                onAccepted: if (view.addMember(text)) text = ""
            }
            Button {
                objectName: "roomAdd"
                text: qsTr("添加")
                enabled: addField.text.trim() !== ""
                onClicked: if (view.addMember(addField.text)) addField.text = ""
            }
        }
        Label {
            objectName: "roomSaid"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: view.said
        }
    }

    // The buttons wrap onto another line where the dialog is too narrow for them all.
    footer: Control {
        padding: 12
        topPadding: 0
        contentItem: Flow {
            spacing: 6
            Button {
                objectName: "roomCallAll"
                visible: view.host
                text: qsTr("全部呼叫")
                onClicked: view.engine.callAllMember(view.roomId)
            }
            Button {
                objectName: "roomHangupAll"
                visible: view.host
                text: qsTr("全部挂断")
                onClicked: confirmHangupAll.open()
            }
            Button {
                objectName: "roomMuteAll"
                visible: view.host
                text: qsTr("全部静音")
                onClicked: view.engine.muteAllMember(view.roomId, true)
            }
            Button {
                objectName: "roomUnmuteAll"
                visible: view.host
                text: qsTr("全部取消静音")
                onClicked: view.engine.muteAllMember(view.roomId, false)
            }
            Button {
                objectName: "roomAskToSpeak"
                visible: !view.host
                text: qsTr("申请发言")
                onClicked: view.askToSpeak()
            }
            Button {
                objectName: "roomChat"
                enabled: view.chatRoom !== "" && view.instanceMessage !== null
                text: view.chatRoom !== "" ? qsTr("会议聊天") : qsTr("本会议没有聊天")
                onClicked: meetingChat.openFor(view.chatRoom, view.room.name)
            }
            Button {
                objectName: "roomLeave"
                text: qsTr("退出会议")
                enabled: !view.leaving
                onClicked: view.leave()
            }
            Button {
                objectName: "roomClose"
                text: qsTr("关闭")
                onClicked: view.reject()
            }
        }
    }

    ToolTip {
        id: toast
        objectName: "networkToast"
        timeout: 4000
        function show(text) {
            toast.text = text
            toast.open()
        }
    }

    MeetingChat {
        id: meetingChat
        instanceMessage: view.instanceMessage
        messageFormat: view.messageFormat
        onMeetingJoinRequested: view.meetingJoinRequested(number, password)
    }

    MeetingConfirm {
        id: confirmHangupAll
        objectName: "confirmHangupAll"
        text: qsTr("挂断会议“%1”的全部成员？").arg(view.room ? view.room.name : "")
        onYes: view.engine.hangupAllMember(view.roomId)
    }
}
