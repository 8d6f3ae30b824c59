import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "MeetingWords.js" as Words

// The meetings of the last 30 days: their recordings, who took part in a recorded run, and
// removing meetings, recordings or everything from the history (each after a question that names
// what goes).
ColumnLayout {
    id: history

    property var engine: null
    readonly property var room: engine ? engine.historyMeetingDetail : null
    property int detailId: -1
    property int recordCount: 0

    function reload() {
        if (!engine)
            return
        var now = Math.floor(Date.now() / 1000)
        engine.getHistoryMeetingList(now - 30 * 24 * 60 * 60, now)
    }

    function recordingCount(records) {
        return records && records.length !== undefined ? records.length : 0
    }

    // A meeting without recordings goes as its negative id with the recordings; one with
    // recordings as a meeting.
    function removeMeeting(id, recordings) {
        if (!engine)
            return
        if (recordings > 0)
            engine.deleteHistoryConferences([String(id)], false)
        else
            engine.deleteHistoryConferencesRecord([String(-id)], false)
        if (detail.opened && id === detailId)
            detail.close()
    }

    function removeRecording(recordId) {
        if (engine)
            engine.deleteHistoryConferencesRecord([String(recordId)], false)
    }

    function showDetail(id) {
        detailId = id
        engine.setHistoryMeetingRooomDetailId(id)
        detail.open()
    }

    function showRunMembers(uuid) {
        engine.clearHistoryConfMembers()
        engine.getHistoryConfMembers(detailId, uuid)
        runMembers.visible = true
    }

    // What the question names and what Yes does.
    property var pending: null
    function ask(text, action) {
        pending = action
        confirm.text = text
        confirm.open()
    }

    RowLayout {
        Label {
            objectName: "historyCount"
            Layout.fillWidth: true
            text: qsTr("近30天的会议，录像 %1 个").arg(history.recordCount)
        }
        Button {
            objectName: "historyReload"
            text: qsTr("刷新")
            onClicked: history.reload()
        }
        Button {
            objectName: "historyRemoveAll"
            text: qsTr("清空历史")
            enabled: historyList.count > 0
            onClicked: history.ask(qsTr("删除全部 %1 个历史会议？").arg(historyList.count),
                                   function () { history.engine.deleteAllHistoryConference() })
        }
    }

    ListView {
        id: historyList
        objectName: "historyMeetings"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        keyNavigationEnabled: true
        model: history.engine ? history.engine.confHistoryList : null
        Label {
            anchors.centerIn: parent
            visible: historyList.count === 0
            text: qsTr("没有历史会议")
        }
        delegate: ItemDelegate {
            id: row
            objectName: "history_" + model.id
            readonly property int roomId: Number(model.id)
            readonly property int recordings: history.recordingCount(model.meetingRecordArray)
            width: ListView.view.width
            Accessible.name: String(model.name)
            onClicked: history.showDetail(roomId)
            contentItem: RowLayout {
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: String(model.name)
                }
                Label {
                    textFormat: Text.PlainText
                    text: String(model.lastRunningTime !== "" ? model.lastRunningTime : model.createTime)
                }
                Label {
                    text: qsTr("录像 %1").arg(row.recordings)
                }
                Button {
                    objectName: "historyRemove"
                    text: qsTr("删除")
                    onClicked: history.ask(qsTr("从历史中删除会议“%1”？").arg(String(model.name)), function () {
                        history.removeMeeting(row.roomId, row.recordings)
                    })
                }
            }
        }
    }

    Connections {
        target: history.engine
        function onHistoryMeetingModelChanged() {
            history.recordCount = history.engine.getHistoryRecordCount()
        }
    }

    Dialog {
        id: detail
        objectName: "historyDetail"
        title: history.room ? history.room.name : ""
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(600, parent ? parent.width : 600)
        height: Math.min(600, parent ? parent.height : 600)
        onClosed: {
            runMembers.visible = false
            if (history.engine)
                history.engine.clearHistoryConfMembers()
        }

        contentItem: ColumnLayout {
            Label {
                objectName: "historyDetailTime"
                textFormat: Text.PlainText
                text: history.room ? qsTr("会议号：%1").arg(history.room.joinNum !== "" ? history.room.joinNum
                                                                                       : history.room.number)
                                    + "  " + history.room.lastRunningTime : ""
            }
            Label { text: qsTr("成员"); font.bold: true }
            ListView {
                objectName: "historyDetailMembers"
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                clip: true
                model: history.engine ? history.engine.historyMemberListDetail : null
                delegate: Label {
                    width: ListView.view.width
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: qsTr("%1（%2） %3").arg(String(model.name)).arg(String(model.number)).arg(Words.role(model.role))
                }
            }
            Label { text: qsTr("录像"); font.bold: true }
            ListView {
                objectName: "historyRecordings"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: history.room ? history.room.meetingRecords : []
                delegate: RowLayout {
                    objectName: "recording_" + modelData.recordId
                    width: ListView.view.width
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: String(modelData.startTime) + " - " + String(modelData.endTime)
                    }
                    Button {
                        objectName: "recordingMembers"
                        text: qsTr("参会人")
                        onClicked: history.showRunMembers(String(modelData.uuid))
                    }
                    Button {
                        objectName: "recordingRemove"
                        text: qsTr("删除")
                        onClicked: history.ask(qsTr("删除这个录像（%1）？").arg(String(modelData.startTime)),
                                               function () { history.removeRecording(modelData.recordId) })
                    }
                }
            }
            ListView {
                id: runMembers
                objectName: "historyRunMembers"
                visible: false
                Layout.fillWidth: true
                Layout.preferredHeight: 100
                clip: true
                model: history.engine ? history.engine.historyMemberListDetail2 : null
                delegate: Label {
                    width: ListView.view.width
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: qsTr("%1（%2）").arg(String(model.name)).arg(String(model.number))
                }
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "historyDetailRemove"
                text: qsTr("删除会议")
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: {
                    var id = history.detailId
                    var count = history.room ? history.recordingCount(history.room.meetingRecords) : 0
                    history.ask(qsTr("从历史中删除会议“%1”？").arg(history.room ? history.room.name : ""),
                                function () { history.removeMeeting(id, count) })
                }
            }
            Button {
                text: qsTr("关闭")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    MeetingConfirm {
        id: confirm
        objectName: "confirmHistory"
        parent: Overlay.overlay
        onYes: {
            var action = history.pending
            history.pending = null
            if (action)
                action()
        }
    }
}
