import QtQuick 2.15
import QtQuick.Window 2.15
import com.korvane.qutelauncher 1.0
import com.korvane.softphone 1.0

// Tells the log what the page finds of the settings object, the meeting objects, the push-to-talk
// service and the application grid. Shown as the real page is (not in hide-window mode): the
// start-up benchmark takes its first frame as the reference.
Window {
    visible: phoneSettings.hidewidow !== 1
    width: 480
    height: 320

    Component.onCompleted: {
        console.log("main page phoneSettings: hidewidow=" + phoneSettings.hidewidow
                    + " profile=" + phoneSettings.defaultProfilename)
        console.log("main page MeetingEngine: autoAnswer=" + MeetingEngine.getMeetingAutoAnswer()
                    + " confList=" + MeetingEngine.confList.rowCount()
                    + " state=" + MeetingEngine.state)
        console.log("main page MeetingEvent: noticeSignal=" + typeof MeetingEvent.noticeSignal)
        console.log("main page PttService: error status="
                    + (PttService.pttStatus.status === PTTServiceStatus.STATE_ERROR))
    }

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
