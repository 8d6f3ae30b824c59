import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "contactpages.js" as Pages

// The user's own calendar, a month at a time, entries by date. An entry can be shared into a chat,
// where the chat page draws it. Every field is plain text.
Pane {
    id: page
    objectName: "calendarPage"

    property var instanceMessage: null

    property string notice: ""
    // The first day of the month shown, "yyyy-MM-dd".
    property string month: Qt.formatDate(new Date(), "yyyy-MM") + "-01"
    // The month's entries, by date and time, with the list's columns.
    ListModel { id: entryModel }
    property alias entries: entryModel
    // The message body type of a shared calendar entry.
    readonly property int shareCalendarType: 13

    function text(value) {
        return Pages.text(value)
    }

    function own() {
        return text(gConfig.phone)
    }

    function reload() {
        var list = instanceMessage ? instanceMessage.calendarList : null
        var found = []
        var prefix = month.substring(0, 7)
        for (var i = 0; list && i < list.rowCount(); ++i) {
            var date = text(list.get(i, "date"))
            if (date.substring(0, 7) !== prefix)
                continue
            found.push({"uuid": text(list.get(i, "uuid")), "title": text(list.get(i, "title")),
                        "type_text": text(list.get(i, "type_text")), "start_time": text(list.get(i, "start_time")),
                        "end_time": text(list.get(i, "end_time")), "date": date,
                        "hour_minute": text(list.get(i, "hour_minute")), "describe": text(list.get(i, "describe"))})
        }
        found.sort(function (a, b) {
            var left = a.date + " " + a.hour_minute
            var right = b.date + " " + b.hour_minute
            return left < right ? -1 : left > right ? 1 : 0
        })
        entryModel.clear()
        for (var j = 0; j < found.length; ++j)
            entryModel.append(found[j])
    }

    // An entry's time from its start to its end: the end's time alone on the start's day, its date
    // too on another, nothing more when it ends as it starts.
    function timeSpan(start, end, startTime) {
        start = text(start)
        end = text(end)
        var from = text(startTime) !== "" ? text(startTime) : start.substring(11, 16)
        if (end === "" || end === start)
            return from
        var sameDay = end.substring(0, 10) === start.substring(0, 10)
        return from + "–" + (sameDay ? end.substring(11, 16) : end)
    }

    function moveMonth(step) {
        var moved = instanceMessage.getSpecificDate(month, step)
        if (moved !== "")
            month = moved
        reload()
    }

    // date "yyyy-MM-dd", time "hh:mm"; the own number is the entry's address.
    function add(title, kind, date, time, endTime, describe) {
        if (String(title).trim() === "") {
            notice = qsTr("请输入日程标题。")
            return false
        }
        if (!/^\d{4}-\d{2}-\d{2}$/.test(date) || instanceMessage.getSpecificDate(date, 0) === "") {
            notice = qsTr("日期应为“年-月-日”，例如 2026-12-15。")
            return false
        }
        if (!/^\d{2}:\d{2}$/.test(time)) {
            notice = qsTr("时间应为“时:分”，例如 09:30。")
            return false
        }
        var start = date + " " + time
        var end = endTime !== "" ? date + " " + endTime : start
        instanceMessage.addTomyCalendar(own(), String(title), String(kind), start, end, date, time, String(describe))
        notice = qsTr("日程已添加")
        month = date.substring(0, 7) + "-01"
        reload()
        return true
    }

    function remove(uuid) {
        instanceMessage.deleteOfmyCalendar(String(uuid))
        notice = qsTr("日程已删除")
        reload()
        return true
    }

    function share(index, address, isRoom) {
        if (index < 0 || index >= entryModel.count || String(address).trim() === "")
            return false
        var entry = entryModel.get(index)
        if (!entry)
            return false
        var sent = instanceMessage.sharCalendarto(String(address).trim(), shareCalendarType, isRoom === true,
                                                  entry.title, entry.type_text, entry.start_time, entry.end_time,
                                                  entry.date, entry.hour_minute, entry.describe)
        notice = sent ? qsTr("日程已分享") : qsTr("日程无法分享")
        return sent
    }

    Connections {
        target: page.instanceMessage
        function onCalendarListChanged() { page.reload() }
    }

    ColumnLayout {
        anchors.fill: parent

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "calendarPrevious"
                text: qsTr("上个月")
                onClicked: page.moveMonth(-1)
            }
            Label {
                objectName: "calendarMonth"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                font.bold: true
                text: page.month.substring(0, 7)
            }
            Button {
                objectName: "calendarNext"
                text: qsTr("下个月")
                onClicked: page.moveMonth(1)
            }
            Button {
                objectName: "calendarAdd"
                text: qsTr("添加日程")
                onClicked: editor.open()
            }
        }

        Label {
            objectName: "calendarNotice"
            Layout.fillWidth: true
            visible: page.notice !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.notice
        }

        ListView {
            id: list
            objectName: "calendarEntries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            keyNavigationEnabled: true
            model: entryModel
            section.property: "date"
            section.delegate: Label {
                text: String(section)
                font.bold: true
                padding: 2
            }
            highlight: Rectangle { color: "#dde6f0" }
            delegate: ItemDelegate {
                width: ListView.view.width
                objectName: "entry_" + model.uuid
                highlighted: ListView.isCurrentItem
                contentItem: RowLayout {
                    Label {
                        objectName: "entryTime"
                        textFormat: Text.PlainText
                        text: page.timeSpan(model.start_time, model.end_time, model.hour_minute)
                    }
                    Label {
                        objectName: "entryTitle"
                        textFormat: Text.PlainText
                        font.bold: true
                        text: model.title
                    }
                    Label {
                        textFormat: Text.PlainText
                        color: "gray"
                        text: model.type_text
                    }
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: model.describe
                    }
                    Button {
                        objectName: "entryShare"
                        text: qsTr("分享")
                        onClicked: {
                            sharer.entry = index
                            sharer.open()
                        }
                    }
                    Button {
                        objectName: "entryDelete"
                        text: qsTr("删除")
                        onClicked: page.remove(model.uuid)
                    }
                }
                onClicked: list.currentIndex = index
            }
            Keys.onDeletePressed: if (currentIndex >= 0) page.remove(entryModel.get(currentIndex).uuid)
        }
    }

    Dialog {
        id: editor
        objectName: "calendarEditor"
        width: 360
        anchors.centerIn: parent
        modal: true
        title: qsTr("添加日程")
        standardButtons: Dialog.Ok | Dialog.Cancel
        StandardButtonWords { dialog: editor }
        onOpened: {
            titleField.text = ""
            kindField.text = ""
            dateField.text = Qt.formatDate(new Date(), "yyyy-MM-dd")
            timeField.text = "09:00"
            endField.text = ""
            describeField.text = ""
            titleField.forceActiveFocus()
        }
        onAccepted: page.add(titleField.text, kindField.text.trim(), dateField.text.trim(), timeField.text.trim(),
                             endField.text.trim(), describeField.text)
        ColumnLayout {
            anchors.fill: parent
            TextField { id: titleField; objectName: "calendarTitle"; Layout.fillWidth: true; placeholderText: qsTr("标题"); Accessible.name: placeholderText; onAccepted: editor.accept() }
            TextField { id: kindField; objectName: "calendarKind"; Layout.fillWidth: true; placeholderText: qsTr("类型"); Accessible.name: placeholderText; onAccepted: editor.accept() }
            TextField { id: dateField; objectName: "calendarDate"; Layout.fillWidth: true; placeholderText: qsTr("日期（年-月-日）"); Accessible.name: placeholderText; onAccepted: editor.accept() }
            TextField { id: timeField; objectName: "calendarTime"; Layout.fillWidth: true; placeholderText: qsTr("开始时间（时:分）"); Accessible.name: placeholderText; onAccepted: editor.accept() }
            TextField { id: endField; objectName: "calendarEnd"; Layout.fillWidth: true; placeholderText: qsTr("结束时间（时:分）"); Accessible.name: placeholderText; onAccepted: editor.accept() }
            TextField { id: describeField; objectName: "calendarDescribe"; Layout.fillWidth: true; placeholderText: qsTr("说明"); Accessible.name: placeholderText; onAccepted: editor.accept() }
        }
    }

    // Sharing: the number or room to send the entry to.
    Dialog {
        id: sharer
        objectName: "calendarSharer"
        property int entry: -1
        width: 320
        anchors.centerIn: parent
        modal: true
        title: qsTr("分享日程")
        standardButtons: Dialog.Ok | Dialog.Cancel
        StandardButtonWords { dialog: sharer }
        onOpened: {
            shareTo.text = ""
            shareTo.forceActiveFocus()
        }
        onAccepted: page.share(entry, shareTo.text, shareRoom.checked)
        ColumnLayout {
            anchors.fill: parent
            TextField { id: shareTo; objectName: "calendarShareTo"; Layout.fillWidth: true; placeholderText: qsTr("号码或群号"); Accessible.name: placeholderText; onAccepted: sharer.accept() }
            CheckBox { id: shareRoom; objectName: "calendarShareRoom"; text: qsTr("群聊") }
        }
    }

    Component.onCompleted: {
        instanceMessage.reloadMyCalendar()
        reload()
    }
}
