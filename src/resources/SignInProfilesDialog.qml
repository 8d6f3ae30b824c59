import QtQuick 2.15
import QtQuick.Controls 2.15

// The sign-in form's servers, chosen before signing in. A file of its own: the form loads it when
// the user first asks for it, so the form shows without the dialog's types and objects.
Dialog {
    id: dialog

    // The sign-in form, which reads the picked picture and says what became of it.
    property var form: null

    objectName: "signInServerProfiles"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 420, 420)
    title: qsTranslate("SignInForm", "服务器配置")
    standardButtons: Dialog.Close
    StandardButtonWords { dialog: dialog }
    // A column of the dialog's width: a wrapped note then never feeds back into its size.
    contentItem: Column {
        spacing: 8
        ServerProfiles {
            objectName: "signInProfiles"
            width: parent.width
        }
        Button {
            objectName: "scanProfileCode"
            text: qsTranslate("SignInForm", "从二维码图片导入")
            onClicked: if (dialog.form) dialog.form.pickCodePicture()
        }
        Label {
            objectName: "scanProfileNote"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.form ? dialog.form.scanNote : ""
            visible: text !== ""
        }
        Label {
            objectName: "signInServerAddress"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: qsTranslate("SignInForm", "应用服务器：%1").arg(gConfig.Address)
        }
    }
}
