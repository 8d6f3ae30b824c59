import QtQuick 2.15
import QtQuick.Controls 2.15

// The offer of CrashReport, in a file of its own: made only after a run that did not end properly.
Dialog {
    id: dialog

    // The CrashReport item: its message, its request and its send().
    property var report: null
    readonly property bool sending: report !== null && report.sending

    objectName: "crashReportOffer"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 420, 420)
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: qsTranslate("CrashReport", "程序上次没有正常退出")

    contentItem: Label {
        objectName: "crashReportText"
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: dialog.report && dialog.report.message !== ""
              ? dialog.report.message
              : qsTranslate("CrashReport", "是否把上次运行的日志（log.txt）发送给服务商，帮助查找问题？日志里有本机的操作记录；不会发送任何其他文件。")
        color: dialog.report && dialog.report.problem ? "firebrick" : palette.text
    }
    footer: DialogButtonBox {
        Button {
            objectName: "crashReportSend"
            text: qsTranslate("CrashReport", "发送")
            enabled: !dialog.sending && dialog.report !== null && dialog.report.message === ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            id: declineButton
            objectName: "crashReportDecline"
            text: dialog.report && dialog.report.message !== "" ? qsTranslate("CrashReport", "关闭")
                                                                 : qsTranslate("CrashReport", "不发送")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
    // Send keeps the dialog open for the outcome.
    onAccepted: {
        report.send()
        dialog.open()
    }
    // No is the default: the dialog opens with it focused.
    onOpened: declineButton.forceActiveFocus()
}
