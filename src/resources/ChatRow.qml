import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtMultimedia 5.15
import com.korvane.softphone 1.0

// One message of the chat, drawn by its body type. What a peer wrote reaches the screen only as
// the message format renders it or as plain text; nothing here builds an address from a peer's
// text: pictures come from the chat image provider with a local path, voice from a local file, and
// a link opens on click only for the web and mail.
Frame {
    id: row

    property var instanceMessage: null
    // A shared meeting's "join": its number and password for the meeting tab's join form.
    signal meetingJoinRequested(string number, string password)
    property var messageFormat: null
    // The stored row: body type, body, status, transfer percent and the rest.
    property int bodyType: 0
    property string stored: ""
    property string uuid: ""
    property int messageId: -1
    property string sender: ""
    // The sender's name where the chat shows names (rooms that ask for it); else the account.
    property string senderName: ""
    property string sendDate: ""
    property int flag: 0
    property int percent: 100
    property bool own: false
    // A room's message: the user's own show how many have read them.
    property bool inRoom: false
    property int readCount: 0
    // The row is on screen in the active window.
    property bool shownToUser: false
    // The accounts that have read the user's message, once asked for.
    property string readers: ""

    // A received message the user now sees; the tab sends its receipt once.
    signal readReceipt(string uuid, string from)

    function acknowledgeIfShown() {
        if (shownToUser && !own && flag === 0 && kind !== "roomEvent" && uuid !== "")
            readReceipt(uuid, sender)
    }
    onShownToUserChanged: acknowledgeIfShown()
    onFlagChanged: acknowledgeIfShown()
    Component.onCompleted: acknowledgeIfShown()

    // The readers by name where the contacts know them, as plain text.
    function askReaders() {
        instanceMessage.getReadMessagePerson(uuid, function (code, error, body) {
            var names = []
            var ids = String(body).split(",")
            for (var i = 0; i < ids.length; ++i) {
                if (ids[i] === "")
                    continue
                var name = instanceMessage.getName(ids[i])
                names.push(name !== "" ? name + " (" + ids[i] + ")" : ids[i])
            }
            row.readers = names.length > 0 ? names.join(", ") : qsTr("还没有人读过")
        })
    }

    // The words a copy takes: the text as written, a file's or a share's name.
    function copyText() {
        switch (kind) {
        case "text":
        case "callRecord":
        case "roomEvent":
            return text
        case "file":
        case "picture":
        case "audio":
            return localFile
        case "calendar":
        case "meeting":
            return field("title")
        }
        return ""
    }

    readonly property int statusSending: 11
    readonly property int statusFailed: 13

    // The stored body as an object (file fields), or {message_text} for the text-like kinds.
    readonly property var body: messageFormat ? messageFormat.toJson(stored) : ({})
    readonly property string text: body && body.message_text !== undefined ? String(body.message_text) : ""
    readonly property string localFile: body && body.message_file_local_addr !== undefined
                                        ? String(body.message_file_local_addr) : ""
    readonly property bool downloaded: body && body.message_file_download === true
    readonly property string fileName: localFile.substring(localFile.lastIndexOf("/") + 1)
    // A share's fields; null when the body is not the JSON object a share is.
    readonly property var share: bodyType === InstanceMessage.SHAR_CALENDAR || bodyType === InstanceMessage.SHAR_CONFERENCE
                                 ? parseShare(text) : null
    // The kind of row drawn, as the tests and the accessibility tools read it.
    readonly property string kind: kindOf(bodyType)

    // Remote desktop: the row's own JSON body (with "controlMe"), its time from the uuid's
    // "yyMMddhhmmss" ending, and whether its buttons still apply.
    readonly property var rdBody: bodyType === InstanceMessage.REMOTE_DESKTOP ? parseShare(stored) : null
    readonly property bool rdControlMe: rdBody !== null && rdBody.controlMe === true
    readonly property double rdTime: rowTime(uuid)
    // Set by the tab when the request window answered this sender after the row's time.
    property bool rdAnswered: false
    property bool rdDone: false
    property bool rdFresh: rdTime > 0 && Date.now() - rdTime < 60000
    readonly property bool rdLive: rdFresh && !rdDone && !rdAnswered

    function rowTime(id) {
        var stamp = /(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})$/.exec(String(id))
        if (!stamp)
            return 0
        return new Date(2000 + Number(stamp[1]), Number(stamp[2]) - 1, Number(stamp[3]), Number(stamp[4]),
                        Number(stamp[5]), Number(stamp[6])).getTime()
    }

    function answerRemote(agreed) {
        rdDone = true
        instanceMessage.sendRemoteDesktopResponseFun(rdControlMe, gConfig.getPhone(), sender, stored, agreed)
    }

    function cancelRemote() {
        rdDone = true
        if (rdControlMe)
            instanceMessage.stopCurrentRemoteDesktop()
        else
            instanceMessage.stopCurrentRender()
    }

    Timer {
        running: row.rdFresh
        interval: Math.max(0, 60000 - (Date.now() - row.rdTime))
        onTriggered: row.rdFresh = false
    }

    // The transfer as it goes; the stored percent until the first report.
    property int livePercent: percent

    function kindOf(type) {
        switch (type) {
        case InstanceMessage.TEXT:
        case InstanceMessage.MESSAGE_AT:
            return "text"
        case InstanceMessage.IMAGE:
            return "picture"
        case InstanceMessage.MESSAGE_FILE:
            return "file"
        case InstanceMessage.AUDIO:
            return "audio"
        case InstanceMessage.SINGLE_CALL_RECORD:
            return "callRecord"
        case InstanceMessage.SHAR_CALENDAR:
            return share ? "calendar" : "unreadable"
        case InstanceMessage.SHAR_CONFERENCE:
            return share ? "meeting" : "unreadable"
        case InstanceMessage.GROUP_KICK:
        case InstanceMessage.GROUP_CREATE:
        case InstanceMessage.GROUP_INVITE:
            return "roomEvent"
        case InstanceMessage.REMOTE_DESKTOP:
            return "remoteDesktop"
        default:
            return "unsupported"
        }
    }

    function parseShare(json) {
        try {
            var parsed = JSON.parse(json)
            return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : null
        } catch (e) {
            return null
        }
    }

    function field(name) {
        var value = share ? share[name] : undefined
        return value === undefined || value === null ? "" : String(value)
    }

    // A local file as an address; every path element escaped, so "#" or "?" stays part of the name.
    function localUrl(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/")
    }

    // The kinds the program carries an icon for; others get the plain one.
    readonly property var iconKinds: ["txt", "doc", "docx", "pdf", "xls", "xlsx", "ppt", "pptx", "zip", "rar", "7z",
        "png", "jpg", "jpeg", "gif", "bmp", "mp3", "wav", "amr", "mp4", "avi"]

    function fileIcon(name) {
        if (!messageFormat)
            return ""
        var icon = messageFormat.getIconUrl(name)
        var kind = icon.substring(icon.lastIndexOf("/") + 1, icon.length - 4)
        return iconKinds.indexOf(kind) >= 0 ? icon : messageFormat.getUrlWithError(name)
    }

    // Links of a rendered body open on click, and only for the web and mail.
    function openLink(link) {
        var target = String(link)
        if (!/^(https?:\/\/|mailto:)/i.test(target)) {
            console.warn("ChatRow: link not opened, not a web or mail address")
            return false
        }
        return Qt.openUrlExternally(target)
    }

    function transferText() {
        if (own) {
            if (flag === statusFailed)
                return qsTr("发送失败")
            // Sent once the message has left after its upload, not when the upload ends.
            if (livePercent < 100 || flag === statusSending)
                return qsTr("正在发送 %1%").arg(livePercent)
            return qsTr("已发送")
        }
        if (!downloaded)
            return livePercent < 100 ? qsTr("正在接收 %1%").arg(livePercent) : qsTr("正在接收")
        return qsTr("已保存到 %1").arg(localFile)
    }

    Connections {
        target: row.instanceMessage
        function onMessagePercentChanged(message_id, percent) {
            // An upload's figures restart once its folder is made; the row's do not go back.
            if (message_id === row.messageId)
                row.livePercent = row.own && row.flag === row.statusSending ? Math.max(row.livePercent, percent)
                                                                             : percent
        }
    }

    ColumnLayout {
        anchors.fill: parent

        Label {
            objectName: "chatSender"
            visible: row.kind !== "roomEvent"
            textFormat: Text.PlainText
            font.pixelSize: 11
            text: (row.senderName !== "" ? row.senderName : row.sender) + "  " + row.sendDate
        }

        // Text: the markup rendered by the message format.
        Text {
            objectName: "chatBody"
            visible: row.kind === "text"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.RichText
            text: visible && row.messageFormat ? row.messageFormat.formatToHtml(row.text, 20) : ""
            onLinkActivated: row.openLink(link)
        }

        // Call records, room events: a line of plain text.
        Label {
            objectName: "chatNote"
            visible: row.kind === "callRecord" || row.kind === "roomEvent"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            horizontalAlignment: row.kind === "roomEvent" ? Text.AlignHCenter : Text.AlignLeft
            color: "gray"
            text: row.text
        }

        // The parts below are made only for a row of their kind: every row made all of them, which
        // made a chat's first screen of rows wait.

        // Picture: the local copy through the chat image provider.
        Loader {
            active: row.kind === "picture"
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
                Image {
                    objectName: "chatPicture"
                    asynchronous: true
                    // A long chat holds many pictures: each is kept only while its row exists.
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 300
                    source: row.kind === "picture" && row.localFile !== "" && (row.own || row.downloaded)
                            ? "image://ImImage/" + row.localFile.replace(/%/g, "%25") : ""
                }
                Label {
                    visible: !row.own && !row.downloaded
                    text: qsTr("正在接收图片")
                }
                Button {
                    objectName: "chatPictureSave"
                    visible: row.localFile !== "" && (row.own || row.downloaded)
                    text: qsTr("另存为")
                    onClicked: gFile.saveImageToLocal(row.localFile)
                }
            }
        }

        // File: name, size and how the transfer goes. A received file is not opened from here: it
        // may be a program, so the row says where it was saved.
        Loader {
            active: row.kind === "file"
            visible: active
            Layout.fillWidth: true
            sourceComponent: RowLayout {
                Image {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    sourceSize.width: 32
                    cache: false
                    source: row.kind === "file" ? row.fileIcon(row.fileName) : ""
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "chatFileName"
                        Layout.fillWidth: true
                        elide: Text.ElideMiddle
                        textFormat: Text.PlainText
                        text: row.fileName
                    }
                    Label {
                        objectName: "chatFileSize"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        text: row.body && row.body.message_file_size !== undefined ? String(row.body.message_file_size) : ""
                    }
                    Label {
                        objectName: "chatFileTransfer"
                        Layout.fillWidth: true
                        wrapMode: Text.WrapAnywhere
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: row.flag === row.statusFailed ? "firebrick" : "gray"
                        text: row.kind === "file" ? row.transferText() : ""
                    }
                }
                HoverHandler {
                    onHoveredChanged: hovered ? gConfig.setMouseCursor(13) : gConfig.releaseMouseCursor()
                }
            }
        }

        // Voice: played from the local file.
        Loader {
            active: row.kind === "audio"
            visible: active
            Layout.fillWidth: true
            sourceComponent: RowLayout {
                // Made only for a voice row: a player for every row of a long chat made its rows slow.
                Audio {
                    id: voice
                    autoLoad: false
                }
                Button {
                    objectName: "chatVoicePlay"
                    enabled: row.localFile !== "" && (row.own || row.downloaded)
                    text: voice.playbackState === Audio.PlayingState ? qsTr("停止") : qsTr("播放语音")
                    onClicked: {
                        if (voice.playbackState === Audio.PlayingState) {
                            voice.stop()
                            return
                        }
                        voice.source = row.localUrl(row.localFile)
                        voice.play()
                    }
                }
                Label {
                    objectName: "chatVoiceState"
                    textFormat: Text.PlainText
                    text: voice.error !== Audio.NoError ? qsTr("无法播放：%1").arg(voice.errorString)
                          : (!row.own && !row.downloaded ? qsTr("正在接收语音") : "")
                }
            }
        }

        // Calendar share: its fields as plain text; kept in the user's own calendar on request.
        Loader {
            active: row.kind === "calendar"
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
                Label { objectName: "chatShareTitle"; textFormat: Text.PlainText; font.bold: true; text: row.field("title") }
                Label { textFormat: Text.PlainText; text: row.field("type_text") }
                // Its time once: from its start to its end, the end's date left out on the start's day.
                Label {
                    objectName: "chatCalendarTime"
                    textFormat: Text.PlainText
                    text: {
                        var date = row.field("date")
                        var start = row.field("start_time")
                        var end = row.field("end_time")
                        // A share that gives the times of day alone gives their day beside them.
                        if (start.length <= 5 && date !== "")
                            start = date + " " + start
                        if (end !== "" && end.length <= 5 && date !== "")
                            end = date + " " + end
                        if (end === "" || end === start)
                            return start
                        var sameDay = end.substring(0, 10) === start.substring(0, 10)
                        return qsTr("%1 至 %2").arg(start).arg(sameDay ? end.substring(11) : end)
                    }
                }
                Label { Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText; text: row.field("describe") }
                Button {
                    objectName: "chatCalendarSave"
                    text: qsTr("保存到我的日程")
                    onClicked: {
                        if (row.instanceMessage.addTomyCalendar(row.sender, row.field("title"), row.field("type_text"),
                                                                row.field("start_time"), row.field("end_time"),
                                                                row.field("date"), row.field("hour_minute"),
                                                                row.field("describe")))
                            text = qsTr("已保存到我的日程")
                    }
                }
            }
        }

        // Meeting share: title, creator, number, password and time as plain text.
        Loader {
            active: row.kind === "meeting"
            visible: active
            Layout.fillWidth: true
            sourceComponent: GridLayout {
                objectName: "chatMeetingShare"
                columns: 2
                Label { Layout.columnSpan: 2; objectName: "chatMeetingTitle"; textFormat: Text.PlainText; font.bold: true; text: row.field("title") }
                Label { text: qsTr("发起人") }
                Label { textFormat: Text.PlainText; text: row.field("creater") }
                Label { text: qsTr("会议号") }
                Label { objectName: "chatMeetingNumber"; textFormat: Text.PlainText; text: row.field("id") }
                Label { text: qsTr("密码") }
                Label { textFormat: Text.PlainText; text: row.field("pwd") }
                Label { text: qsTr("时间") }
                Label { textFormat: Text.PlainText; text: row.field("start_time") }
                Button {
                    Layout.columnSpan: 2
                    objectName: "chatMeetingJoin"
                    visible: typeof MeetingEngine !== "undefined"
                    text: qsTr("加入会议")
                    onClicked: row.meetingJoinRequested(row.field("id"), row.field("pwd"))
                }
            }
        }

        // Remote desktop: answer or cancel within a minute of the row's time, then it has ended.
        Loader {
            active: row.kind === "remoteDesktop"
            visible: active
            Layout.fillWidth: true
            sourceComponent: ColumnLayout {
                Label {
                    objectName: "chatRemoteDesktop"
                    color: "gray"
                    text: row.rdControlMe ? qsTr("远程桌面：对方控制我的桌面") : qsTr("远程桌面：我控制对方的桌面")
                }
                RowLayout {
                    visible: row.rdLive
                    Button {
                        objectName: "chatRemoteAgree"
                        visible: !row.own
                        text: qsTr("同意")
                        onClicked: row.answerRemote(true)
                    }
                    Button {
                        objectName: "chatRemoteRefuse"
                        visible: !row.own
                        text: qsTr("拒绝")
                        onClicked: row.answerRemote(false)
                    }
                    Button {
                        objectName: "chatRemoteCancel"
                        visible: row.own
                        text: qsTr("取消")
                        onClicked: row.cancelRemote()
                    }
                }
                Label {
                    objectName: "chatRemoteEnded"
                    visible: !row.rdLive
                    color: "gray"
                    text: qsTr("远程控制已结束")
                }
            }
        }

        Loader {
            active: row.kind === "unsupported" || row.kind === "unreadable"
            visible: active
            sourceComponent: Label {
                objectName: "chatUnsupported"
                color: "gray"
                text: row.kind === "unreadable" ? qsTr("无法显示此消息") : qsTr("此类消息无法在这里显示")
            }
        }

        Loader {
            active: row.own && row.inRoom && row.kind !== "roomEvent"
            visible: active
            Layout.fillWidth: true
            sourceComponent: RowLayout {
                Button {
                    objectName: "chatReadCount"
                    flat: true
                    text: qsTr("%1人已读").arg(row.readCount)
                    onClicked: row.askReaders()
                }
                Label {
                    objectName: "chatReaders"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    visible: row.readers !== ""
                    text: row.readers
                }
            }
        }

        Label {
            objectName: "chatRowStatus"
            visible: row.kind !== "file" && (row.flag === row.statusSending || row.flag === row.statusFailed)
            color: row.flag === row.statusFailed ? "firebrick" : "gray"
            text: row.flag === row.statusFailed ? qsTr("发送失败") : qsTr("发送中…")
        }
    }

    // The row's actions (copy, mark read, delete) are offered by the chat's one menu.
    signal actionsRequested()

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.actionsRequested()
    }
}
