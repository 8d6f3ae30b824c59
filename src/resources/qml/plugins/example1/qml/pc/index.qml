import QtQuick 2.15

// The start page of the example plug-in: it shows its name, and the size the main view gave it.
Item {
    id: page
    property string pluginName: "example1"
    property real leftRectWidth: 0

    Text {
        anchors.centerIn: parent
        text: page.pluginName
    }
}
