import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0
import "ButtonKeys.js" as ButtonKeys
import "contactpages.js" as Pages

// One live call in full: who, what state in words, for how long, and what can be done with it
// now. A ringing call is answered, declined or sent on; an answered one is held, muted,
// transferred or hung up; digits typed while it runs go out in the stored DTMF mode.
Frame {
    id: view

    // The call's record (the active-call list's "call" role) and the controller that owns it.
    property var info: null
    property var callControl: null
    // The facade whose contacts a transfer or redirect target is picked from.
    property var instanceMessage: null

    readonly property int state: info ? info.state : PhoneCall.CALL_INV_STATE_NULL
    readonly property bool incoming: state === PhoneCall.CALL_INV_STATE_INCOMING
    readonly property bool confirmed: state === PhoneCall.CALL_INV_STATE_CONFIRMED
    readonly property bool held: info ? info.m_isHold : false
    // "transfer" or "redirect" while the target field is open.
    property string targetMode: ""
    // A caller among the contacts is named as the call history names it; others by what the far
    // end says of itself.
    readonly property string shownName: {
        if (!info)
            return ""
        // A meeting's bridge calls in under the meeting's number: named by the meeting.
        if (info.m_isConference && String(info.conf_name || "") !== "")
            return qsTr("会议：%1").arg(info.conf_name)
        var number = String(info.peerAddr)
        var known = Pages.knownName(instanceMessage, number, [])
        return known !== number ? known : info.peerName
    }
    // Seconds since the call was answered; the clock runs only while it is.
    property int seconds: 0

    objectName: "callRow_" + (info ? info.callID : "")

    function stateText(state) {
        switch (state) {
        case PhoneCall.CALL_INV_STATE_CALLING: return qsTr("正在呼叫")
        case PhoneCall.CALL_INV_STATE_INCOMING: return qsTr("来电")
        case PhoneCall.CALL_INV_STATE_EARLY: return qsTr("正在振铃")
        case PhoneCall.CALL_INV_STATE_CONNECTING: return qsTr("正在接通")
        case PhoneCall.CALL_INV_STATE_CONFIRMED: return qsTr("通话中")
        case PhoneCall.CALL_INV_STATE_DISCONNECTED: return qsTr("已挂断")
        }
        return qsTr("空闲")
    }

    // The state with what colour alone would otherwise say: held, with video.
    function statusWords() {
        if (!info)
            return ""
        var words = [stateText(state)]
        if (held)
            words.push(qsTr("已保持"))
        if (info.m_hasVideo)
            words.push(qsTr("视频"))
        return words.join(qsTr("，"))
    }

    function clockText(total) {
        function two(n) { return n < 10 ? "0" + n : String(n) }
        var h = Math.floor(total / 3600)
        var m = Math.floor(total % 3600 / 60)
        var s = total % 60
        return (h > 0 ? h + ":" : "") + two(m) + ":" + two(s)
    }

    function updateClock() {
        var start = info ? info.startTime : null
        seconds = start && !isNaN(start.getTime()) ? Math.max(0, Math.floor((Date.now() - start.getTime()) / 1000)) : 0
    }

    // A target by the dial pad's rules: trimmed, and nothing sent for an empty one.
    function dialable(text) {
        return String(text).trim()
    }

    function openTarget(mode) {
        targetMode = mode
        targetField.text = ""
        targetField.forceActiveFocus()
    }

    // Sends the ringing call on (redirect) or the answered call to a third party (transfer).
    function sendOn() {
        var target = dialable(targetField.text)
        if (target === "" || !callControl)
            return false
        if (targetMode === "redirect")
            callControl.redirectCall(target, info ? info.callID : -1)
        else if (targetMode === "transfer")
            callControl.xferCall(target)
        else
            return false
        targetMode = ""
        return true
    }

    // Voice levels are gains (1 is as captured or received), kept in the SIP library's settings.
    function voiceLevel(key) {
        var stored = typeof configsettings !== "undefined" && configsettings
                ? parseFloat(configsettings.getValue("Config.Call.voiceLevel." + key)) : NaN
        return isNaN(stored) ? 1 : stored
    }

    function setVoiceLevel(key, level) {
        var rounded = Math.round(level * 10) / 10
        if (typeof configsettings !== "undefined" && configsettings)
            configsettings.setValue("Config.Call.voiceLevel." + key, String(rounded))
        if (!callControl)
            return
        if (key === "rxLevel")
            callControl.setVoiceRxValue(rounded)
        else
            callControl.setVoiceTxValue(rounded)
    }

    function sendDigits(digits) {
        if (!callControl || digits === "")
            return false
        return callControl.sendDtmf(digits, phoneSettings.getDtmfConfiguration())
    }

    Timer {
        interval: 1000
        repeat: true
        running: view.confirmed
        triggeredOnStart: true
        onTriggered: view.updateClock()
    }

    ColumnLayout {
        anchors.fill: parent

        RowLayout {
            Label {
                objectName: "callPeer"
                Layout.fillWidth: true
                // Names come from peers: shown as they are, never as markup.
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: view.info ? (view.shownName !== "" ? view.shownName + " " : "") + view.info.peerAddr : ""
            }
            Label {
                objectName: "callState"
                text: view.statusWords()
                font.bold: view.held
            }
            Label {
                objectName: "callDuration"
                visible: view.confirmed
                text: view.clockText(view.seconds)
                Accessible.name: qsTr("通话时长 %1").arg(text)
            }
        }

        Label {
            objectName: "callMeeting"
            visible: view.info ? view.info.m_isConference : false
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
            text: view.info && view.info.m_isConference
                  ? qsTr("会议：%1  邀请人：%2").arg(view.info.conf_name).arg(view.info.invite_by) : ""
        }

        Flow {
            Layout.fillWidth: true
            spacing: 4
            Keys.onReturnPressed: ButtonKeys.pressFocused(children, event)
            Keys.onEnterPressed: ButtonKeys.pressFocused(children, event)
            Button {
                objectName: "answerCall"
                visible: view.incoming
                text: qsTr("接听")
                onClicked: {
                    // A call offering video is answered with video.
                    if (view.info.m_hasVideo)
                        view.callControl.setEnableVideo(true)
                    view.callControl.answerCall(view.info.accID, view.info.callID)
                }
            }
            Button {
                objectName: "hangupCall"
                text: view.incoming ? qsTr("拒接") : qsTr("挂断")
                onClicked: view.callControl.releaseCall(view.info.accID, view.info.callID)
            }
            Button {
                objectName: "holdCall"
                visible: view.confirmed
                checkable: true
                checked: view.held
                text: view.held ? qsTr("恢复") : qsTr("保持")
                onToggled: view.callControl.holdCall(checked, view.info.accID, view.info.callID)
            }
            Button {
                objectName: "muteCall"
                checkable: true
                checked: view.callControl ? view.callControl.isMicrophoneMuted : false
                text: checked ? qsTr("取消静音") : qsTr("静音")
                onToggled: view.callControl.isMicrophoneMuted = checked
            }
            Button {
                objectName: "speakerCall"
                checkable: true
                checked: view.callControl ? view.callControl.isSpeakerOn : false
                text: checked ? qsTr("扬声器：开") : qsTr("扬声器：关")
                onToggled: view.callControl.isSpeakerOn = checked
            }
            Button {
                objectName: "addVideo"
                visible: view.confirmed && view.info && !view.info.m_hasVideo
                text: qsTr("开启视频")
                onClicked: view.callControl.addVideoToCall(view.info.callID)
            }
            Button {
                objectName: "dropVideo"
                visible: view.info ? view.info.m_hasVideo : false
                text: qsTr("关闭视频")
                onClicked: view.callControl.removeVideoToCal(view.info.callID)
            }
            Button {
                objectName: "transferCall"
                visible: view.confirmed
                text: qsTr("转接")
                onClicked: view.openTarget("transfer")
            }
            Button {
                objectName: "redirectCall"
                visible: view.incoming
                text: qsTr("转移")
                onClicked: view.openTarget("redirect")
            }
            TextField {
                id: digits
                objectName: "dtmfDigits"
                width: 120
                visible: view.confirmed
                placeholderText: qsTr("按键")
                Accessible.name: qsTr("按键")
                validator: RegularExpressionValidator { regularExpression: /[0-9*#A-Da-d]*/ }
                onAccepted: {
                    if (view.sendDigits(text))
                        text = ""
                }
            }
        }

        CallVideo {
            Layout.fillWidth: true
            info: view.info
            callControl: view.callControl
        }

        RowLayout {
            objectName: "voiceLevels"
            visible: view.confirmed
            Label { text: qsTr("听筒音量") }
            Slider {
                objectName: "voiceRx"
                from: 0
                to: 2
                stepSize: 0.1
                value: view.voiceLevel("rxLevel")
                Accessible.name: qsTr("听筒音量")
                onMoved: view.setVoiceLevel("rxLevel", value)
            }
            Label { text: qsTr("话筒音量") }
            Slider {
                objectName: "voiceTx"
                from: 0
                to: 2
                stepSize: 0.1
                value: view.voiceLevel("txLevel")
                Accessible.name: qsTr("话筒音量")
                onMoved: view.setVoiceLevel("txLevel", value)
            }
        }

        RowLayout {
            objectName: "callTarget"
            visible: view.targetMode !== ""
            Label {
                text: view.targetMode === "redirect" ? qsTr("转移到") : qsTr("转接到")
            }
            TextField {
                id: targetField
                objectName: "callTargetNumber"
                Layout.fillWidth: true
                placeholderText: qsTr("输入号码")
                inputMethodHints: Qt.ImhDialableCharactersOnly
                Accessible.name: view.targetMode === "redirect" ? qsTr("转移到") : qsTr("转接到")
                onAccepted: view.sendOn()
                Keys.onEscapePressed: view.targetMode = ""
            }
            Button {
                objectName: "callTargetSend"
                text: qsTr("确定")
                enabled: view.dialable(targetField.text) !== ""
                onClicked: view.sendOn()
            }
            Button {
                objectName: "callTargetCancel"
                text: qsTr("取消")
                onClicked: view.targetMode = ""
            }
        }
        // Contacts matching what is typed, as on the dial pad: a pick sends the call on to the
        // contact's SIP number.
        DialMatches {
            objectName: "callTargetMatches"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            instanceMessage: view.instanceMessage
            digits: view.targetMode !== "" ? view.dialable(targetField.text) : ""
            onPicked: {
                targetField.text = number
                view.sendOn()
            }
        }
    }
}
