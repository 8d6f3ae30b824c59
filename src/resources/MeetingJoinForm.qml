import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "MeetingWords.js" as Words

// Joining a meeting by its number: the server may ask for the password, and the user types it and
// joins again. Once joined, the room list is read again and the room made current, its call
// answered without ringing.
Dialog {
    id: form
    objectName: "meetingJoinForm"

    property var engine: null
    // The outcome in words, kept after the form closes.
    property string said: ""
    property bool busy: false
    property bool needsPassword: false
    // The number waiting for the room list before its room is made current.
    property string pendingNumber: ""
    property bool pendingMute: false

    signal roomEntered(int roomId)

    title: qsTr("加入会议")
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width : 420)
    height: 320

    // Opens the form, filled from a shared meeting when given.
    function openWith(number, password) {
        numberField.text = number !== undefined ? String(number) : ""
        passwordField.text = password !== undefined ? String(password) : ""
        needsPassword = passwordField.text !== ""
        said = ""
        open()
        numberField.forceActiveFocus()
    }

    function submit() {
        var number = numberField.text.trim()
        if (!engine || busy || number === "")
            return false
        busy = true
        said = qsTr("正在加入…")
        // The request waits for the server on this thread: let the busy state show first.
        joinLater.start()
        return true
    }

    function joinNow() {
        var number = numberField.text.trim()
        var mute = muteBox.checked
        var result = Number(engine.joinMeeting(number, passwordField.text, String(gConfig.phone),
                                               String(gConfig.phone), mute))
        busy = false
        said = Words.joinResult(result)
        // A web server's page instead of the service's answer: its status says why.
        if (result === 3 && engine.getJoinFailure() !== "")
            said = qsTr("加入会议失败：%1").arg(engine.getJoinFailure())
        engine.log("MeetingEngine", "join by number: " + result)
        if (result === 0) { // the password is asked for
            needsPassword = true
            passwordField.forceActiveFocus()
            return
        }
        if (result === 4) {
            passwordField.selectAll()
            passwordField.forceActiveFocus()
            return
        }
        if (result !== 1) {
            numberField.forceActiveFocus()
            return
        }
        pendingNumber = number
        pendingMute = mute
        engine.getMeetingList()
        close()
    }

    // The row of the joined room in the whole list, by its join or call number.
    function roomIdByNumber(number) {
        var model = engine ? engine.confList : null
        if (!model)
            return -1
        for (var i = 0; i < model.rowCount(); ++i) {
            var index = model.index(i, 0)
            if (String(model.data(index, 16)) === number || String(model.data(index, 7)) === number)
                return Number(model.data(index, 0))
        }
        return -1
    }

    Timer {
        id: joinLater
        interval: 30
        onTriggered: form.joinNow()
    }

    Connections {
        target: form.engine
        function onRefreshMeetingList() {
            if (form.pendingNumber === "")
                return
            var id = form.roomIdByNumber(form.pendingNumber)
            form.pendingNumber = ""
            if (id > 0) {
                form.engine.setMeetingAutoAnswer(String(id))
                form.engine.setCurrMeetingRooomId(id, true, form.pendingMute)
                form.roomEntered(id)
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 8
        TextField {
            id: numberField
            objectName: "joinNumber"
            Layout.fillWidth: true
            placeholderText: qsTr("会议号")
            Accessible.name: qsTr("会议号")
            inputMethodHints: Qt.ImhDigitsOnly
            enabled: !form.busy
            onAccepted: form.submit()
        }
        TextField {
            id: passwordField
            objectName: "joinPassword"
            Layout.fillWidth: true
            placeholderText: form.needsPassword ? qsTr("会议密码（必填）") : qsTr("会议密码（可选）")
            Accessible.name: qsTr("会议密码")
            echoMode: TextInput.Password
            enabled: !form.busy
            onAccepted: form.submit()
        }
        CheckBox {
            id: muteBox
            objectName: "joinMuted"
            text: qsTr("入会时静音")
        }
        RowLayout {
            BusyIndicator {
                objectName: "joinBusy"
                running: form.busy
                visible: form.busy
                Layout.preferredHeight: 24
                Layout.preferredWidth: 24
            }
            Label {
                objectName: "joinSaid"
                Layout.fillWidth: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: form.said
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "joinSubmit"
            text: qsTr("加入")
            enabled: !form.busy && numberField.text.trim() !== ""
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: form.submit()
        }
        Button {
            text: qsTr("取消")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
