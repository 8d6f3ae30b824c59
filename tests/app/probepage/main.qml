import QtQuick 2.15
import QtQuick.Window 2.15
import com.korvane.qutelauncher 1.0

// Tells the log what the page finds of the settings object and of the application grid.
Window {
    Component.onCompleted: console.log("main page phoneSettings: hidewidow=" + phoneSettings.hidewidow
                                       + " profile=" + phoneSettings.defaultProfilename)

    Loader {
        source: "qrc:/qml/form/DesktopApp.qml"
        onLoaded: {
            var names = []
            for (var i = 0; i < item.applications.count; ++i)
                names.push(item.applications.get(i).name)
            console.log("main page grid: " + names.join(",") + " launched=" + ApplicationInfo.timesLaunched)
        }
    }
}
