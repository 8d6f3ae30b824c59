import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// The dial tab: a number to call, and one row per live call (CallView).
Pane {
    id: dial

    property var callControl: null
    property var instanceMessage: null

    function callNumber() {
        var number = numberField.text.trim()
        if (number === "" || !callControl)
            return false
        return callControl.makeVoiceCall(number, false)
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
                // The number another page asked to dial, then the typed digits' matches.
                Component.onCompleted: if (dial.callControl) text = dial.callControl.preDialNum
                Connections {
                    target: dial.callControl
                    function onPreDialNumChanged() { numberField.text = dial.callControl.preDialNum }
                }
            }
            Button {
                objectName: "dialVideo"
                text: qsTr("视频呼叫")
                enabled: numberField.text.trim() !== ""
                onClicked: if (dial.callControl) dial.callControl.makeVideoCall(numberField.text.trim())
            }
            Button {
                objectName: "dialCall"
                text: qsTr("呼叫")
                enabled: numberField.text.trim() !== ""
                onClicked: dial.callNumber()
            }
        }

        DialMatches {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            instanceMessage: dial.instanceMessage
            digits: numberField.text.trim()
            onPicked: {
                numberField.text = number
                dial.callNumber()
            }
        }

        // A second call answered while one runs joins it in a conference.
        Switch {
            objectName: "mergeCalls"
            text: qsTr("接听第二路通话时合并为会议")
            onToggled: if (dial.callControl) dial.callControl.setPutAllCallInConf(checked)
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
            Layout.preferredHeight: contentHeight
            clip: true
            spacing: 4
            model: dial.callControl ? dial.callControl.activeCallList : null
            delegate: CallView {
                width: ListView.view.width
                info: model.call
                callControl: dial.callControl
                instanceMessage: dial.instanceMessage
            }
        }

        CallHistory {
            Layout.fillWidth: true
            Layout.fillHeight: true
            instanceMessage: dial.instanceMessage
            callControl: dial.callControl
        }
    }
}
