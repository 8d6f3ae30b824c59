import QtQuick 2.15
import QtQuick.Controls 2.15
import com.korvane.qutelauncher 1.0

// The application grid: four columns of icons with their names. A long press starts editing: the
// icons can be dragged within the page and each shows a badge that removes it after a confirmation.
Item {
    id: desktop
    objectName: "desktopApp"
    width: 480
    height: 640

    property bool editing: false
    readonly property int columns: 4

    // The page's own copy of the rows, in the order the user arranges them.
    readonly property alias applications: apps

    ListModel { id: apps }

    Component.onCompleted: {
        Launcher.registerMethods()
        PackageManager.registerBroadcast()
        for (var i = 0; i < PackageManager.rowCount(); ++i)
            apps.append({ "name": PackageManager.returnAppname(i),
                          "packageName": PackageManager.returnApppackageName(i) })
    }

    GridView {
        id: grid
        objectName: "grid"
        anchors.fill: parent
        anchors.margins: 8
        cellWidth: width / desktop.columns
        cellHeight: cellWidth + 24
        interactive: !desktop.editing
        model: apps

        delegate: Item {
            id: tile
            objectName: "tile_" + model.packageName
            width: grid.cellWidth
            height: grid.cellHeight
            property string appName: model.name
            property string appPackage: model.packageName

            Item {
                id: face
                width: tile.width
                height: tile.height
                Drag.active: dragArea.drag.active
                Drag.hotSpot.x: width / 2
                Drag.hotSpot.y: height / 2

                Image {
                    id: icon
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: parent.top
                    anchors.topMargin: 6
                    width: parent.width * 0.6
                    height: width
                    sourceSize.width: width
                    sourceSize.height: height
                    source: "image://icon/" + tile.appPackage
                    // Four small icons drawn on demand: nothing of them outlives the page.
                    cache: false
                }
                Text {
                    anchors.top: icon.bottom
                    anchors.topMargin: 4
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: tile.appName
                }
                Rectangle {
                    id: badge
                    objectName: "remove_" + tile.appPackage
                    visible: desktop.editing
                    width: 22
                    height: 22
                    radius: 11
                    color: "#e5483b"
                    anchors.right: icon.right
                    anchors.top: icon.top
                    anchors.margins: -8
                    z: 2
                    Text { anchors.centerIn: parent; color: "white"; text: "\u00d7"; font.bold: true }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: desktop.askRemove(index, tile.appName, tile.appPackage)
                    }
                }

                MouseArea {
                    id: dragArea
                    anchors.fill: parent
                    drag.target: desktop.editing ? face : null
                    onClicked: {
                        if (!desktop.editing)
                            PackageManager.launchApplication(tile.appPackage)
                    }
                    onPressAndHold: desktop.editing = true
                    onReleased: {
                        if (!desktop.editing)
                            return
                        var target = grid.indexAt(tile.x + face.x + face.width / 2,
                                                  tile.y + face.y + face.height / 2)
                        face.x = 0
                        face.y = 0
                        if (target >= 0 && target !== index)
                            apps.move(index, target, 1)
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        z: -1
        enabled: desktop.editing
        onClicked: desktop.editing = false
    }

    property int pendingRow: -1
    property string pendingPackage: ""

    function askRemove(row, name, packageName) {
        pendingRow = row
        pendingPackage = packageName
        confirmText.text = qsTr("确定卸载%1？").arg(name)
        confirm.open()
    }

    function confirmRemove() {
        if (pendingRow < 0)
            return
        PackageManager.removeApplication(pendingPackage)
        apps.remove(pendingRow)
        pendingRow = -1
        pendingPackage = ""
        confirm.close()
    }

    Popup {
        id: confirm
        objectName: "removeConfirmation"
        modal: true
        anchors.centerIn: parent
        width: parent.width * 0.8
        contentItem: Column {
            spacing: 12
            Text {
                id: confirmText
                objectName: "removeConfirmationText"
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                Button {
                    objectName: "removeCancel"
                    text: qsTr("取消")
                    onClicked: { desktop.pendingRow = -1; confirm.close() }
                }
                Button {
                    objectName: "removeConfirm"
                    text: qsTr("确定")
                    onClicked: desktop.confirmRemove()
                }
            }
        }
    }
}
