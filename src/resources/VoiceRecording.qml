import QtQuick 2.15
import com.korvane.softphone 1.0

// One voice recording at a time: started, then finished (its file handed on by recorded) or
// cancelled, with a fresh recorder after each. A recording that caught nothing (no duration, an
// empty file: a dead or missing microphone) is not handed on, and problem says so. A cancelled
// recording stays in the voice folder.
Item {
    id: voice

    // The longest recording, in seconds; it is finished when this is reached.
    property int maxSeconds: 60
    // Whole seconds recorded so far.
    property int seconds: 0
    // "idle", "recording", or "finishing" while the recorder writes the file out.
    property string phase: "idle"
    readonly property bool recording: phase === "recording"
    readonly property real level: media.level
    property string problem: ""
    // The longest duration the recorder reported for this recording, in milliseconds.
    property double heard: 0

    signal recorded(string fullName, string shortName)

    // QMediaRecorder's states while it still works on the file.
    readonly property var busyStatuses: [4 /* starting */, 5 /* recording */, 7 /* finalizing */]

    MessageMedia { id: media }

    function start() {
        if (phase !== "idle")
            return false
        problem = ""
        seconds = 0
        heard = 0
        phase = "recording"
        media.recorder.record()
        ticks.start()
        return true
    }

    function finish() {
        if (phase !== "recording")
            return false
        ticks.stop()
        phase = "finishing"
        media.recorder.stop()
        if (busyStatuses.indexOf(media.recorder.status) < 0)
            conclude()
        else
            writeOut.start()
        return true
    }

    function cancel() {
        ticks.stop()
        writeOut.stop()
        if (phase !== "idle")
            media.recorder.stop()
        phase = "idle"
        media.init()
    }

    function conclude() {
        if (phase !== "finishing")
            return
        writeOut.stop()
        var fullName = media.getOutputLocationFile()
        var shortName = media.recorderFileShortName
        phase = "idle"
        media.init()
        if (heard <= 0 || shortName === "" || gFile.getFileSize(fullName) === "0 B") {
            problem = qsTr("没有录到声音，未发送。")
            return
        }
        recorded(fullName, shortName)
    }

    Timer {
        id: ticks
        interval: 1000
        repeat: true
        onTriggered: {
            voice.seconds++
            if (voice.seconds >= voice.maxSeconds)
                voice.finish()
        }
    }

    // The file is complete once the recorder leaves its busy states; a recorder that never says
    // so is not waited for longer than this.
    Timer {
        id: writeOut
        interval: 10000
        onTriggered: voice.conclude()
    }

    Connections {
        target: media.recorder
        function onDurationChanged(duration) { voice.heard = Math.max(voice.heard, duration) }
        function onStatusChanged(status) {
            if (voice.phase === "finishing" && voice.busyStatuses.indexOf(status) < 0)
                voice.conclude()
        }
    }
}
