import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "MeetingWords.js" as Words

// One list of meeting rooms (created by me, joined, can join): head image, name, number, running
// state, online and member counts, newest activity first as the model sorts them.
ListView {
    id: list

    signal detailRequested(int roomId)
    signal joinRequested(int roomId)

    clip: true
    keyNavigationEnabled: true
    activeFocusOnTab: true
    Keys.onReturnPressed: if (currentItem) list.detailRequested(currentItem.roomId)

    Label {
        anchors.centerIn: parent
        visible: list.count === 0
        text: qsTr("没有会议")
    }

    // A booked time as the server writes it ("yyyy-MM-dd HH:mm:ss"), in the chosen language.
    function shownTime(value) {
        var when = Date.fromLocaleString(Qt.locale("C"), String(value), "yyyy-MM-dd HH:mm:ss")
        return isNaN(when.getTime()) ? String(value) : when.toLocaleString(Qt.locale(), Locale.ShortFormat)
    }

    delegate: ItemDelegate {
        id: row
        readonly property int roomId: Number(model.id)
        width: ListView.view.width
        objectName: list.objectName + "_" + model.id
        highlighted: ListView.isCurrentItem
        Accessible.name: String(model.name)
        onClicked: {
            list.currentIndex = index
            list.detailRequested(roomId)
        }
        contentItem: RowLayout {
            spacing: 8
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: 4
                color: "#1991eb"
                Label {
                    anchors.centerIn: parent
                    visible: head.status !== Image.Ready
                    color: "white"
                    textFormat: Text.PlainText
                    text: String(model.name).charAt(0)
                }
                // Composed on this machine from the members' head images.
                Image {
                    id: head
                    anchors.fill: parent
                    asynchronous: true
                    cache: false
                    sourceSize.width: 72
                    sourceSize.height: 72
                    // Only once composed: a missing file is no error.
                    readonly property string path: gConfig.getConferenceHeadImagePath(row.roomId)
                    source: gFile.getImageWidth(gFile.removePackagePlatformPath(path)) > 0 ? path : ""
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "roomName"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.bold: true
                    text: String(model.name)
                }
                Label {
                    objectName: "roomNumber"
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: qsTr("会议号：%1").arg(String(model.joinNum !== "" ? model.joinNum : model.call_number))
                }
                Label {
                    objectName: "roomBookedTime"
                    Layout.fillWidth: true
                    visible: String(model.startTime || "") !== ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: visible ? qsTr("预约：%1 至 %2").arg(list.shownTime(model.startTime))
                                                      .arg(list.shownTime(model.endTime)) : ""
                }
            }
            Label {
                objectName: "roomState"
                text: Words.running(model.running)
            }
            Label {
                objectName: "roomCounts"
                text: qsTr("在线 %1 / 成员 %n", "", Number(model.member_count)).arg(model.inline_count)
            }
            Button {
                objectName: "roomJoin"
                text: qsTr("加入")
                onClicked: list.joinRequested(row.roomId)
            }
        }
    }
}
