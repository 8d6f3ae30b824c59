import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// Beside the sign-in: the sign-in by verification code, the registration and the password reset,
// each a form to the application server. Enter submits the form on screen, Escape closes.
Dialog {
    id: dialog

    property var session: null
    // The tenant the sign-in form picked.
    property string renterId: ""
    property string renterName: ""
    // What the last form achieved or what went wrong, in words.
    property string message: ""
    property bool problem: false
    // A sign-in by code sent from here and not answered yet: the dialog stays until it is.
    property bool signingIn: false

    readonly property var pages: ["code", "register", "reset"]

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 420, 420)
    closePolicy: Popup.CloseOnEscape
    title: pageTitle(pages[tabs.currentIndex])

    function pageTitle(name) {
        switch (name) {
        case "code": return qsTr("验证码登录")
        case "register": return qsTr("注册")
        case "reset": return qsTr("找回密码")
        }
        return ""
    }

    function openAt(name, phone) {
        say("", false)
        tabs.currentIndex = Math.max(0, pages.indexOf(name))
        codePhone.text = registerPhone.text = resetPhone.text = String(phone).trim()
        open()
        firstField(name).forceActiveFocus()
    }

    function say(text, isProblem) {
        message = text
        problem = isProblem
    }

    function firstField(name) {
        switch (name) {
        case "register": return registerPhone
        case "reset": return resetPhone
        }
        return codePhone
    }

    // The verification code sent to the number; "type" tells the server what it is for
    // (1 registration, 2 password reset), a sign-in names the tenant instead.
    function requestCode(phone, purpose) {
        say("", false)
        phone = String(phone).trim()
        if (phone === "") {
            codeRequest.fail(qsTr("获取验证码：请先输入账号。"))
            return
        }
        if (purpose === "code")
            codeRequest.send(gUrl.getRegisterCodeAddress(), [phone, dialog.renterId], ["phone", "renterId"])
        else
            codeRequest.send(gUrl.getRegisterCodeAddress(), [phone, purpose === "register" ? "1" : "2"], ["phone", "type"])
    }

    function signInByCode() {
        if (!dialog.session || dialog.session.busy)
            return
        if (dialog.session.loginByCode(codePhone.text, codeField.text, dialog.renterId, dialog.renterName)) {
            say(qsTr("正在登录…"), false)
            signingIn = true
        } else {
            say(gConfig.lastError, true)
        }
    }

    // A refused code is said here, with the account still typed in; a sign-in that went through
    // closes the dialog.
    Connections {
        target: dialog.session
        ignoreUnknownSignals: true
        // The session sets its status and reason just after it stops being busy.
        function onBusyChanged() {
            if (dialog.signingIn && !dialog.session.busy)
                Qt.callLater(dialog.signInEnded)
        }
    }

    function signInEnded() {
        if (!signingIn || session.busy)
            return
        signingIn = false
        if (gConfig.loginStatu === SoftPhoneManager.LoginSuccessStatu) {
            close()
        } else {
            say(gConfig.lastError, true)
            codeField.forceActiveFocus()
        }
    }
    onClosed: signingIn = false

    // Two entries of a new password that must agree; the failing form says why.
    function passwordsAgree(request, first, second) {
        if (first === "") {
            request.fail(qsTr("%1：请输入新密码。").arg(request.what))
            return false
        }
        if (first !== second) {
            request.fail(qsTr("%1：两次输入的密码不一致。").arg(request.what))
            return false
        }
        return true
    }

    function register() {
        say("", false)
        if (!passwordsAgree(registration, registerPassword.text, registerPassword2.text))
            return
        registration.send(gUrl.getRegisterAddress(),
                          [registerPhone.text.trim(), registerPassword.text, registerCode.text.trim(), registerCompany.text,
                           "pc", registerName.text, registerEmail.text, dialog.renterName],
                          ["phone", "pwd", "identifyingcode", "companyName", "registFrom", "name", "email", "renterName"])
    }

    function resetPassword() {
        say("", false)
        if (!passwordsAgree(reset, resetPassword1.text, resetPassword2.text))
            return
        reset.send(gUrl.getResetPasswordAddress(), [resetPhone.text.trim(), resetPassword1.text, resetCode.text.trim()],
                   ["phone", "pwd", "identifyingcode"])
    }

    FormRequest {
        id: codeRequest
        what: qsTr("获取验证码")
        onSucceeded: dialog.say(qsTr("验证码已发送，请查收短信。"), false)
        onFailed: dialog.say(error, true)
    }
    FormRequest {
        id: registration
        what: qsTr("注册")
        onSucceeded: dialog.say(qsTr("注册成功，请用新账号登录。"), false)
        onFailed: dialog.say(error, true)
    }
    FormRequest {
        id: reset
        what: qsTr("重置密码")
        onSucceeded: dialog.say(qsTr("密码已重置，请用新密码登录。"), false)
        onFailed: dialog.say(error, true)
    }

    // A column of the dialog's width: a wrapped message then never feeds back into the layout.
    contentItem: Column {
        spacing: 8

        TabBar {
            id: tabs
            width: parent.width
            // The message belongs to the form it came from.
            onCurrentIndexChanged: dialog.say("", false)
            TabButton { text: qsTr("验证码登录"); objectName: "tab_code" }
            TabButton { text: qsTr("注册"); objectName: "tab_register" }
            TabButton { text: qsTr("找回密码"); objectName: "tab_reset" }
        }

        StackLayout {
            width: parent.width
            height: implicitHeight
            currentIndex: tabs.currentIndex

            ColumnLayout {
                TextField {
                    id: codePhone
                    objectName: "codePhone"
                    Layout.fillWidth: true
                    placeholderText: qsTr("账号")
                    Accessible.name: placeholderText
                    onAccepted: codeField.forceActiveFocus()
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: codeField
                        objectName: "codeField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("验证码")
                        Accessible.name: placeholderText
                        onAccepted: dialog.signInByCode()
                    }
                    Button {
                        objectName: "codeRequest"
                        text: qsTr("获取验证码")
                        enabled: !codeRequest.busy
                        onClicked: dialog.requestCode(codePhone.text, "code")
                    }
                }
                Button {
                    objectName: "codeSignIn"
                    Layout.fillWidth: true
                    text: qsTr("登录")
                    enabled: dialog.session !== null && !dialog.session.busy
                    onClicked: dialog.signInByCode()
                }
            }

            ColumnLayout {
                TextField {
                    id: registerPhone
                    objectName: "registerPhone"
                    Layout.fillWidth: true
                    placeholderText: qsTr("手机号")
                    Accessible.name: placeholderText
                    onAccepted: dialog.register()
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: registerCode
                        objectName: "registerCode"
                        Layout.fillWidth: true
                        placeholderText: qsTr("验证码")
                        Accessible.name: placeholderText
                        onAccepted: dialog.register()
                    }
                    Button {
                        objectName: "registerCodeRequest"
                        text: qsTr("获取验证码")
                        enabled: !codeRequest.busy
                        onClicked: dialog.requestCode(registerPhone.text, "register")
                    }
                }
                TextField {
                    id: registerPassword
                    objectName: "registerPassword"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: qsTr("密码")
                    Accessible.name: placeholderText
                    onAccepted: dialog.register()
                }
                TextField {
                    id: registerPassword2
                    objectName: "registerPassword2"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: qsTr("再次输入密码")
                    Accessible.name: placeholderText
                    onAccepted: dialog.register()
                }
                TextField {
                    id: registerName
                    objectName: "registerName"
                    Layout.fillWidth: true
                    placeholderText: qsTr("姓名")
                    Accessible.name: placeholderText
                    onAccepted: dialog.register()
                }
                TextField {
                    id: registerCompany
                    objectName: "registerCompany"
                    Layout.fillWidth: true
                    placeholderText: qsTr("公司名称")
                    Accessible.name: placeholderText
                    onAccepted: dialog.register()
                }
                TextField {
                    id: registerEmail
                    objectName: "registerEmail"
                    Layout.fillWidth: true
                    placeholderText: qsTr("电子邮箱")
                    Accessible.name: placeholderText
                    onAccepted: dialog.register()
                }
                Button {
                    objectName: "registerSubmit"
                    Layout.fillWidth: true
                    text: registration.busy ? qsTr("正在注册…") : qsTr("注册")
                    enabled: !registration.busy
                    onClicked: dialog.register()
                }
            }

            ColumnLayout {
                TextField {
                    id: resetPhone
                    objectName: "resetPhone"
                    Layout.fillWidth: true
                    placeholderText: qsTr("账号")
                    Accessible.name: placeholderText
                    onAccepted: dialog.resetPassword()
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: resetCode
                        objectName: "resetCode"
                        Layout.fillWidth: true
                        placeholderText: qsTr("验证码")
                        Accessible.name: placeholderText
                        onAccepted: dialog.resetPassword()
                    }
                    Button {
                        objectName: "resetCodeRequest"
                        text: qsTr("获取验证码")
                        enabled: !codeRequest.busy
                        onClicked: dialog.requestCode(resetPhone.text, "reset")
                    }
                }
                TextField {
                    id: resetPassword1
                    objectName: "resetPassword"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: qsTr("新密码")
                    Accessible.name: placeholderText
                    onAccepted: dialog.resetPassword()
                }
                TextField {
                    id: resetPassword2
                    objectName: "resetPassword2"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    placeholderText: qsTr("再次输入新密码")
                    Accessible.name: placeholderText
                    onAccepted: dialog.resetPassword()
                }
                Button {
                    objectName: "resetSubmit"
                    Layout.fillWidth: true
                    text: reset.busy ? qsTr("正在提交…") : qsTr("重置密码")
                    enabled: !reset.busy
                    onClicked: dialog.resetPassword()
                }
            }
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: codeRequest.busy || registration.busy || reset.busy
            visible: running
        }
        // What the server said: plain text.
        Label {
            objectName: "accountFormsMessage"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: dialog.problem ? "firebrick" : palette.text
            text: dialog.message
            visible: text !== ""
        }
    }
}
