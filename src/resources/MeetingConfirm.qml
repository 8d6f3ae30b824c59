import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A yes/no question about something that cannot be undone; No has the focus, Escape says No.
Dialog {
    id: confirm

    property string text: ""
    signal yes()

    title: qsTr("请确认")
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 380

    // As if tabbed to, so that the focus frame shows on it.
    onOpened: noButton.forceActiveFocus(Qt.TabFocusReason)

    contentItem: Label {
        objectName: "confirmText"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: confirm.text
    }

    footer: DialogButtonBox {
        Button {
            objectName: "confirmYes"
            text: qsTr("是")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Keys.onReturnPressed: clicked()
        }
        Button {
            id: noButton
            objectName: "confirmNo"
            text: qsTr("否")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Keys.onReturnPressed: clicked()
        }
    }
    onAccepted: yes()
}
