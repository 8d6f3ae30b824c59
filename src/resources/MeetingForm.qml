import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Creating, booking and changing a meeting, and creating a push-to-talk channel. One creation at
// a time: the next waits until the server said yes or no to this one.
Dialog {
    id: form
    objectName: "meetingForm"

    property var engine: null
    property var instanceMessage: null
    property var pttService: null
    // "create", "book", "modify" or "channel".
    property string mode: "create"
    property int roomId: -1
    // The name of the creation the server has not answered yet ("" when none).
    property string pendingName: ""
    property string pendingMode: ""
    property string said: ""
    // The booking's uuid, sent as call number and message id.
    property string bookingUuid: ""
    // The IM room of the meeting being created, named in its extra data as "message_id", and the
    // members it invites; the room is made once the server has made the meeting.
    property string chatUuid: ""
    property var chatMembers: []

    readonly property var canvasSizes: [
        {"text": qsTr("标清 (VGA)"), "value": 2},
        {"text": qsTr("高清 (720P)"), "value": 6},
        {"text": qsTr("全高清 (1080P)"), "value": 22}
    ]
    readonly property var zones: [
        {"text": qsTr("公开"), "value": 1},
        {"text": qsTr("成员可见"), "value": 2},
        {"text": qsTr("私密"), "value": 3}
    ]
    readonly property var types: [
        {"text": qsTr("可呼入呼出"), "value": 0},
        {"text": qsTr("仅呼入"), "value": 1},
        {"text": qsTr("仅呼出"), "value": 2}
    ]

    signal created(int roomId)

    title: mode === "modify" ? qsTr("修改会议") : mode === "book" ? qsTr("预约会议")
                                : mode === "channel" ? qsTr("创建频道") : qsTr("创建会议")
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    // Wide enough for its longest words, taller where the window is.
    width: parent ? Math.min(parent.width, Math.max(520, implicitWidth)) : 520
    height: parent ? Math.min(parent.height, Math.max(660, parent.height * 0.7)) : 660

    // A box as wide as its longest choice, so that no choice is cut, shown or listed.
    function boxWidth(box, choices) {
        var widest = 0
        for (var i = 0; i < choices.length; ++i)
            widest = Math.max(widest, boxMetrics.advanceWidth(choices[i].text))
        var inner = box.contentItem ? box.contentItem.leftPadding + box.contentItem.rightPadding : 0
        return Math.max(box.implicitWidth, Math.ceil(widest) + inner + box.leftPadding + box.rightPadding)
    }

    FontMetrics {
        id: boxMetrics
        font: zoneBox.font
    }

    function indexOfValue(list, value) {
        for (var i = 0; i < list.length; ++i)
            if (list[i].value === Number(value))
                return i
        return 0
    }

    function openFor(newMode, room) {
        mode = newMode
        said = ""
        nameField.text = room ? room.name : ""
        pinField.text = room ? room.pin : ""
        descField.text = room ? room.desc : ""
        membersField.text = ""
        zoneBox.currentIndex = indexOfValue(zones, room ? room.zone : 2)
        typeBox.currentIndex = indexOfValue(types, room ? room.type : 0)
        canvasBox.currentIndex = indexOfValue(canvasSizes, 6)
        audioBox.checked = room ? Number(room.call_type) === 1 : false
        recordBox.checked = false
        launchBox.checked = newMode === "create"
        callAllBox.checked = newMode === "create"
        roomId = room ? room.id : -1
        if (instanceMessage && newMode !== "modify")
            instanceMessage.messageAppContactChangedSlot()
        var now = new Date()
        var nextHour = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1)
        startField.setTime(nextHour)
        endField.setTime(new Date(nextHour.getTime() + 3600 * 1000))
        open()
        nameField.forceActiveFocus()
    }

    // A contact picked or unpicked: its number joins or leaves the members field.
    function pickContact(number, picked) {
        number = String(number)
        if (number === "")
            return
        var numbers = memberNumbers()
        var at = numbers.indexOf(number)
        if (picked && at < 0)
            numbers.push(number)
        else if (!picked && at >= 0)
            numbers.splice(at, 1)
        membersField.text = numbers.join(", ")
    }

    // The picked members' numbers, in the order given.
    function memberNumbers() {
        var numbers = []
        var parts = membersField.text.split(/[,，;\s]+/)
        for (var i = 0; i < parts.length; ++i)
            if (parts[i] !== "" && numbers.indexOf(parts[i]) < 0)
                numbers.push(parts[i])
        return numbers
    }

    // Members with their own call flags, for the ready-made form of recorded meetings and channels.
    function memberObjects(callNow) {
        var numbers = memberNumbers()
        var members = []
        for (var i = 0; i < numbers.length; ++i)
            members.push({"name": numbers[i], "phone": numbers[i], "call_now": callNow, "defaule_muted": false})
        return members
    }

    function extraData() {
        return JSON.stringify({"launch_when_ready": launchBox.checked, "self_mute": muteBox.checked,
                               "call_all": callAllBox.checked, "message_id": chatUuid})
    }

    function newUuid() {
        if (instanceMessage)
            return String(instanceMessage.getUUID())
        return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, function (c) {
            var r = Math.random() * 16 | 0
            return (c === "x" ? r : (r & 0x3 | 0x8)).toString(16)
        })
    }

    function submit() {
        var name = nameField.text.trim()
        if (!engine)
            return false
        if (name === "") {
            said = qsTr("请输入会议名称")
            nameField.forceActiveFocus()
            return false
        }
        if (mode !== "modify" && pendingName !== "") {
            said = qsTr("正在创建“%1”，请稍候").arg(pendingName)
            return false
        }
        var zone = zones[zoneBox.currentIndex].value
        var type = types[typeBox.currentIndex].value
        var canvas = canvasSizes[canvasBox.currentIndex].value
        var av = audioBox.checked ? 1 : 0
        var pin = pinField.text
        var desc = descField.text
        if (mode === "modify") {
            var current = engine.currentMeetingDetail
            engine.modifyConference(roomId, name, zone, type, current ? current.number : "", pin, desc, canvas, av)
            close()
            return true
        }
        chatUuid = mode === "channel" ? "" : newUuid()
        chatMembers = memberNumbers()
        if (mode === "book") {
            if (endField.value <= startField.value) {
                said = qsTr("结束时间须晚于开始时间")
                endField.focusDay()
                return false
            }
            if (startField.chosen() < new Date()) {
                said = qsTr("开始时间已过，请选择以后的时间")
                startField.focusDay()
                return false
            }
            bookingUuid = chatUuid
            engine.createBookConference(name, startField.value, endField.value, av, memberNumbers(), pin,
                                        JSON.stringify({"message_id": bookingUuid}), bookingUuid)
        } else if (mode === "channel") {
            // A push-to-talk channel: audio, members on their own call flags.
            engine.createConference3(name, zone, type, "", pin, canvas, 1, 6, memberObjects(false),
                                     "&desc=" + encodeURIComponent(desc))
        } else if (recordBox.checked) {
            // The client appends this as it stands: every value percent-encoded here.
            engine.createConference3(name, zone, type, "", pin, canvas, av, 0, memberObjects(callAllBox.checked),
                                     "&extra_data=" + encodeURIComponent(extraData()) + "&RecordType=1"
                                     + "&desc=" + encodeURIComponent(desc))
        } else {
            engine.createConference(name, zone, type, "", pin, desc, canvas, av, extraData(), memberNumbers(), 0)
        }
        pendingName = name
        pendingMode = mode
        said = qsTr("正在创建…")
        return true
    }

    function finished(ok, name) {
        var wasChannel = pendingMode === "channel"
        pendingName = ""
        pendingMode = ""
        // The meeting's chat: a room kept out of the user's group list, as booked meetings have.
        if (ok && chatUuid !== "" && instanceMessage)
            instanceMessage.createMucRoom(chatUuid, name, chatMembers, 1)
        chatUuid = ""
        if (ok) {
            said = ""
            close()
        } else {
            said = wasChannel ? qsTr("创建频道：%1失败").arg(name) : qsTr("创建会议：%1失败").arg(name)
            if (!opened)
                open()
        }
    }

    function onCreated(id, name, zone, type, orderType, call_number, pin, desc, extra_data) {
        if (pendingName === "")
            return
        var channel = pendingMode === "channel"
        finished(true, name)
        created(id)
        if (channel) {
            if (pttService)
                pttService.addAsWatcher(id)
            return
        }
        var extra = {}
        try {
            extra = JSON.parse(extra_data)
        } catch (e) {
            extra = {}
        }
        if (extra && extra.launch_when_ready === true) {
            engine.setMeetingAutoAnswer(String(id))
            engine.setCurrMeetingRooomId(id, true, extra.self_mute === true)
        }
        if (extra && extra.call_all === true)
            engine.callAllMember(id)
    }

    Connections {
        target: form.engine
        function onCreateNewConference(id, name, zone, type, orderType, call_number, pin, desc, extra_data) {
            form.onCreated(id, name, zone, type, orderType, call_number, pin, desc, extra_data)
        }
        function onCreateNewBookConference(id) {
            if (form.pendingName !== "") {
                form.finished(true, form.pendingName)
                form.created(id)
            }
        }
        function onCreateMeetingError(name) {
            form.finished(false, name)
        }
    }

    contentItem: ColumnLayout {
        spacing: 6
        TextField {
            id: nameField
            objectName: "formName"
            Layout.fillWidth: true
            placeholderText: form.mode === "channel" ? qsTr("频道名称") : qsTr("会议名称")
            Accessible.name: placeholderText
            onAccepted: form.submit()
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            visible: form.mode !== "book"
            ComboBox {
                id: zoneBox
                objectName: "formZone"
                width: form.boxWidth(zoneBox, form.zones)
                model: form.zones
                textRole: "text"
                Accessible.name: qsTr("可见范围")
            }
            ComboBox {
                id: typeBox
                objectName: "formType"
                width: form.boxWidth(typeBox, form.types)
                model: form.types
                textRole: "text"
                Accessible.name: qsTr("呼叫方向")
            }
        }
        TextField {
            id: pinField
            objectName: "formPin"
            Layout.fillWidth: true
            placeholderText: qsTr("会议密码（可选）")
            Accessible.name: qsTr("会议密码")
            onAccepted: form.submit()
        }
        TextField {
            id: descField
            objectName: "formDesc"
            visible: form.mode !== "book"
            Layout.fillWidth: true
            placeholderText: qsTr("说明")
            Accessible.name: qsTr("说明")
            onAccepted: form.submit()
        }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            visible: form.mode !== "book" && form.mode !== "channel"
            ComboBox {
                id: canvasBox
                objectName: "formCanvas"
                width: form.boxWidth(canvasBox, form.canvasSizes)
                model: form.canvasSizes
                textRole: "text"
                Accessible.name: qsTr("画面")
            }
            CheckBox {
                id: audioBox
                objectName: "formAudio"
                text: qsTr("音频会议")
            }
        }
        CheckBox {
            id: audioBookBox
            visible: form.mode === "book"
            text: qsTr("音频会议")
            checked: audioBox.checked
            onToggled: audioBox.checked = checked
        }
        DateTimeChooser {
            id: startField
            objectName: "formStart"
            visible: form.mode === "book"
            Layout.fillWidth: true
            label: qsTr("开始时间")
        }
        DateTimeChooser {
            id: endField
            objectName: "formEnd"
            visible: form.mode === "book"
            Layout.fillWidth: true
            label: qsTr("结束时间")
        }
        TextField {
            id: membersField
            objectName: "formMembers"
            visible: form.mode !== "modify"
            Layout.fillWidth: true
            placeholderText: qsTr("成员号码，用逗号分隔")
            Accessible.name: qsTr("成员")
            onAccepted: form.submit()
        }
        // The user's contacts, to pick members from.
        ListView {
            id: contactPicker
            objectName: "formContacts"
            visible: form.mode !== "modify" && count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            clip: true
            model: form.instanceMessage && form.mode !== "modify" ? form.instanceMessage.AppContacts : null
            delegate: CheckDelegate {
                id: contactRow
                objectName: "formContact_" + String(model.phone1)
                width: ListView.view.width
                text: String(model.name) + " " + String(model.phone1)
                contentItem: Label {
                    rightPadding: contactRow.indicator ? contactRow.indicator.width + contactRow.spacing : 0
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    text: contactRow.text
                }
                checked: membersField.text.split(/[,，;\s]+/).indexOf(String(model.phone1)) >= 0
                onToggled: form.pickContact(model.phone1, checked)
            }
        }
        Flow {
            Layout.fillWidth: true
            visible: form.mode === "create"
            spacing: 4
            CheckBox { id: recordBox; objectName: "formRecord"; text: qsTr("录制会议") }
            CheckBox { id: launchBox; objectName: "formLaunch"; text: qsTr("创建后立即进入") }
            CheckBox { id: muteBox; objectName: "formSelfMute"; text: qsTr("进入时静音") }
            CheckBox { id: callAllBox; objectName: "formCallAll"; text: qsTr("呼叫全部成员") }
        }
        Label {
            objectName: "formSaid"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: form.said
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "formSubmit"
            text: form.mode === "modify" ? qsTr("保存") : qsTr("确定")
            enabled: form.mode === "modify" || form.pendingName === ""
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: form.submit()
        }
        Button {
            text: qsTr("取消")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
