import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// Voice broadcast: friends picked from the list; holding the talk button records, releasing sends
// the recording to each of them as a voice message.
Popup {
    id: broadcast
    objectName: "broadcastPage"

    property var instanceMessage: null
    property string problem: ""
    property string report: ""

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: {
        problem = ""
        report = ""
        friends.reset()
    }
    onClosed: voice.cancel()

    function startTalking() {
        report = ""
        problem = ""
        if (friends.accounts().length === 0) {
            problem = qsTr("请至少选择一个好友。")
            return false
        }
        return voice.start()
    }

    function sendToFriends(fullName, shortName) {
        var to = friends.accounts()
        var sent = 0
        for (var i = 0; i < to.length; ++i)
            if (instanceMessage.sendTextMessageTo(to[i], fullName, InstanceMessage.AUDIO, shortName, false))
                ++sent
        report = qsTr("语音已发送给 %1 位好友。").arg(sent)
        return sent
    }

    VoiceRecording {
        id: voice
        onProblemChanged: if (problem !== "") broadcast.problem = problem
        onRecorded: broadcast.sendToFriends(fullName, shortName)
    }

    contentItem: ColumnLayout {
        Label { text: qsTr("好友") }
        FriendPicks {
            id: friends
            Layout.fillWidth: true
            Layout.preferredWidth: 280
            Layout.preferredHeight: 200
            instanceMessage: broadcast.instanceMessage
            rowName: "broadcastFriend_"
        }
        Button {
            id: talk
            objectName: "broadcastTalk"
            Layout.fillWidth: true
            text: voice.recording ? qsTr("松开发送（%1 秒）").arg(voice.seconds) : qsTr("按住说话")
            enabled: voice.phase !== "finishing"
            onPressed: broadcast.startTalking()
            onReleased: voice.finish()
            onCanceled: voice.cancel()
        }
        ProgressBar {
            objectName: "broadcastLevel"
            Layout.fillWidth: true
            visible: voice.recording
            value: voice.level
        }
        Label {
            objectName: "broadcastProblem"
            visible: broadcast.problem !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: "firebrick"
            text: broadcast.problem
        }
        Label {
            objectName: "broadcastReport"
            visible: broadcast.report !== ""
            text: broadcast.report
        }
    }
}
