import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The contact tab: the user's contacts, the company's contact groups and the other contact pages,
// each made when first shown.
Pane {
    id: tab

    property var groupListModel: null
    property var instanceMessage: null
    property var callControl: null
    // A chat with that address (a room's when isRoom), opened by the message tab.
    signal chatRequested(string address, string title, bool isRoom)

    readonly property var sections: ["contacts", "friends", "rooms", "directory", "groups", "calendar"]

    function sectionTitle(name) {
        switch (name) {
        case "contacts": return qsTr("联系人")
        case "friends": return qsTr("好友")
        case "rooms": return qsTr("群组")
        case "directory": return qsTr("组织架构")
        case "groups": return qsTr("公司通讯录")
        case "calendar": return qsTr("日程")
        }
        return name
    }

    // false for a name that is not a section.
    function openSection(name) {
        var index = sections.indexOf(String(name))
        if (index < 0)
            return false
        sectionBar.currentIndex = index
        return true
    }

    ColumnLayout {
        anchors.fill: parent
        TitleTabBar {
            id: sectionBar
            objectName: "contactSections"
            room: tab.width
            Layout.fillWidth: true
            Repeater {
                model: tab.sections
                TabButton {
                    objectName: "section_" + modelData
                    width: sectionBar.titlesFit ? undefined : implicitWidth + sectionBar.spare / Math.max(1, sectionBar.count)
                    text: tab.sectionTitle(modelData)
                    Accessible.name: text
                    FocusFrame { keyboardOnly: true }
                }
            }
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: sectionBar.currentIndex
            Repeater {
                model: tab.sections
                Loader {
                    objectName: modelData + "Section"
                    property bool shown: sectionBar.currentIndex === index
                    onShownChanged: if (shown) active = true
                    Component.onCompleted: if (shown) active = true
                    active: false
                    sourceComponent: {
                        switch (modelData) {
                        case "contacts": return contactsComponent
                        case "friends": return friendsComponent
                        case "rooms": return roomsComponent
                        case "directory": return directoryComponent
                        case "groups": return groupsComponent
                        case "calendar": return calendarComponent
                        }
                        return null
                    }
                }
            }
        }
    }

    Component {
        id: contactsComponent
        ContactsPage {
            instanceMessage: tab.instanceMessage
            callControl: tab.callControl
            onChatRequested: tab.chatRequested(address, title, false)
        }
    }

    Component {
        id: friendsComponent
        FriendsPage {
            instanceMessage: tab.instanceMessage
            callControl: tab.callControl
            onChatRequested: tab.chatRequested(address, title, false)
        }
    }

    Component {
        id: roomsComponent
        RoomsPage {
            instanceMessage: tab.instanceMessage
            onChatRequested: tab.chatRequested(address, title, true)
        }
    }

    Component {
        id: directoryComponent
        DirectoryPage {
            instanceMessage: tab.instanceMessage
            callControl: tab.callControl
            onChatRequested: tab.chatRequested(address, title, false)
        }
    }

    Component {
        id: calendarComponent
        CalendarPage { instanceMessage: tab.instanceMessage }
    }

    Component {
        id: groupsComponent
        ColumnLayout {
            RowLayout {
                Label {
                    Layout.fillWidth: true
                    font.bold: true
                    text: qsTr("公司通讯录")
                }
                Button {
                    objectName: "contactsReload"
                    text: qsTr("刷新")
                    onClicked: tab.groupListModel.startLoad()
                }
            }
            ListView {
                objectName: "contactGroups"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: tab.groupListModel
                delegate: ItemDelegate {
                    width: ListView.view.width
                    contentItem: RowLayout {
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: String(model.name)
                        }
                        Label {
                            visible: Number(model.count) > 0
                            text: qsTr("%1/%2 在线").arg(Number(model.onlineCount)).arg(Number(model.count))
                        }
                    }
                }
            }
        }
    }

    Component.onCompleted: if (groupListModel) groupListModel.startLoad()
}
