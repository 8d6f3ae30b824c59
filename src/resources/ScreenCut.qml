import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import com.korvane.softphone 1.0

// The screen cut: the screen as it was when the cut started, a rectangle dragged over it with the
// mouse (its corners then resize it), the part saved as a picture and offered to "save as".
// Escape or the right button cancels.
CutHandle {
    id: cut
    objectName: "screenCut"

    // The rectangle on the screen; empty until one is dragged.
    property rect area: Qt.rect(0, 0, 0, 0)
    property bool chosen: false
    // The picture the last cut made; empty when none.
    property string picture: ""

    signal finished(bool saved)

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "black"
    screenWidth: Screen.width
    screenHeight: Screen.height

    function start() {
        shot.getFullScreen()
        shot.update()
        area = Qt.rect(0, 0, 0, 0)
        chosen = false
        picture = ""
        importPreStatus(0, 0, 0, 0, false)
        x = 0
        y = 0
        width = Screen.width
        height = Screen.height
        showFullScreen()
        requestActivate()
    }

    function stop(saved) {
        cursors.releaseCursor()
        hide()
        finished(saved)
    }

    // Saves the rectangle as a picture, then offers it to be kept where the user says.
    function save() {
        if (area.width <= 0 || area.height <= 0)
            return false
        if (!shot.saveToImage(area.x, area.y, area.width, area.height))
            return false
        gFile.saveImageToLocal(picture)
        stop(true)
        return true
    }

    // A corner dragged: the opposite corner stays.
    function resize(corner, dx, dy) {
        var left = area.x, top = area.y, right = area.x + area.width, bottom = area.y + area.height
        if (corner === 1 || corner === 7)
            left = Math.min(left + dx, right - 1)
        else
            right = Math.max(right + dx, left + 1)
        if (corner === 1 || corner === 3)
            top = Math.min(top + dy, bottom - 1)
        else
            bottom = Math.max(bottom + dy, top + 1)
        area = Qt.rect(Math.max(0, left), Math.max(0, top), right - Math.max(0, left), bottom - Math.max(0, top))
        importPreStatus(area.x, area.y, area.width, area.height, true)
    }

    onRectChangedSignal: area = Qt.rect(rx, ry, rwidth, rheight)
    onRectSelectedSignal: chosen = true
    onRectCancelSignal: stop(false)

    DynamicWindow {
        id: cursors
        visible: false
    }

    PixmapItem {
        id: shot
        objectName: "screenCutPicture"
        anchors.fill: parent
        onImageMaked: cut.picture = filePath
    }

    // The screen dimmed around the rectangle.
    Rectangle { x: 0; y: 0; width: parent.width; height: cut.area.y; color: "#80000000" }
    Rectangle { x: 0; y: cut.area.y + cut.area.height; width: parent.width; height: parent.height - y; color: "#80000000" }
    Rectangle { x: 0; y: cut.area.y; width: cut.area.x; height: cut.area.height; color: "#80000000" }
    Rectangle {
        x: cut.area.x + cut.area.width; y: cut.area.y
        width: parent.width - x; height: cut.area.height; color: "#80000000"
    }

    Rectangle {
        objectName: "screenCutFrame"
        x: cut.area.x
        y: cut.area.y
        width: cut.area.width
        height: cut.area.height
        color: "transparent"
        border.color: "#1991eb"
        border.width: 1
        visible: cut.area.width > 0

        // Corners 1, 3, 7, 9 of the 3x3 grid the cursors are named by.
        Repeater {
            model: [1, 3, 7, 9]
            delegate: Rectangle {
                readonly property int corner: modelData
                width: 8
                height: 8
                x: (corner === 1 || corner === 7 ? 0 : parent.width) - width / 2
                y: (corner === 1 || corner === 3 ? 0 : parent.height) - height / 2
                color: "#1991eb"
                visible: cut.chosen
                MouseArea {
                    property point last
                    anchors.fill: parent
                    anchors.margins: -4
                    hoverEnabled: true
                    onEntered: cursors.setMyCursor(corner)
                    onExited: cursors.releaseCursor()
                    onPressed: last = mapToItem(null, mouse.x, mouse.y)
                    onPositionChanged: {
                        if (!pressed)
                            return
                        var now = mapToItem(null, mouse.x, mouse.y)
                        cut.resize(corner, now.x - last.x, now.y - last.y)
                        last = now
                    }
                }
            }
        }
    }

    Row {
        x: Math.min(cut.area.x + cut.area.width - width, cut.width - width)
        y: Math.min(cut.area.y + cut.area.height + 6, cut.height - height)
        spacing: 6
        visible: cut.chosen
        Button {
            objectName: "screenCutSave"
            text: qsTr("保存")
            onClicked: cut.save()
        }
        Button {
            objectName: "screenCutCancel"
            text: qsTr("取消")
            onClicked: cut.stop(false)
        }
    }
}
