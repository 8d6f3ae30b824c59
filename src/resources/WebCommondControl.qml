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
    // command object may have moved on to another). Only a yes that a waiting sign-in took signs
    // the current user out: one that came after that sign-in gave up, or for an account no longer
    // asked about, changes nothing. The sign-out runs before this returns to the event loop, so
    // before the sign-in's own request reaches the page.
    function answerPrompt(allow) {
        if (!control.commond)
            return
        var taken = control.commond.closeAccountSwitchingPromptPage(allow, prompt.item.userId)
        if (allow && taken === true && control.signIn)
            control.signIn.logout()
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
        // The sign-in it asked for gave up waiting: a yes now would reach nobody.
        function onAccountSwitchingPromptHide() {
            if (prompt.item)
                prompt.item.close()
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
