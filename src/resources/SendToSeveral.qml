import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// One text to several friends, numbers and rooms at once; rooms the user has left are skipped by the
// facade.
Popup {
    id: several
    objectName: "sendToSeveral"

    property var instanceMessage: null
    // Room ids picked, by id.
    property var pickedRooms: ({})
    property int picks: 0
    property string problem: ""

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: {
        pickedRooms = ({})
        picks = 0
        problem = ""
        instanceMessage.reloadAllGroupList()
        friends.reset()
    }

    // The friends picked, then the numbers typed, each once.
    function numbers() {
        var found = friends.accounts()
        var parts = numbersField.text.split(/[,，;\s]+/)
        for (var i = 0; i < parts.length; ++i)
            if (parts[i] !== "" && found.indexOf(parts[i]) < 0)
                found.push(parts[i])
        return found
    }

    function rooms() {
        var found = []
        for (var id in pickedRooms)
            if (pickedRooms[id])
                found.push(id)
        return found
    }

    function send() {
        var text = textField.text
        if (text.trim() === "") {
            problem = qsTr("请输入要发送的内容。")
            return false
        }
        if (numbers().length + rooms().length === 0) {
            problem = qsTr("请至少选择一个好友、号码或群。")
            return false
        }
        instanceMessage.sendInviteMessageTo(text, numbers(), rooms())
        close()
        return true
    }

    contentItem: ColumnLayout {
        TextField {
            id: textField
            objectName: "severalText"
            Layout.fillWidth: true
            placeholderText: qsTr("内容")
        }
        Label { text: qsTr("好友") }
        FriendPicks {
            id: friends
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            instanceMessage: several.instanceMessage
            rowName: "severalFriend_"
        }
        TextField {
            id: numbersField
            objectName: "severalNumbers"
            Layout.fillWidth: true
            placeholderText: qsTr("号码，用逗号分隔")
        }
        Label { text: qsTr("群") }
        ListView {
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            clip: true
            model: several.opened && several.instanceMessage ? several.instanceMessage.allGroupList : null
            delegate: ItemDelegate {
                readonly property string room: String(model.url_id)
                objectName: "severalRoom_" + room
                width: ListView.view.width
                checkable: true
                highlighted: checked
                contentItem: Label { textFormat: Text.PlainText; text: model.name ? String(model.name) : room }
                onToggled: {
                    several.pickedRooms[room] = checked
                    several.picks++
                }
            }
        }
        Label {
            objectName: "severalProblem"
            visible: several.problem !== ""
            color: "firebrick"
            text: several.problem
        }
        Button {
            objectName: "severalSend"
            text: qsTr("发送")
            onClicked: several.send()
        }
    }
}
