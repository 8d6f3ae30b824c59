import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The signed-in user's own pages in the setting tab: personal data, the password change,
// feedback, top-up, TV share, the SIP library's settings, about and sharing.
ColumnLayout {
    id: page

    property var signIn: null

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function changePassword() {
        passwordMessage.problem = false
        passwordMessage.text = ""
        if (newPassword.text === "" || newPassword.text !== newPassword2.text) {
            passwordChange.fail(newPassword.text === "" ? qsTr("修改密码：请输入新密码。")
                                                        : qsTr("修改密码：两次输入的新密码不一致。"))
            return
        }
        var values = [text(gConfig.phone), oldPassword.text, newPassword.text]
        var names = ["phone", "oldpwd", "newpwd"]
        var renterId = text(gConfig.value("", "renterId", ""))
        if (renterId !== "") {
            values.push(renterId)
            names.push("renterId")
        }
        passwordChange.send(gUrl.getChangePasswordAddress(), values, names)
    }

    // The stored password follows the change, so that signing in again uses the new one; after a
    // sign-in by code none is stored and none is written.
    function passwordChanged() {
        if (text(gConfig.value("", "pwd", "")) !== "")
            gConfig.setValue("", "pwd", newPassword.text)
        oldPassword.text = newPassword.text = newPassword2.text = ""
        passwordMessage.problem = false
        passwordMessage.text = qsTr("密码已修改。")
    }

    PersonalData {
        Layout.fillWidth: true
    }

    FormRequest {
        id: passwordChange
        what: qsTr("修改密码")
        onSucceeded: page.passwordChanged()
        onFailed: {
            passwordMessage.problem = true
            passwordMessage.text = error
        }
    }

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("修改密码")
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            TextField {
                id: oldPassword
                objectName: "oldPassword"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                placeholderText: qsTr("原密码")
                Accessible.name: placeholderText
                onAccepted: page.changePassword()
            }
            TextField {
                id: newPassword
                objectName: "newPassword"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                placeholderText: qsTr("新密码")
                Accessible.name: placeholderText
                onAccepted: page.changePassword()
            }
            TextField {
                id: newPassword2
                objectName: "newPassword2"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                placeholderText: qsTr("再次输入新密码")
                Accessible.name: placeholderText
                onAccepted: page.changePassword()
            }
            Button {
                objectName: "changePassword"
                text: passwordChange.busy ? qsTr("正在提交…") : qsTr("修改密码")
                enabled: !passwordChange.busy
                onClicked: page.changePassword()
            }
            Label {
                id: passwordMessage
                objectName: "passwordMessage"
                property bool problem: false
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: problem ? "firebrick" : palette.text
                visible: text !== ""
            }
        }
    }

    FeedbackBox {
        Layout.fillWidth: true
    }

    TopUpBox {
        Layout.fillWidth: true
    }

    TvShare {
        Layout.fillWidth: true
    }

    LibrarySettings {
        Layout.fillWidth: true
    }

    Button {
        objectName: "openScreenCut"
        text: qsTr("截取屏幕")
        onClicked: {
            screenCutLoader.active = true
            screenCutLoader.item.start()
        }
    }

    // Made when first asked for: the cut window shows itself, full screen, as it is made.
    Loader {
        id: screenCutLoader
        active: false
        sourceComponent: ScreenCut {}
    }

    AboutBox {
        Layout.fillWidth: true
    }
}
