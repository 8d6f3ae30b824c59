import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "contactpages.js" as Pages

// The call history: one row per number, state and day, newest first; a search over numbers and
// names; one number opened shows its calls by day, with call back and deletion. Opening a number
// marks its missed calls seen, which the dial tab's badge follows.
ColumnLayout {
    id: history

    property var instanceMessage: null
    property var callControl: null
    // The number whose calls are shown; empty when none is open.
    property string openPhone: ""
    readonly property bool searching: searchField.text.trim() !== ""
    // Rows picked for deletion, by row of the unfiltered list.
    property var picked: []
    // What the confirmation dialog deletes once accepted.
    property var pendingDelete: null

    // A day of the list ("yyyy-MM-dd") as the locale writes a date.
    function dayText(day) {
        var date = Date.fromLocaleString(Qt.locale("C"), String(day), "yyyy-MM-dd")
        return isNaN(date.getTime()) ? String(day) : date.toLocaleDateString(Qt.locale(), Locale.LongFormat)
    }

    function stateText(state) {
        switch (Number(state)) {
        case 0: return qsTr("呼出")
        case 1: return qsTr("已接来电")
        case 2: return qsTr("未接来电")
        case 3: return qsTr("未接来电（未查看）")
        // Sent on by the user from the ring: not missed.
        case 4: return qsTr("来电已转移")
        }
        return ""
    }

    function shownName(row) {
        if (!row)
            return ""
        return Pages.knownName(instanceMessage, String(row.phone), [row.name, row.name_contact])
    }

    function openNumber(phone) {
        if (!instanceMessage || !phone)
            return
        openPhone = phone
        // Seen before its calls are read, so that they show as seen too.
        instanceMessage.updateCallrecordStatuunread(phone, 2)
        instanceMessage.matchPhone = phone
        // The facade replaces its models at sign-in and announces none of these: read it again.
        detailList.model = instanceMessage.phoneCallRecordList
    }

    // The opened number's calls are read again whenever the history changes, so that calls made
    // or received while it is open show there too.
    Connections {
        target: history.instanceMessage
        ignoreUnknownSignals: true
        function onCallrecordListChanged() {
            if (history.openPhone === "")
                return
            history.instanceMessage.matchPhone = history.openPhone
            detailList.model = history.instanceMessage.phoneCallRecordList
        }
    }

    function closeNumber() {
        openPhone = ""
        detailList.model = null
    }

    function callBack(phone) {
        if (callControl && phone)
            callControl.makeVoiceCall(phone, false)
    }

    function search() {
        // Read the field itself: the handler can run before `searching` follows the text.
        var text = searchField.text.trim()
        if (!instanceMessage || text === "")
            return
        instanceMessage.getSearchRecordList(text)
        // Made by the first search: read it again.
        searchList.model = instanceMessage.searchLocalRecordList
    }

    function togglePicked(row, on) {
        var rows = picked.filter(function (r) { return r !== row })
        if (on)
            rows.push(row)
        picked = rows
    }

    // Asks first; `what` is {"kind": "row"|"rows"|"number", "value": ...}.
    function askDelete(what) {
        pendingDelete = what
        confirmDelete.open()
    }

    function doDelete() {
        var what = pendingDelete
        pendingDelete = null
        if (!what || !instanceMessage)
            return
        if (what.kind === "row") {
            instanceMessage.delCallRecord(Number(what.value))
        } else if (what.kind === "rows") {
            instanceMessage.delCallRecords(what.value.map(function (r) { return String(r) }))
        } else if (what.kind === "number") {
            instanceMessage.delCallRecord(String(what.value))
            closeNumber()
        }
        picked = []
    }

    RowLayout {
        Layout.fillWidth: true
        TextField {
            id: searchField
            objectName: "historySearch"
            Layout.fillWidth: true
            placeholderText: qsTr("搜索通话记录")
            Accessible.name: qsTr("搜索通话记录")
            onTextChanged: history.search()
            Keys.onEscapePressed: text = ""
        }
        Button {
            objectName: "historyDeletePicked"
            visible: !history.searching
            enabled: history.picked.length > 0
            text: qsTr("删除所选 (%1)").arg(history.picked.length)
            onClicked: history.askDelete({"kind": "rows", "value": history.picked.slice()})
        }
    }

    Component {
        id: rowComponent
        ItemDelegate {
            id: row
            // The row of the list this delegate shows, and whether it is a search result.
            property var record: model
            property int rowIndex: index
            property bool fromSearch: ListView.view ? ListView.view.objectName === "historySearchList" : false
            width: ListView.view.width
            objectName: (fromSearch ? "searchRow_" : "historyRow_") + index
            focusPolicy: Qt.StrongFocus
            Accessible.name: history.shownName(record) + " " + history.stateText(record.call_statu)
            onClicked: history.openNumber(record.phone)
            Keys.onReturnPressed: history.openNumber(record.phone)
            Keys.onEnterPressed: history.openNumber(record.phone)
            Keys.onDeletePressed: if (!fromSearch) history.askDelete({"kind": "row", "value": rowIndex})

            contentItem: RowLayout {
                CheckBox {
                    objectName: "historyPick"
                    visible: !row.fromSearch
                    checked: history.picked.indexOf(row.rowIndex) >= 0
                    onToggled: history.togglePicked(row.rowIndex, checked)
                    Accessible.name: qsTr("选择")
                }
                Label {
                    objectName: "historyName"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: history.shownName(row.record)
                          + (Number(row.record.count) > 1 ? " (" + row.record.count + ")" : "")
                }
                Label {
                    objectName: "historyTime"
                    text: row.record.start_time ? String(row.record.start_time) : ""
                }
                Label {
                    objectName: "historyState"
                    text: history.stateText(row.record.call_statu)
                    color: Number(row.record.call_statu) === 3 ? "red" : palette.text
                    font.bold: Number(row.record.call_statu) === 3
                }
                Button {
                    objectName: "historyCallBack"
                    text: qsTr("回拨")
                    onClicked: history.callBack(row.record.phone)
                }
                Button {
                    objectName: "historyDelete"
                    visible: !row.fromSearch
                    text: qsTr("删除")
                    onClicked: history.askDelete({"kind": "row", "value": row.rowIndex})
                }
            }
        }
    }

    ListView {
        id: historyList
        objectName: "historyList"
        visible: !history.searching && history.openPhone === ""
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: history.instanceMessage ? history.instanceMessage.callrecordList : null
        delegate: rowComponent
    }

    ListView {
        id: searchList
        objectName: "historySearchList"
        visible: history.searching && history.openPhone === ""
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        delegate: rowComponent
    }

    // One number: its calls, grouped by day.
    ColumnLayout {
        objectName: "historyDetail"
        visible: history.openPhone !== ""
        Layout.fillWidth: true
        Layout.fillHeight: true
        RowLayout {
            Label {
                objectName: "detailNumber"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: {
                    var contact = history.instanceMessage ? history.instanceMessage.getContactName(history.openPhone) : ""
                    return contact !== "" ? contact + " " + history.openPhone : history.openPhone
                }
            }
            Button {
                objectName: "detailCallBack"
                text: qsTr("回拨")
                onClicked: history.callBack(history.openPhone)
            }
            Button {
                objectName: "detailDeleteAll"
                text: qsTr("删除全部记录")
                onClicked: history.askDelete({"kind": "number", "value": history.openPhone})
            }
            Button {
                objectName: "detailClose"
                text: qsTr("返回")
                onClicked: history.closeNumber()
            }
        }
        ListView {
            id: detailList
            objectName: "detailCalls"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            section.property: "timeSection"
            section.delegate: Label {
                textFormat: Text.PlainText
                font.bold: true
                text: history.dayText(section)
            }
            delegate: RowLayout {
                objectName: "detailCall_" + index
                width: ListView.view.width
                Label {
                    text: model.start_time ? String(model.start_time).slice(11) : ""
                }
                Label {
                    objectName: "detailState"
                    Layout.fillWidth: true
                    text: history.stateText(model.call_statu)
                    color: Number(model.call_statu) === 3 ? "red" : palette.text
                }
                Label {
                    objectName: "detailDuration"
                    // Missed calls have no talk time.
                    visible: Number(model.call_statu) <= 1
                    text: gConfig.getSecsto(String(model.start_time), String(model.end_time))
                }
            }
        }
    }

    Dialog {
        id: confirmDelete
        objectName: "historyConfirmDelete"
        anchors.centerIn: Overlay.overlay
        // A width of its own: the button box's width follows the dialog's, which would follow it.
        width: Math.min(Overlay.overlay ? Overlay.overlay.width - 40 : 420, 420)
        modal: true
        title: qsTr("删除通话记录")
        Label {
            text: qsTr("确定删除所选的通话记录吗？")
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmDeleteYes"
                text: qsTr("删除")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "confirmDeleteNo"
                text: qsTr("取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: history.doDelete()
        onRejected: history.pendingDelete = null
    }
}
