import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// One conversation's settings: pinned, do not disturb, member names shown (rooms), the company
// book entry of a chat address, and deleting the whole conversation.
Popup {
    id: settings
    objectName: "chatSettings"

    property var instanceMessage: null
    property int groupId: -1
    property string address: ""
    property bool isRoom: false
    // The notice centre: no members, and no address for the company book.
    property bool notices: false
    property string title: ""

    // Conversation flags by kind; a set flag is stored as 0, a cleared one as -1.
    readonly property int kindPinned: 0
    readonly property int kindQuiet: 1
    readonly property int kindNames: 2

    // What the last change said went wrong; empty when nothing did.
    property string problem: ""
    // What the last change did, said at once.
    property string done: ""
    // Whether the company book knows the chat's address; asked when the settings open.
    property bool inCompanyBook: true

    signal conversationDeleted()
    // A flag of the given kind was stored.
    signal flagChanged(int kind, bool on)

    focus: true
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function flag(kind) {
        return groupId >= 0 && instanceMessage ? instanceMessage.getTopchatorStatus(kind, groupId) : false
    }

    function setFlag(kind, on) {
        if (groupId < 0 || !instanceMessage.setTopchatorSmsNoteStatus(kind, groupId, on ? 0 : -1)) {
            problem = qsTr("设置未保存：这个会话还没有消息。")
            return false
        }
        problem = ""
        flagChanged(kind, on)
        return true
    }

    function refresh() {
        problem = ""
        done = ""
        pinned.checked = flag(kindPinned)
        quiet.checked = flag(kindQuiet)
        names.checked = flag(kindNames)
        inCompanyBook = isRoom || notices || !instanceMessage || instanceMessage.getCorporateBook(address) !== ""
    }

    onAboutToShow: refresh()

    // The entry is stored by a posted job: the book is not asked again until it has been.
    function addToCompanyBook() {
        var name = instanceMessage.getName(address)
        if (name === "")
            name = address
        if (!instanceMessage.addCorporateData(name, address, address)) {
            problem = qsTr("未能加入企业通讯录。")
            return false
        }
        problem = ""
        inCompanyBook = true
        done = qsTr("“%1”已加入企业通讯录。").arg(name)
        return true
    }

    function deleteConversation() {
        if (groupId < 0)
            return false
        instanceMessage.deleteSmsBygroup_id([groupId])
        close()
        conversationDeleted()
        return true
    }

    contentItem: ColumnLayout {
        Label {
            objectName: "chatSettingsTitle"
            textFormat: Text.PlainText
            font.bold: true
            text: settings.title
        }
        Switch {
            id: pinned
            objectName: "chatPinned"
            text: qsTr("置顶会话")
            onToggled: if (!settings.setFlag(settings.kindPinned, checked)) checked = !checked
        }
        Switch {
            id: quiet
            objectName: "chatQuiet"
            text: qsTr("消息免打扰")
            onToggled: if (!settings.setFlag(settings.kindQuiet, checked)) checked = !checked
        }
        Switch {
            id: names
            objectName: "chatShowNames"
            visible: settings.isRoom && !settings.notices
            text: qsTr("显示群成员名称")
            onToggled: if (!settings.setFlag(settings.kindNames, checked)) checked = !checked
        }
        Button {
            objectName: "chatAddToCompanyBook"
            visible: !settings.inCompanyBook
            text: qsTr("加入企业通讯录")
            onClicked: settings.addToCompanyBook()
        }
        Button {
            objectName: "chatDeleteConversation"
            text: qsTr("删除会话")
            enabled: settings.groupId >= 0
            onClicked: settings.deleteConversation()
        }
        Label {
            objectName: "chatSettingsDone"
            visible: settings.done !== ""
            textFormat: Text.PlainText
            text: settings.done
        }
        Label {
            objectName: "chatSettingsProblem"
            visible: settings.problem !== ""
            color: "firebrick"
            text: settings.problem
        }
    }
}
