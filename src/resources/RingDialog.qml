import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "ButtonKeys.js" as ButtonKeys

// The built-in ring view of the main page, in a file of its own: made with the first call that
// rings here.
Dialog {
    id: ringView

    // The page's call control, which answers, declines and sends the call on.
    property var callControl: null
    property string caller: ""
    // The ringing call's ids: with a call already running, the defaults would name that one.
    property int callID: -1
    property int accID: 0
    property bool hasVideo: false
    // "Redirect" pressed: the number to send the call on to is asked for here.
    property bool redirecting: false

    // Sends the ringing call on to the typed number; nothing for an empty one.
    function redirect() {
        var target = String(targetField.text).trim()
        if (target === "" || !callControl)
            return false
        callControl.redirectCall(target, callID)
        redirecting = false
        close()
        return true
    }

    function askTarget() {
        redirecting = true
        targetField.text = ""
        targetField.forceActiveFocus()
    }

    objectName: "ringView"
    anchors.centerIn: parent
    // A width of its own: the button box's width follows the dialog's, which would follow it.
    width: Math.min(parent ? parent.width - 40 : 420, 420)
    modal: true
    // Enter answers, as it confirms every dialog of the page.
    focus: true
    title: qsTranslate("main", "来电")
    ColumnLayout {
        spacing: 8
        Label {
            id: prompt
            focus: true
            textFormat: Text.PlainText
            text: qsTranslate("main", "%1 来电").arg(ringView.caller)
            Keys.onReturnPressed: ringView.accept()
            Keys.onEnterPressed: ringView.accept()
        }
        RowLayout {
            objectName: "ringRedirectTarget"
            visible: ringView.redirecting
            Label {
                text: qsTranslate("main", "转移到")
            }
            TextField {
                id: targetField
                objectName: "ringRedirectNumber"
                Layout.preferredWidth: 180
                placeholderText: qsTranslate("main", "输入号码")
                inputMethodHints: Qt.ImhDialableCharactersOnly
                Accessible.name: qsTranslate("main", "转移到")
                onAccepted: ringView.redirect()
                // Escape is the field's own while it is shown, not the dialog's close key.
                Keys.onShortcutOverride: event.accepted = event.key === Qt.Key_Escape
                // Back to the ring: the call is neither sent on nor declined.
                Keys.onEscapePressed: {
                    ringView.redirecting = false
                    prompt.forceActiveFocus()
                }
            }
        }
    }
    footer: DialogButtonBox {
        // Apart, each button shows as one: at the view's width the box would join them edge to edge.
        spacing: 8
        Keys.onReturnPressed: ButtonKeys.pressFocused(contentChildren, event)
        Keys.onEnterPressed: ButtonKeys.pressFocused(contentChildren, event)
        // Declared in the order the box draws them, which is the order Tab takes.
        Button {
            objectName: "ringAnswer"
            text: qsTranslate("main", "接听")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            objectName: "ringRedirect"
            // Asks for the number first; with one typed it sends the call on.
            text: ringView.redirecting ? qsTranslate("main", "确定转移") : qsTranslate("main", "转移")
            enabled: !ringView.redirecting || targetField.text.trim() !== ""
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: ringView.redirecting ? ringView.redirect() : ringView.askTarget()
        }
        Button {
            objectName: "ringDecline"
            text: qsTranslate("main", "拒接")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
    // The view is made once and reopened for each ring: the focus a click left on a button would
    // come back with it, where Enter does not answer; a number asked for the last call goes too.
    onOpened: {
        redirecting = false
        targetField.text = ""
        prompt.forceActiveFocus()
    }
    onAccepted: {
        // A call offering video is answered with video.
        if (hasVideo)
            callControl.setEnableVideo(true)
        callControl.answerCall(accID, callID)
    }
    onRejected: callControl.releaseCall(accID, callID)
}
