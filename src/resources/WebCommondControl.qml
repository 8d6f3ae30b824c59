import QtQuick 2.15
import QtQuick.Controls 2.15

// The main page's answers to the web-server module's command object, the context property
// "webCommond" (absent when the module is not loaded): the account-switching prompt of a web
// sign-in, and the sign-in and call requests of local web callers.
Item {
    id: control

    readonly property var commond: typeof webCommond !== "undefined" ? webCommond : null
    property string promptUserId: ""

    // The user's answer goes back to the waiting sign-in; on yes the current user is signed out
    // first.
    function answerPrompt(allow) {
        if (allow)
            console.log("WebCommondControl: sign-out before switching accounts; still to come with the main page")
        if (control.commond)
            control.commond.closeAccountSwitchingPromptPage(allow)
    }

    Connections {
        target: control.commond
        ignoreUnknownSignals: true
        function onAccountSwitchingPromptShow(userId) {
            control.promptUserId = userId
            prompt.open()
        }
        // Still to come with the main page: its sign-in item and call control ("callControl").
        function onLoginApp(userId, pwd) {
            console.log("WebCommondControl: sign-in of", userId, "asked; still to come with the main page")
        }
        function onReloginZorvik() {
            console.log("WebCommondControl: sign-in again asked; still to come with the main page")
        }
        function onCmdDTMF(code) {
            console.log("WebCommondControl:", code.length, "DTMF digits asked; still to come with callControl")
        }
    }

    Dialog {
        id: prompt
        objectName: "accountSwitchingPrompt"
        anchors.centerIn: parent
        modal: true
        title: qsTr("切换账号")
        standardButtons: Dialog.Yes | Dialog.No
        Label {
            text: qsTr("是否切换到账号 %1？").arg(control.promptUserId)
        }
        onAccepted: control.answerPrompt(true)
        onRejected: control.answerPrompt(false)
    }
}
