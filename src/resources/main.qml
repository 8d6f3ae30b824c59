import QtQuick 2.15
import QtQuick.Window 2.15
import com.korvane.softphone 1.0

Window {
    id: mainWindow
    visible: true
    width: 960
    height: 640
    title: Qt.application.name

    // Every page reaches the messaging facade through this property.
    property var __InstanceMessage: null

    InstanceMessage {
        id: instanceMessage
    }

    Component.onCompleted: __InstanceMessage = instanceMessage
}
