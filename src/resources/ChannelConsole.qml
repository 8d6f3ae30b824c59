import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.http 1.0
import "MeetingWords.js" as Words
import "qrc:/KvrWebView/HttpWords.js" as HttpWords

// The push-to-talk channels on their own server: a token first, then the channels, their members
// and what the dispatcher does to them (call, hang up, mute, remove, role, whisper). The password
// goes only into the token request; the page never shows it.
Dialog {
    id: console_
    objectName: "channelConsole"

    property string uid: appState.authInfo ? String(appState.authInfo.userid) : ""
    property string password: appState.authInfo ? String(appState.authInfo.passwd) : ""
    property string token: ""
    property int channelId: -1
    property string said: ""
    // The first member picked for a whisper, -1 when none.
    property int whisperFrom: -1
    property string lastWhisper: ""
    // One request at a time: {kind, url, names, values}.
    property var queue: []
    property var current: null
    // A request is out.
    property bool busy: false

    title: qsTr("频道管理")
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(760, parent ? parent.width : 760)
    height: Math.min(620, parent ? parent.height : 620)

    function start() {
        token = ""
        channelId = -1
        channels.clear()
        members.clear()
        said = ""
        open()
        request("token", gUrl.getPttToken(), ["uid", "pwd"], [uid, password])
    }

    function request(kind, url, names, values) {
        for (var i = 0; i < values.length; ++i) {
            if (String(values[i]).indexOf(",") >= 0) {
                said = qsTr("内容不能包含逗号")
                return false
            }
        }
        queue.push({"kind": kind, "url": url, "names": names.join(","), "values": values.join(",")})
        next()
        return true
    }

    function next() {
        if (current !== null || queue.length === 0)
            return
        current = queue.shift()
        busy = true
        http.httpRequestFun(current.url, current.values, current.names)
    }

    // Every request after the token carries it.
    function withToken(kind, url, names, values) {
        if (token === "") {
            said = qsTr("尚未连接频道服务器")
            return false
        }
        return request(kind, url, ["token"].concat(names), [token].concat(values))
    }

    function loadChannels() {
        return withToken("list", gUrl.getGetPttListAddress(), [], [])
    }

    function openChannel(id) {
        if (id !== channelId)
            members.clear()
        channelId = id
        whisperFrom = -1
        return withToken("members", gUrl.getPttMember(), ["conf_id"], [String(id)])
    }

    function reloadMembers() {
        if (channelId >= 0)
            withToken("members", gUrl.getPttMember(), ["conf_id"], [String(channelId)])
    }

    function addMember(number) {
        number = String(number).trim()
        if (channelId < 0 || number === "")
            return false
        return withToken("changed", gUrl.getPttAddMemberAddress(),
                         ["conf_id", "name", "number", "defaule_muted", "extra_data", "role", "call_now"],
                         [String(channelId), number, number, "false", "", "3", "true"])
    }

    function act(action, member) {
        var id = String(member.id)
        var conf = String(channelId)
        switch (action) {
        case "call":
            return withToken("changed", gUrl.getPttCallAddress(), ["conf_id", "id"], [conf, id])
        case "remove":
            return withToken("changed", gUrl.getPttExit(), ["conf_id", "id"], [conf, id])
        case "hangup":
            return withToken("changed", gUrl.getPttHangupAddress(), ["conf_id", "id", "command"], [conf, id, "hup"])
        case "mute":
            return withToken("changed", gUrl.getPttMuteAddress(), ["conf_id", "id", "command"],
                             [conf, id, "deaf:mute"])
        case "unmute":
            return withToken("changed", gUrl.getPttMuteAddress(), ["conf_id", "id", "command"],
                             [conf, id, "undeaf:unmute"])
        case "role":
            // Manager and member take turns.
            return withToken("changed", gUrl.getPttChangeRollAddress(),
                             ["conf_id", "id", "name", "number", "extra_data", "defaule_muted", "intenal_user", "role"],
                             [conf, id, member.name, member.number, "", "false", "true",
                              member.role === 2 ? "3" : "2"])
        }
        return false
    }

    // A whisper joins two members: the first pick waits for the second.
    function whisper(memberId) {
        if (typeof memberId !== "number" || memberId <= 0)
            return false
        if (whisperFrom < 0) {
            whisperFrom = memberId
            said = qsTr("请选择第二个成员")
            return false
        }
        if (whisperFrom === memberId)
            return false
        lastWhisper = whisperFrom + ":" + memberId
        whisperFrom = -1
        return withToken("changed", gUrl.getPttWhisperAddress(), ["conf_id", "members", "action"],
                         [String(channelId), lastWhisper, "create"])
    }

    function cancelWhisper() {
        if (lastWhisper === "")
            return false
        var pair = lastWhisper
        lastWhisper = ""
        return withToken("changed", gUrl.getPttWhisperAddress(), ["conf_id", "members", "action"],
                         [String(channelId), pair, "cancel"])
    }

    // "host:port" of an address, for saying which server did not answer.
    function serverOf(url) {
        var match = /^[a-z]+:\/\/([^\/?#]*)/i.exec(String(url))
        return match ? match[1] : String(url)
    }

    // The server's answers read as the meeting server's JSON; anything but an object is refused.
    function answered(code, text) {
        var done = current
        current = null
        busy = false
        var reply = null
        try {
            reply = JSON.parse(text)
        } catch (e) {
            reply = null
        }
        var server = serverOf(done.url)
        if (code === 0) {
            said = qsTr("频道服务器（%1）没有应答，请检查网络和服务器地址。").arg(server)
            console.log("ChannelConsole:", done.kind, "no answer from", server)
        } else if (code !== 200) {
            said = qsTr("频道服务器（%1）未能处理请求：%2").arg(server).arg(HttpWords.status(code))
            console.log("ChannelConsole:", done.kind, "answered", code)
        } else if (reply === null || typeof reply !== "object" || Array.isArray(reply)) {
            said = qsTr("频道服务器（%1）的应答无法识别。").arg(server)
            console.log("ChannelConsole:", done.kind, "answered", code, "length", String(text).length)
        } else if (reply.result === "failed") {
            said = qsTr("频道服务器拒绝了请求：%1").arg(String(reply.reason || reply.code || ""))
        } else {
            handle(done.kind, reply)
        }
        next()
    }

    function handle(kind, reply) {
        switch (kind) {
        case "token":
            token = String(reply.token || "")
            if (token === "") {
                said = qsTr("没有取得频道服务器的令牌")
                return
            }
            said = ""
            loadChannels()
            break
        case "list":
            channels.clear()
            var list = Array.isArray(reply.conferences) ? reply.conferences : []
            for (var i = 0; i < list.length; ++i) {
                var c = list[i] || {}
                channels.append({"channelId": Number(c.id || 0), "name": String(c.name || ""),
                                 "number": String(c.join_number || c.call_number || "")})
            }
            break
        case "members":
            // Rows are updated in place: the rows on screen stay while the list is read again.
            var people = Array.isArray(reply.members) ? reply.members : []
            for (var k = 0; k < people.length; ++k) {
                var m = people[k] || {}
                var row = {"memberId": Number(m.id || 0), "name": String(m.name || ""),
                           "number": String(m.number || ""), "role": Number(m.role || 0),
                           "status": Number(m.status === undefined ? 0 : m.status),
                           "muted": m.mute === true || m.mute === 1 || m.is_mute === true}
                if (k < members.count)
                    members.set(k, row)
                else
                    members.append(row)
            }
            while (members.count > people.length)
                members.remove(members.count - 1)
            break
        case "changed":
            said = qsTr("已完成")
            reloadMembers()
            break
        }
    }

    HttpHandle {
        id: http
        onCodeSignal: console_.answered(code, returValue)
    }

    ListModel { id: channels }
    ListModel { id: members }

    contentItem: RowLayout {
        spacing: 8
        ListView {
            id: channelList
            objectName: "consoleChannels"
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            clip: true
            model: channels
            delegate: ItemDelegate {
                objectName: "channel_" + model.channelId
                width: ListView.view.width
                highlighted: model.channelId === console_.channelId
                text: model.name + " " + model.number
                onClicked: console_.openChannel(model.channelId)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                objectName: "consoleMembers"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: members
                delegate: RowLayout {
                    id: row
                    objectName: "consoleMember_" + model.memberId
                    width: ListView.view.width
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: qsTr("%1（%2） %3 %4").arg(model.name).arg(model.number).arg(Words.role(model.role))
                                  .arg(Words.memberState(model.status)) + (model.muted ? qsTr("，已静音") : "")
                    }
                    Button { objectName: "consoleCall"; text: qsTr("呼叫")
                             onClicked: console_.act("call", {"id": model.memberId}) }
                    Button { objectName: "consoleHangup"; text: qsTr("挂断")
                             onClicked: console_.act("hangup", {"id": model.memberId}) }
                    Button { objectName: "consoleMute"; text: model.muted ? qsTr("取消静音") : qsTr("静音")
                             onClicked: console_.act(model.muted ? "unmute" : "mute", {"id": model.memberId}) }
                    Button { objectName: "consoleRole"; text: model.role === 2 ? qsTr("设为成员") : qsTr("设为管理员")
                             onClicked: console_.act("role", {"id": model.memberId, "name": model.name,
                                                               "number": model.number, "role": model.role}) }
                    Button { objectName: "consoleWhisper"; text: qsTr("私语")
                             highlighted: console_.whisperFrom === model.memberId
                             onClicked: console_.whisper(model.memberId) }
                    Button { objectName: "consoleRemove"; text: qsTr("移出")
                             onClicked: console_.act("remove", {"id": model.memberId}) }
                }
            }
            RowLayout {
                TextField {
                    id: addField
                    objectName: "consoleAddNumber"
                    Layout.fillWidth: true
                    enabled: console_.channelId >= 0
                    placeholderText: qsTr("添加成员号码")
                    Accessible.name: qsTr("添加成员")
                    onAccepted: if (console_.addMember(text)) text = ""
                }
                Button {
                    objectName: "consoleCancelWhisper"
                    text: qsTr("结束私语")
                    enabled: console_.lastWhisper !== ""
                    onClicked: console_.cancelWhisper()
                }
            }
            Label {
                objectName: "consoleSaid"
                Layout.fillWidth: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: console_.said
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "consoleRefresh"
            text: qsTr("刷新")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: console_.start()
        }
        Button {
            text: qsTr("关闭")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
