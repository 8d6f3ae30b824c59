import QtQuick 2.15
import com.korvane.http 1.0

// One kind of request of an account page to the application server: the fields go as a form (or a
// multipart upload), the answer is read the one way (200 read as JSON, 0 no answer, another code
// shown with its number) and what went wrong is said in words that name the request and what to
// check. The server's texts stay plain text wherever a page shows them.
Item {
    id: request

    // The request's name in the texts shown, e.g. qsTr("修改密码").
    property string what: ""
    readonly property bool busy: sent
    // What went wrong with the last request; empty after a success.
    property string error: ""
    // Upload progress in percent (multipart uploads only).
    property int percent: 0
    property bool sent: false

    signal succeeded(var reply)
    signal failed(string error)

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // The form's lists are joined by commas: a value holding one cannot be sent whole.
    function refuseCommas(values) {
        for (var i = 0; i < values.length; ++i) {
            if (text(values[i]).indexOf(",") >= 0) {
                fail(qsTr("%1：填写的内容不能包含逗号（,），请修改后重试。").arg(what))
                return true
            }
        }
        return false
    }

    function begin() {
        error = ""
        percent = 0
        sent = true
    }

    // false when nothing was sent.
    function send(url, values, names) {
        if (sent || refuseCommas(values))
            return false
        begin()
        handle.httpRequestFun(url, values.map(text).join(","), names.join(","))
        return true
    }

    // What the last upload could not carry ("/log file does not exist" …); empty when all went.
    property string uploadProblem: ""

    // A multipart upload of the fields, the pictures (paths) and a log file; false when nothing
    // was sent. A missing log is kept in uploadProblem, and the upload goes on without it.
    function upload(url, values, names, pictures, logFile) {
        if (sent || refuseCommas(values))
            return false
        begin()
        var result = handle.httpRequestFile(url, values.map(text).join(","), names.join(","),
                                            pictures.join(";"), logFile)
        if (result === "ERROR PARAMTER") {
            sent = false
            fail(qsTr("%1：表单内容有误，没有发送。").arg(what))
            return false
        }
        uploadProblem = result === "success" ? "" : result
        if (result !== "success")
            console.warn("FormRequest:", what, "upload:", result)
        return true
    }

    // The fields of a report to the feedback address: the feedback's own, or the crash report's
    // (no text, marked as an error).
    function reportForm(content, isError) {
        var values = [text(gConfig.phone) !== "" ? text(gConfig.phone) : text(gConfig.value("", "phone", ""))]
        var names = ["phone"]
        if (!isError) {
            values.push(content)
            names.push("content")
        }
        values = values.concat([text(phoneSettings.getDeviceID()), gConfig.getMainMinVersion(),
                                gConfig.prettyProductName(), isError ? "1" : "0"])
        names = names.concat(["device_id", "m_installed_version", "m_device_version", "m_is_error"])
        var renterId = text(gConfig.value("", "renterId", ""))
        if (renterId !== "") {
            values.push(renterId)
            names.push("renterId")
        }
        return {"values": values, "names": names}
    }

    // The log of this run, or of the run before, as the feedback and the crash report send it.
    function logFile(ofLastRun) {
        return (ofLastRun ? handle.getLastLogPath() : handle.getCurrentLogPath()) + "/log.txt"
    }

    function fail(reason) {
        sent = false
        error = reason
        failed(reason)
    }

    // The server's own reason, as it says it.
    function reasonOf(reply) {
        var reason = text(reply.errorStr)
        if (reason === "")
            reason = text(reply.msg)
        if (reason === "")
            reason = text(reply.error)
        return reason
    }

    function answered(code, body) {
        if (!sent)
            return
        if (code === 0) {
            fail(qsTr("%1：应用服务器没有应答，请检查网络和服务器地址。").arg(what))
            return
        }
        if (code !== 200) {
            fail(qsTr("%1：应用服务器返回错误（HTTP %2），请检查服务器地址。").arg(what).arg(code))
            return
        }
        var reply = null
        try {
            reply = JSON.parse(body)
        } catch (e) {
        }
        if (reply === null || typeof reply !== "object" || Array.isArray(reply)) {
            console.warn("FormRequest: the", what, "answer is not a JSON object;", text(body).length, "characters")
            fail(qsTr("%1：应用服务器的应答无法识别，请检查服务器地址。").arg(what))
            return
        }
        if (reply.success !== true) {
            var reason = reasonOf(reply)
            fail(reason !== "" ? qsTr("%1失败：%2").arg(what).arg(reason) : qsTr("%1失败，请稍后重试。").arg(what))
            return
        }
        sent = false
        percent = 100
        succeeded(reply)
    }

    HttpHandle {
        id: handle
        onCodeSignal: request.answered(code, returValue)
        onUploadSchedule: request.percent = percentage
    }
}
