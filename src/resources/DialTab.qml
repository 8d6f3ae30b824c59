import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// The dial tab: a number to call, and one row per live call with its controls. Digits typed
// during a call go out in the stored DTMF mode.
Pane {
    id: dial

    property var callControl: null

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

    function callNumber() {
        var number = numberField.text.trim()
        if (number === "" || !callControl)
            return false
        return callControl.makeVoiceCall(number, false)
    }

    function sendDigits(digits) {
        if (!callControl || digits === "")
            return false
        return callControl.sendDtmf(digits, phoneSettings.getDtmfConfiguration())
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: numberField
                objectName: "dialNumber"
                Layout.fillWidth: true
                placeholderText: qsTr("输入号码")
                inputMethodHints: Qt.ImhDialableCharactersOnly
                Accessible.name: qsTr("号码")
                onAccepted: dial.callNumber()
            }
            Button {
                objectName: "dialCall"
                text: qsTr("呼叫")
                enabled: numberField.text.trim() !== ""
                onClicked: dial.callNumber()
            }
        }

        Label {
            objectName: "noCalls"
            visible: callList.count === 0
            text: qsTr("没有通话")
        }

        ListView {
            id: callList
            objectName: "activeCalls"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: dial.callControl ? dial.callControl.activeCallList : null
            delegate: Frame {
                id: row
                width: ListView.view.width
                // The record of this row.
                readonly property var info: model.call
                readonly property bool incoming: info && info.state === PhoneCall.CALL_INV_STATE_INCOMING
                objectName: "callRow_" + (info ? info.callID : "")

                ColumnLayout {
                    anchors.fill: parent
                    RowLayout {
                        Label {
                            objectName: "callPeer"
                            Layout.fillWidth: true
                            // Names come from peers: shown as they are, never as markup.
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: row.info ? (row.info.peerName !== "" ? row.info.peerName + " " : "") + row.info.peerAddr : ""
                        }
                        Label {
                            objectName: "callState"
                            text: row.info ? dial.stateText(row.info.state) : ""
                        }
                    }
                    RowLayout {
                        Button {
                            objectName: "answerCall"
                            visible: row.incoming
                            text: qsTr("接听")
                            onClicked: dial.callControl.answerCall(row.info.accID, row.info.callID)
                        }
                        Button {
                            objectName: "hangupCall"
                            text: row.incoming ? qsTr("拒接") : qsTr("挂断")
                            onClicked: dial.callControl.releaseCall(row.info.accID, row.info.callID)
                        }
                        Button {
                            objectName: "muteCall"
                            checkable: true
                            checked: dial.callControl ? dial.callControl.isMicrophoneMuted : false
                            text: checked ? qsTr("取消静音") : qsTr("静音")
                            onToggled: dial.callControl.isMicrophoneMuted = checked
                        }
                        TextField {
                            id: digits
                            objectName: "dtmfDigits"
                            Layout.preferredWidth: 120
                            visible: row.info && row.info.state === PhoneCall.CALL_INV_STATE_CONFIRMED
                            placeholderText: qsTr("按键")
                            Accessible.name: qsTr("按键")
                            validator: RegularExpressionValidator { regularExpression: /[0-9*#A-Da-d]*/ }
                            onAccepted: {
                                if (dial.sendDigits(text))
                                    text = ""
                            }
                        }
                    }
                }
            }
        }
    }
}
