import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The contact tab: the company's contact groups, loaded when the tab is made.
Pane {
    id: tab

    property var groupListModel: null

    ColumnLayout {
        anchors.fill: parent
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

    Component.onCompleted: if (groupListModel) groupListModel.startLoad()
}
