import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// What the dialled digits match: contacts whose numbers or SIP address hold them, then numbers
// from the call history that belong to no contact. A pick calls the contact's SIP number when it
// has one.
ListView {
    id: matches

    property var instanceMessage: null
    // The digits typed so far.
    property string digits: ""
    signal picked(string number)

    objectName: "dialMatches"
    visible: digits !== "" && count > 0
    clip: true
    implicitHeight: Math.min(contentHeight, 200)

    function number(row) {
        var plain = row.phone1 ? String(row.phone1) : ""
        var sip = instanceMessage && plain !== "" ? instanceMessage.getSipNumber(plain) : ""
        return sip !== "" ? sip : plain
    }

    onDigitsChanged: {
        if (!instanceMessage || digits === "")
            return
        instanceMessage.searchPhone = digits
        // Replaced at sign-in without a signal: read it again.
        model = instanceMessage.matchInputContactList
    }

    delegate: ItemDelegate {
        id: match
        objectName: "dialMatch_" + index
        width: ListView.view.width
        Accessible.name: matchName.text + " " + matchNumber.text
        onClicked: matches.picked(matches.number(model))
        contentItem: RowLayout {
            Label {
                id: matchName
                objectName: "matchName"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: model.name ? model.name : (model.nickName ? model.nickName : qsTr("未知号码"))
            }
            Label {
                id: matchNumber
                objectName: "matchNumber"
                textFormat: Text.PlainText
                text: model.phone1 ? model.phone1 : ""
            }
        }
    }
}
