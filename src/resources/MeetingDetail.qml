import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.class.clipboard 1.0
import "MeetingWords.js" as Words

// One meeting's details and members. Anyone may copy its details, share it into a chat or join
// it; its creator may also change or delete it (after a confirmation that names it, No by default).
Dialog {
    id: detail
    objectName: "meetingDetail"

    property var engine: null
    property var instanceMessage: null
    property int roomId: -1
    readonly property var room: engine ? engine.currentMeetingDetail : null
    property bool creator: false

    signal joinRequested(int roomId)
    signal modifyRequested(int roomId)

    title: room ? room.name : ""
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width : 560)
    height: Math.min(640, parent ? parent.height : 640)

    function show(id) {
        roomId = id
        said.text = ""
        if (engine)
            engine.setCurrMeetingRooomDetailId(id)
        refresh()
        open()
        copyButton.forceActiveFocus()
    }

    function refresh() {
        creator = engine ? engine.isCreator(roomId) : false
        if (!engine || !room || room.id !== roomId)
            return
        var numbers = []
        var members = engine.memberListDetail
        for (var i = 0; i < members.rowCount(); ++i)
            numbers.push(String(members.data(members.index(i, 0), 2)))
        if (numbers.length > 0)
            gConfig.createConferenceHeadImage(roomId, numbers.join(","))
    }

    function joinNumber() {
        return room ? (room.joinNum !== "" ? room.joinNum : room.number) : ""
    }

    function timeText() {
        if (!room)
            return ""
        if (room.startTime !== "")
            return room.endTime !== "" ? room.startTime + " - " + room.endTime : room.startTime
        return room.createTime
    }

    function copyDetails() {
        if (!room)
            return ""
        var text = Words.copyText(room.name, joinNumber(), room.pin, timeText())
        clipBoard.setClipboard(text)
        said.text = qsTr("已复制会议信息")
        return text
    }

    // Into a chat: the join number as "id", the pin as "pwd".
    function share(destination, grouptalk) {
        if (!room || !instanceMessage || destination === "")
            return false
        var ok = instanceMessage.sharMeetingto(destination, 14, grouptalk, room.owner, room.name, Number(room.type),
                                               joinNumber(), room.pin, timeText())
        said.text = ok ? qsTr("已分享会议") : qsTr("分享会议失败")
        return ok
    }

    function requestDelete() {
        confirmDelete.open()
    }

    // The dialog closes once the room is gone; a refusal is said in it.
    function deleteNow() {
        if (!engine || !creator)
            return false
        said.text = qsTr("正在删除会议…")
        engine.deleteConference(roomId)
        return true
    }

    ClipBoard { id: clipBoard }

    Connections {
        target: detail.engine
        function onMeetingDetailChanged() { detail.refresh() }
        function onDeleteConferenceInfo(id) { if (id === detail.roomId) detail.close() }
        // Said where the user is looking: in the dialog still open, not only on the tab behind it.
        function onConferenceChangeFailed(id, deletion, reason) {
            if (id === detail.roomId && detail.opened)
                said.text = deletion ? qsTr("删除会议失败：%1").arg(reason) : qsTr("修改会议失败：%1").arg(reason)
        }
    }

    contentItem: ColumnLayout {
        spacing: 6
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Label { text: qsTr("会议名称") }
            Label { objectName: "detailName"; Layout.fillWidth: true; textFormat: Text.PlainText; elide: Text.ElideRight
                    text: detail.room ? detail.room.name : "" }
            Label { text: qsTr("会议号") }
            Label { objectName: "detailNumber"; textFormat: Text.PlainText; text: detail.joinNumber() }
            Label { text: qsTr("会议密码") }
            Label { objectName: "detailPin"; textFormat: Text.PlainText
                    text: detail.room && detail.room.pin !== "" ? detail.room.pin : qsTr("无") }
            Label { text: qsTr("会议时间") }
            Label { objectName: "detailTime"; textFormat: Text.PlainText; text: detail.timeText() }
            Label { text: qsTr("可见范围") }
            Label { text: detail.room ? Words.zone(detail.room.zone) : "" }
            Label { text: qsTr("会议类型") }
            Label { text: detail.room && Number(detail.room.call_type) === 1 ? qsTr("音频会议") : qsTr("视频会议") }
            Label { text: qsTr("状态") }
            Label { objectName: "detailState"
                    text: detail.room ? qsTr("%1，在线 %2 / 成员 %n", "", Number(detail.room.member_count))
                                                 .arg(Words.running(detail.room.isRunning)).arg(detail.room.online_count) : "" }
            Label { text: qsTr("说明") }
            Label { Layout.fillWidth: true; wrapMode: Text.Wrap; textFormat: Text.PlainText
                    text: detail.room ? detail.room.desc : "" }
        }
        Label { text: qsTr("成员"); font.bold: true }
        ListView {
            objectName: "detailMembers"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 80
            clip: true
            model: detail.engine ? detail.engine.memberListDetail : null
            delegate: Label {
                width: ListView.view.width
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: qsTr("%1 %2 %3").arg(Words.member(detail.instanceMessage, model.name, model.number))
                          .arg(Words.role(model.role)).arg(Words.memberState(model.status))
            }
        }
        RowLayout {
            visible: detail.instanceMessage !== null
            TextField {
                id: shareTo
                objectName: "detailShareTo"
                Layout.fillWidth: true
                placeholderText: qsTr("分享到（号码或群）")
                Accessible.name: qsTr("分享到")
                onAccepted: detail.share(text.trim(), groupBox.checked)
            }
            CheckBox { id: groupBox; text: qsTr("群聊") }
            Button {
                objectName: "detailShare"
                text: qsTr("分享")
                enabled: shareTo.text.trim() !== ""
                onClicked: detail.share(shareTo.text.trim(), groupBox.checked)
            }
        }
        Label { id: said; objectName: "detailSaid"; Layout.fillWidth: true; wrapMode: Text.Wrap
                textFormat: Text.PlainText }
    }

    footer: DialogButtonBox {
        Button {
            id: copyButton
            objectName: "detailCopy"
            text: qsTr("复制")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: detail.copyDetails()
        }
        Button {
            objectName: "detailJoin"
            text: qsTr("加入")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: { detail.joinRequested(detail.roomId); detail.close() }
        }
        Button {
            objectName: "detailModify"
            text: qsTr("修改")
            visible: detail.creator
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: detail.modifyRequested(detail.roomId)
        }
        Button {
            objectName: "detailDelete"
            text: qsTr("删除")
            visible: detail.creator
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: detail.requestDelete()
        }
        Button {
            text: qsTr("关闭")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    MeetingConfirm {
        id: confirmDelete
        objectName: "confirmDelete"
        text: qsTr("删除会议“%1”？").arg(detail.room ? detail.room.name : "")
        onYes: detail.deleteNow()
    }
}
