import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A peer's remote-desktop request in window mode: who asks and for what, answered by the user.
// Refusing is the default: Escape, closing the window and Enter without a choice refuse.
Dialog {
    id: request
    objectName: "remoteDesktopRequest"

    property var instanceMessage: null
    // The request being answered, as the facade signalled it.
    property bool controlMe: false
    property string from: ""
    property string to: ""
    property string body: ""
    property bool answered: true

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: qsTr("远程桌面")

    // The sender by friend name, contact name or address, as plain text.
    function senderName(address) {
        var id = String(address).split("@")[0]
        var name = instanceMessage.getFriendName(id)
        if (name === "")
            name = instanceMessage.getName(id)
        return name !== "" ? name : id
    }

    function ask(isControlMe, sender, receiver, json) {
        if (!answered)
            answer(false)
        controlMe = isControlMe
        from = sender
        to = receiver
        body = json
        answered = false
        open()
        refuseButton.forceActiveFocus()
    }

    function answer(agreed) {
        if (answered)
            return
        answered = true
        // The facade answers the requester, who is "to" of its call.
        instanceMessage.sendRemoteDesktopResponseFun(controlMe, to, from, body, agreed)
        close()
    }

    onClosed: answer(false)

    contentItem: ColumnLayout {
        Label {
            objectName: "remoteDesktopRequestText"
            textFormat: Text.PlainText
            text: request.controlMe ? qsTr("%1想要控制您的桌面.").arg(request.senderName(request.from))
                                    : qsTr("%1请求协助.").arg(request.senderName(request.from))
        }
        Label {
            objectName: "remoteDesktopRequestQuestion"
            textFormat: Text.PlainText
            text: request.controlMe ? qsTr("是否同意%1控制?").arg(request.senderName(request.from))
                                    : qsTr("是否同意%1协助?").arg(request.senderName(request.from))
        }
        RowLayout {
            Button {
                id: agreeButton
                objectName: "remoteDesktopAgree"
                text: qsTr("同意")
                onClicked: request.answer(true)
                Keys.onReturnPressed: request.answer(true)
            }
            Button {
                id: refuseButton
                objectName: "remoteDesktopRefuse"
                text: qsTr("拒绝")
                onClicked: request.answer(false)
                Keys.onReturnPressed: request.answer(false)
            }
        }
    }
}
