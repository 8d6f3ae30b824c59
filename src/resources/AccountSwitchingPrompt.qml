import QtQuick 2.15
import QtQuick.Controls 2.15

// WebCommondControl's prompt, in a file of its own: made with the first web sign-in that asks.
Dialog {
    id: prompt
    // The account the web sign-in would switch to.
    property string userId: ""

    objectName: "accountSwitchingPrompt"
    anchors.centerIn: parent
    // A width of its own: the button box's width follows the dialog's, which would follow it.
    width: Math.min(parent ? parent.width - 40 : 420, 420)
    modal: true
    title: qsTranslate("WebCommondControl", "切换账号")
    standardButtons: Dialog.Yes | Dialog.No
    StandardButtonWords { dialog: prompt }
    Label {
        text: qsTranslate("WebCommondControl", "是否切换到账号 %1？").arg(userId)
    }
}
