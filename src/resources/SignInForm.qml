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
                onClicked: accountForms.openAt("code", phoneField.text)
            }
            Button {
                objectName: "openRegistration"
                text: qsTr("注册")
                onClicked: accountForms.openAt("register", phoneField.text)
            }
            Button {
                objectName: "openPasswordReset"
                text: qsTr("忘记密码")
                onClicked: accountForms.openAt("reset", phoneField.text)
            }
            Button {
                objectName: "openServerProfiles"
                text: qsTr("服务器配置")
                onClicked: profiles.open()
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

    // The servers the sign-in goes to, chosen before signing in.
    Dialog {
        id: profiles
        objectName: "signInServerProfiles"
        modal: true
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        title: qsTr("服务器配置")
        standardButtons: Dialog.Close
        // A column of the dialog's width: a wrapped note then never feeds back into its size.
        contentItem: Column {
            spacing: 8
            ServerProfiles {
                objectName: "signInProfiles"
                width: parent.width
            }
            Button {
                objectName: "scanProfileCode"
                text: qsTr("从二维码图片导入")
                onClicked: {
                    form.scanNote = ""
                    codePicker.showFile()
                }
            }
            Label {
                objectName: "scanProfileNote"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: form.scanNote
                visible: text !== ""
            }
            Label {
                objectName: "signInServerAddress"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: qsTr("应用服务器：%1").arg(gConfig.Address)
            }
        }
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

    AccountForms {
        id: accountForms
        objectName: "accountForms"
        session: form.session
        renterId: tenants.renterId
        renterName: tenants.renterName
    }
}
