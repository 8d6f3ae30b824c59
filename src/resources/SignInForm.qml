import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// The sign-in form: number and password, Enter signs in; what went wrong is said below it.
Page {
    id: form

    property var session: null

    function submit() {
        if (form.session && !form.session.busy)
            form.session.login(phoneField.text, passwordField.text, false, "", tenants.renterId, tenants.renterName)
    }

    function focusFirst() {
        phoneField.forceActiveFocus()
    }

    // The refused account stands beside the reason, not the one stored from before.
    Connections {
        target: form.session
        function onFailed(phone) {
            if (phone !== "")
                phoneField.text = phone
        }
    }

    // What became of the last profile code read from a picture; empty before one.
    property string scanNote: ""
    property var codeReader: null

    // A profile QR code from a picture: its profile is stored and becomes the default.
    function scanPicture(path) {
        if (String(path) === "")
            return
        if (!codeReader)
            codeReader = codeReaderComponent.createObject(form)
        codeReader.setImg(String(path))
    }

    function scanned(result) {
        if (result === "error" || result === "isempty")
            scanNote = qsTr("图片中没有服务器配置二维码。")
        else if (form.session && form.session.addScannedProfile(result))
            scanNote = qsTr("已导入服务器配置。")
        else
            scanNote = form.session && form.session.scanProblem !== "" ? form.session.scanProblem
                                                                       : qsTr("二维码中的服务器配置无效。")
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        spacing: 10

        Label {
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 22
            textFormat: Text.PlainText
            text: gConfig.getAppName()
        }
        TextField {
            id: phoneField
            objectName: "loginPhone"
            Layout.fillWidth: true
            focus: true
            placeholderText: qsTr("账号")
            Accessible.name: qsTr("账号")
            text: String(gConfig.value("", "phone", ""))
            onAccepted: passwordField.text === "" ? passwordField.forceActiveFocus() : form.submit()
        }
        TextField {
            id: passwordField
            objectName: "loginPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: qsTr("密码")
            Accessible.name: qsTr("密码")
            onAccepted: form.submit()
        }
        Button {
            objectName: "loginButton"
            Layout.fillWidth: true
            text: form.session && form.session.busy ? qsTr("正在登录…") : qsTr("登录")
            enabled: !(form.session && form.session.busy)
            onClicked: form.submit()
            Keys.onReturnPressed: form.submit()
            Keys.onEnterPressed: form.submit()
        }
        // The tenant look-up, the sign-in by code, the registration and the password reset.
        TenantPicker {
            id: tenants
            Layout.fillWidth: true
        }
        // Wrapped within the column: a row wider than the column would push the form off centre.
        Flow {
            objectName: "signInActions"
            Layout.fillWidth: true
            spacing: 6
            Button {
                objectName: "tenantLookUp"
                text: tenants.looking ? qsTr("正在查询…") : qsTr("查询所属单位")
                enabled: !tenants.looking
                onClicked: {
                    // A new try: the failure of the last sign-in no longer applies.
                    gConfig.lastError = ""
                    tenants.lookUp(phoneField.text)
                }
            }
            Button {
                objectName: "openCodeSignIn"
                text: qsTr("验证码登录")
                onClicked: form.openAccountForms("code", phoneField.text)
            }
            Button {
                objectName: "openRegistration"
                text: qsTr("注册")
                onClicked: form.openAccountForms("register", phoneField.text)
            }
            Button {
                objectName: "openPasswordReset"
                text: qsTr("忘记密码")
                onClicked: form.openAccountForms("reset", phoneField.text)
            }
            Button {
                objectName: "openServerProfiles"
                text: qsTr("服务器配置")
                onClicked: form.openProfiles()
            }
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: form.session !== null && form.session.busy
            visible: running
        }
        Label {
            objectName: "loginError"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: "firebrick"
            text: gConfig.lastError
            visible: text !== ""
        }
    }

    // The servers the sign-in goes to, chosen before signing in; made when first asked for.
    Loader {
        id: profiles
        objectName: "signInServerProfilesLoader"
        anchors.fill: parent
        active: false
        source: "SignInProfilesDialog.qml"
        onLoaded: item.form = form
    }

    function openProfiles() {
        profiles.active = true
        profiles.item.open()
    }

    function pickCodePicture() {
        form.scanNote = ""
        codePicker.showFile()
    }

    ImagePicker {
        id: codePicker
        onImageSelectChanged: form.scanPicture(codePicker.selectImage)
    }

    // Made on the first scan: the reader shares the process's one decoder.
    Component {
        id: codeReaderComponent
        ImageCameraHandler {
            onDecodeSucess: form.scanned(result)
        }
    }

    // The sign-in by code, the registration and the password reset: made when first asked for.
    Loader {
        id: accountForms
        objectName: "accountFormsLoader"
        anchors.fill: parent
        active: false
        source: "AccountForms.qml"
        onLoaded: {
            item.objectName = "accountForms"
            item.session = Qt.binding(function() { return form.session })
            item.renterId = Qt.binding(function() { return tenants.renterId })
            item.renterName = Qt.binding(function() { return tenants.renterName })
        }
    }

    function openAccountForms(name, phone) {
        accountForms.active = true
        accountForms.item.openAt(name, phone)
    }
}
