import QtQuick 2.15
import QtQuick.Controls 2.15
import "ButtonKeys.js" as ButtonKeys

// The built-in ring view of the main page, in a file of its own: made with the first call that
// rings here.
Dialog {
    id: ringView

    // The page's call control, which answers and declines.
    property var callControl: null
    property string caller: ""
    // The ringing call's ids: with a call already running, the defaults would name that one.
    property int callID: -1
    property int accID: 0
    property bool hasVideo: false

    // To the call's row on the dial tab, where it is sent on to another number.
    signal redirectAsked()

    objectName: "ringView"
    anchors.centerIn: parent
    // A width of its own: the button box's width follows the dialog's, which would follow it.
    width: Math.min(parent ? parent.width - 40 : 420, 420)
    modal: true
    // Enter answers, as it confirms every dialog of the page.
    focus: true
    title: qsTranslate("main", "来电")
    Label {
        id: prompt
        focus: true
        textFormat: Text.PlainText
        text: qsTranslate("main", "%1 来电").arg(ringView.caller)
        Keys.onReturnPressed: ringView.accept()
        Keys.onEnterPressed: ringView.accept()
    }
    footer: DialogButtonBox {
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
            text: qsTranslate("main", "转移")
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: {
                ringView.close()
                ringView.redirectAsked()
            }
        }
        Button {
            objectName: "ringDecline"
            text: qsTranslate("main", "拒接")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
    // The view is made once and reopened for each ring: the focus a click left on a button would
    // come back with it, where Enter does not answer.
    onOpened: prompt.forceActiveFocus()
    onAccepted: {
        // A call offering video is answered with video.
        if (hasVideo)
            callControl.setEnableVideo(true)
        callControl.answerCall(accID, callID)
    }
    onRejected: callControl.releaseCall(accID, callID)
}
