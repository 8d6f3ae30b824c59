import QtQuick 2.15
import QtQuick.Window 2.15

// Tells the log what the page finds of the settings object and the meeting objects.
Window {
    Component.onCompleted: {
        console.log("main page phoneSettings: hidewidow=" + phoneSettings.hidewidow
                    + " profile=" + phoneSettings.defaultProfilename)
        console.log("main page MeetingEngine: autoAnswer=" + MeetingEngine.getMeetingAutoAnswer()
                    + " confList=" + MeetingEngine.confList.rowCount()
                    + " state=" + MeetingEngine.state)
        console.log("main page MeetingEvent: noticeSignal=" + typeof MeetingEvent.noticeSignal)
    }
}
