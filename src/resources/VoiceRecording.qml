import QtQuick 2.15
import com.korvane.softphone 1.0

// One voice recording at a time: started, then finished (its file handed on by recorded) or
// cancelled, with a fresh recorder after each. Without a microphone no recording starts; one the
// recorder reported failing (the microphone gone meanwhile) or that caught nothing (no duration,
// an empty file) is not handed on; problem says which. A cancelled recording stays in the voice
// folder.
Item {
    id: voice

    // The longest recording, in seconds; it is finished when this is reached.
    property int maxSeconds: 60
    // Whole seconds recorded so far.
    property int seconds: 0
    // "idle", "recording", or "finishing" while the recorder writes the file out.
    property string phase: "idle"
    readonly property bool recording: phase === "recording"
    readonly property real level: media ? media.level : 0
    property string problem: ""
    // The longest duration the recorder reported for this recording, in milliseconds.
    property double heard: 0
    // What the recorder said went wrong during this recording; empty when nothing did.
    property string failure: ""

    signal recorded(string fullName, string shortName)

    // QMediaRecorder's states while it still works on the file.
    readonly property var busyStatuses: [4 /* starting */, 5 /* recording */, 7 /* finalizing */]

    // Made at the first recording: a recorder holds the sound service, which a page that never
    // records should not touch.
    property MessageMedia media: null
    Component {
        id: mediaMaker
        MessageMedia {}
    }

    function start() {
        if (phase !== "idle")
            return false
        problem = ""
        if (!media)
            media = mediaMaker.createObject(voice)
        if (!media.inputAvailable()) {
            problem = qsTr("没有可用的麦克风，无法录音。")
            return false
        }
        seconds = 0
        heard = 0
        failure = ""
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
        if (phase === "idle")
            return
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
        if (failure !== "") {
            problem = qsTr("录音出错，未发送：%1").arg(failure)
            return
        }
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
        target: voice.media
        function onRecorderFailed(text) {
            if (voice.phase !== "idle")
                voice.failure = text !== "" ? text : qsTr("录音设备不可用")
        }
    }

    Connections {
        target: voice.media ? voice.media.recorder : null
        function onDurationChanged(duration) { voice.heard = Math.max(voice.heard, duration) }
        // Later, not from inside the recorder's own report: conclude replaces the recorder.
        function onStatusChanged(status) {
            if (voice.phase === "finishing" && voice.busyStatuses.indexOf(status) < 0)
                Qt.callLater(voice.conclude)
        }
    }
}
