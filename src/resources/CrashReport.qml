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
    readonly property bool sending: upload.busy

    function offer() {
        message = ""
        problem = false
        offerDialog.active = true
        offerDialog.item.open()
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

    // Made with the first offer: most runs follow one that ended properly.
    Loader {
        id: offerDialog
        objectName: "crashReportOfferLoader"
        active: false
        source: "CrashReportDialog.qml"
        onLoaded: item.report = report
    }

    Component.onCompleted: {
        lastEndedProperly = runState.isLastEndProperly()
        if (!lastEndedProperly) {
            console.log("CrashReport: the last run did not end properly; its log is offered")
            offer()
        }
    }
}
