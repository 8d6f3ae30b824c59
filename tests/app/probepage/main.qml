import QtQuick 2.15
import QtQuick.Window 2.15

// Tells the log what the page finds of the settings object.
Window {
    Component.onCompleted: console.log("main page phoneSettings: hidewidow=" + phoneSettings.hidewidow
                                       + " profile=" + phoneSettings.defaultProfilename)
}
