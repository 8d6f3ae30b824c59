import QtQuick 2.15
import QtQuick.Controls 2.15
import com.korvane.softphone 1.0

// After a run that did not end properly, the offer to send its log to the operator. Nothing goes
// without the user's yes; No is the default.
Item {
    id: report

    // Whether the run before this one ended properly, read once at start.
    property bool lastEndedProperly: true
    property string message: ""
    property bool problem: false

    function offer() {
        message = ""
        problem = false
        dialog.open()
    }

    function send() {
        var form = upload.reportForm("", true)
        if (upload.upload(gUrl.getFeedbackAddress(), form.values, form.names, [], upload.logFile(true))) {
            if (upload.uploadProblem !== "") {
                // Without the log there is nothing to report.
                report.message = qsTr("上次运行的日志没有找到。")
                report.problem = true
            } else {
                report.message = qsTr("正在发送错误报告…")
            }
        }
    }

    LoginFlag {
        id: runState
    }

    FormRequest {
        id: upload
        objectName: "crashReportRequest"
        what: qsTr("发送错误报告")
        onSucceeded: {
            report.problem = false
            report.message = qsTr("错误报告已发送，谢谢！")
        }
        onFailed: {
            report.problem = true
            report.message = error
        }
    }

    Dialog {
        id: dialog
        objectName: "crashReportOffer"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 420, 420)
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("程序上次没有正常退出")

        contentItem: Label {
            objectName: "crashReportText"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: report.message !== "" ? report.message
                                        : qsTr("是否把上次运行的日志（log.txt）发送给服务商，帮助查找问题？日志里有本机的操作记录；不会发送任何其他文件。")
            color: report.problem ? "firebrick" : palette.text
        }
        footer: DialogButtonBox {
            Button {
                objectName: "crashReportSend"
                text: qsTr("发送")
                enabled: !upload.busy && report.message === ""
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                id: declineButton
                objectName: "crashReportDecline"
                text: report.message === "" ? qsTr("不发送") : qsTr("关闭")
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

    Component.onCompleted: {
        lastEndedProperly = runState.isLastEndProperly()
        if (!lastEndedProperly) {
            console.log("CrashReport: the last run did not end properly; its log is offered")
            offer()
        }
    }
}
