import QtQuick 2.15
import QtQuick.Controls 2.15

// The main page's answers to the web-server module's command object, the context property
// "webCommond" (absent when the module is not loaded): the account-switching prompt of a web
// sign-in, and the sign-in and call requests of local web callers.
Item {
    id: control

    readonly property var commond: typeof webCommond !== "undefined" ? webCommond : null
    property string promptUserId: ""
    // The page's sign-in item and call control; without them the requests are only logged.
    property var signIn: null
    property var callControl: null

    // The user's answer goes back to the sign-in waiting for the account shown, named with it (the
    // command object may have moved on to another); on yes the current user is signed out first.
    function answerPrompt(allow) {
        if (allow && control.signIn)
            control.signIn.logout()
        if (control.commond)
            control.commond.closeAccountSwitchingPromptPage(allow, prompt.item.userId)
    }

    Connections {
        target: control.commond
        ignoreUnknownSignals: true
        function onAccountSwitchingPromptShow(userId) {
            control.promptUserId = userId
            prompt.active = true
            prompt.item.userId = Qt.binding(function() { return control.promptUserId })
            prompt.item.open()
        }
        function onLoginApp(userId, pwd) {
            if (control.signIn)
                control.signIn.login(userId, pwd, false, "", "", "")
            else
                console.log("WebCommondControl: sign-in of", userId, "asked; no sign-in item on this page")
        }
        function onReloginZorvik() {
            if (control.signIn)
                control.signIn.relogin()
            else
                console.log("WebCommondControl: sign-in again asked; no sign-in item on this page")
        }
        function onCmdDTMF(code) {
            if (control.callControl)
                control.callControl.sendDtmf(code, phoneSettings.getDtmfConfiguration())
            else
                console.log("WebCommondControl:", code.length, "DTMF digits asked; no call control on this page")
        }
    }

    // Made with the first web sign-in that asks.
    Loader {
        id: prompt
        objectName: "accountSwitchingPromptLoader"
        anchors.fill: parent
        active: false
        source: "AccountSwitchingPrompt.qml"
    }

    Connections {
        target: prompt.item
        function onAccepted() { control.answerPrompt(true) }
        function onRejected() { control.answerPrompt(false) }
    }
}
