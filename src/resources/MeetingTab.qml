import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The meeting tab: the user's meetings, reloaded when the facade says the list changed; joining
// one answers its call without ringing.
Pane {
    id: tab

    property var instanceMessage: null
    readonly property var engine: typeof MeetingEngine !== "undefined" ? MeetingEngine : null

    function reload() {
        if (engine)
            engine.getMeetingList()
    }

    function join(roomId) {
        if (!engine || !(roomId > 0))
            return false
        engine.setMeetingAutoAnswer(String(roomId))
        engine.setCurrMeetingRooomId(roomId)
        return true
    }

    ColumnLayout {
        anchors.fill: parent
        RowLayout {
            Label {
                Layout.fillWidth: true
                font.bold: true
                text: qsTr("我的会议")
            }
            Button {
                objectName: "meetingsReload"
                text: qsTr("刷新")
                onClicked: tab.reload()
            }
        }
        Label {
            visible: meetings.count === 0
            text: qsTr("没有会议")
        }
        ListView {
            id: meetings
            objectName: "meetings"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: tab.engine ? tab.engine.confList : null
            delegate: ItemDelegate {
                width: ListView.view.width
                objectName: "meeting_" + model.id
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: String(model.name)
                    }
                    Label {
                        textFormat: Text.PlainText
                        text: String(model.call_number)
                    }
                    Label {
                        text: model.running ? qsTr("进行中") : qsTr("未开始")
                    }
                    Button {
                        objectName: "meetingJoin"
                        text: qsTr("加入")
                        onClicked: tab.join(Number(model.id))
                    }
                }
            }
        }
    }

    Connections {
        target: tab.instanceMessage
        function onUpdageMeetingList() { tab.reload() }
    }

    Component.onCompleted: reload()
}
