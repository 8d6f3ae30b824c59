import QtQuick 2.15
import QtQuick.Window 2.15
import QtQml.Models 2.15
import com.korvane.softphone 1.0
import "qrc:/KvrWebView/"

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

    // After the facade, whose IM sign-ins it follows.
    LocationService {
        id: pageLocation
    }

    // The page's side of the command API.
    SdkControl {
        locationService: pageLocation
    }

    // The start pages of the enabled plug-ins for the desktop, side by side.
    ListView {
        anchors.fill: parent
        orientation: ListView.Horizontal
        model: ObjectModel { id: pluginPages }
    }

    PluginLoader {
        filter: "PC"
        target: pluginPages
        loadParam: ({width: mainWindow.width, height: mainWindow.height, leftRectWidth: 0})
    }

    // The web-server module's requests.
    WebCommondControl {
        anchors.fill: parent
    }

    Component.onCompleted: __InstanceMessage = instanceMessage

    // The home web page, whose pages reach the bridge's plug-ins; a page's QR-code request swaps it
    // for the scanner page in "QRCode_loader" until the scan ends.
    Item {
        anchors.fill: parent

        HomeWebView {
            objectName: "webView"
            anchors.fill: parent
        }

        Loader {
            objectName: "QRCode_loader"
            anchors.fill: parent
        }
    }
}
