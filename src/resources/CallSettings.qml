import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0
import "qrc:/KvrWebView/HttpWords.js" as HttpWords
import "DeviceWords.js" as DeviceWords

// The call settings: video resolution, camera and its angle; call forwarding as the application
// server holds it (read when the page opens and again after every change, so that the file the
// incoming-call rule reads follows the server); the numbers answered without a click.
ColumnLayout {
    id: settings

    property var callControl: null
    // The forwarding rules last read from the server: {"tranferto", "sipuid", "rules": {type: rule}}.
    property var forwarding: null
    // "query" or "change" while a request is out.
    property string waitingFor: ""
    // What went wrong with the last forwarding request, in words; empty when nothing did.
    property string forwardingError: ""
    property string autoAnswerError: ""
    // Auto-answer numbers: digits, "+", "*" and "#", at most 17 of them.
    readonly property var autoAnswerPattern: /^[0-9+*#]{1,17}$/
    // The rules' titles line up in one column as wide as the longest in the language shown.
    readonly property font ruleFont: ruleFontProbe.font
    readonly property real ruleTitleWidth: Math.ceil(Math.max(ruleTitle0.advanceWidth, ruleTitle1.advanceWidth,
                                                              ruleTitle2.advanceWidth, ruleTitle3.advanceWidth)) + 8

    function ruleTitle(type) {
        switch (type) {
        case 0: return qsTr("全部转移")
        case 1: return qsTr("关机转移")
        case 2: return qsTr("无应答转移")
        case 3: return qsTr("遇忙转移")
        }
        return ""
    }

    function queryForwarding() {
        waitingFor = "query"
        transfer.HttpTransferCallQuery(gConfig.getPhone())
    }

    // A target by the dial pad's rules: trimmed; an empty one sends nothing.
    function changeRule(type, target, active) {
        var rule = forwarding && forwarding.rules[type]
        var number = String(target).trim()
        if (!rule || waitingFor !== "")
            return false
        if (number === "") {
            forwardingError = qsTr("转移号码不能为空")
            return false
        }
        waitingFor = "change"
        transfer.httpTransferCallActiveOne(rule.id, number, active)
        return true
    }

    function changeAll(active) {
        if (!forwarding || waitingFor !== "")
            return false
        waitingFor = "change"
        transfer.HttpTransferCallActiveAll(forwarding.sipuid !== "" ? forwarding.sipuid : gConfig.getPhone(), active)
        return true
    }

    // The reply as JSON, or a text saying what was wrong with it.
    function parsed(text) {
        if (text === "")
            return {"failure": qsTr("服务器没有应答")}
        var value
        try {
            value = JSON.parse(text)
        } catch (e) {
            return {"failure": qsTr("服务器的应答无法识别")}
        }
        var first = Array.isArray(value) ? value[0] : value
        if (first !== null && typeof first === "object" && first.error !== undefined)
            return {"failure": qsTr("服务器拒绝：%1").arg(String(first.error))}
        return {"value": value}
    }

    function rulesOf(value) {
        var first = Array.isArray(value) ? value[0] : null
        if (!first || typeof first !== "object" || !Array.isArray(first.tranfercall))
            return null
        var rules = {}
        for (var i = 0; i < first.tranfercall.length; ++i) {
            var rule = first.tranfercall[i]
            if (rule && typeof rule === "object")
                rules[Number(rule.type)] = {"id": Number(rule.id), "phonenum": String(rule.phonenum || ""),
                                            "active": Number(rule.active) !== 0}
        }
        return {"tranferto": Number(first.tranferto) !== 0, "sipuid": String(first.sipuid || ""), "rules": rules}
    }

    function answered(text) {
        var was = waitingFor
        waitingFor = ""
        answerTimer.stop()
        var reply = transfer.lastStatus === 0 && text === ""
                ? {"failure": qsTr("呼叫转移服务器（%1）没有应答").arg(transfer.lastServer)}
                : transfer.lastStatus !== 0 && transfer.lastStatus !== 200
                  ? {"failure": qsTr("呼叫转移服务器（%1）未能处理请求：%2").arg(transfer.lastServer)
                                                                        .arg(HttpWords.status(transfer.lastStatus))}
                  : parsed(text)
        if (reply.failure !== undefined) {
            // The rules shown go back to the last the server gave.
            forwardingError = reply.failure
            var last = forwarding
            forwarding = null
            forwarding = last
            return
        }
        if (was === "change") {
            forwardingError = ""
            queryForwarding()
            return
        }
        var read = rulesOf(reply.value)
        if (!read) {
            forwardingError = qsTr("服务器的应答无法识别")
            return
        }
        forwardingError = ""
        forwarding = read
    }

    function autoAnswerList() {
        var list = phoneSettings.autoAnserCalls
        var copy = []
        for (var i = 0; list && i < list.length; ++i)
            copy.push({"callnum": String(list[i].callnum), "beActive": list[i].beActive !== false})
        return copy
    }

    // Stores the number at `index` (-1 adds one); false, with the reason shown, for a refused one.
    function storeAutoAnswer(index, number, active) {
        var text = String(number).trim()
        if (!autoAnswerPattern.test(text)) {
            autoAnswerError = text === "" ? qsTr("号码不能为空")
                                          : qsTr("号码只能包含数字、+、*、#，最多17位")
            return false
        }
        var list = autoAnswerList()
        var entry = {"callnum": text, "beActive": active}
        if (index < 0)
            list.push(entry)
        else
            list[index] = entry
        autoAnswerError = ""
        phoneSettings.autoAnserCalls = list
        return true
    }

    function removeAutoAnswer(index) {
        var list = autoAnswerList()
        list.splice(index, 1)
        phoneSettings.autoAnserCalls = list
    }

    Label { id: ruleFontProbe; visible: false }
    TextMetrics { id: ruleTitle0; font: settings.ruleFont; text: settings.ruleTitle(0) }
    TextMetrics { id: ruleTitle1; font: settings.ruleFont; text: settings.ruleTitle(1) }
    TextMetrics { id: ruleTitle2; font: settings.ruleFont; text: settings.ruleTitle(2) }
    TextMetrics { id: ruleTitle3; font: settings.ruleFont; text: settings.ruleTitle(3) }

    HttpTransferCall {
        id: transfer
        onRequestFinished: settings.answered(redata)
    }

    // A server that never answers is said so.
    Timer {
        id: answerTimer
        interval: 20000
        running: settings.waitingFor !== ""
        onTriggered: {
            settings.waitingFor = ""
            settings.forwardingError = qsTr("服务器没有应答")
        }
    }

    Component.onCompleted: queryForwarding()

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("视频")
        GridLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            columns: 2
            Label { text: qsTr("分辨率") }
            ComboBox {
                id: resolution
                objectName: "videoResolution"
                Layout.fillWidth: true
                textRole: "name"
                model: settings.callControl ? settings.callControl.supportVideoReses() : []
                Accessible.name: qsTr("分辨率")
                Component.onCompleted: {
                    var stored = String(phoneSettings.getVideoResolution())
                    for (var i = 0; i < model.length; ++i)
                        if (String(model[i].value) === stored)
                            currentIndex = i
                }
                onActivated: phoneSettings.setVideoResolution(Number(model[index].value))
            }
            Label { text: qsTr("摄像头") }
            ComboBox {
                objectName: "videoCamera"
                Layout.fillWidth: true
                model: DeviceWords.cameraNames(phoneSettings.cameraDevices)
                Accessible.name: qsTr("摄像头")
                onActivated: if (settings.callControl) settings.callControl.changeCurrentCamera(index, -1, currentText)
            }
            Label { text: qsTr("摄像头角度") }
            ComboBox {
                objectName: "cameraAngle"
                Layout.fillWidth: true
                model: [0, 90, 180, 270]
                displayText: qsTr("%1°").arg(currentText)
                Accessible.name: qsTr("摄像头角度")
                Component.onCompleted: currentIndex = Math.max(0, model.indexOf(phoneSettings.getCameraAngle()))
                onActivated: phoneSettings.setCameraAngle(model[index])
            }
        }
    }

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("呼叫转移")
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            RowLayout {
                Switch {
                    objectName: "forwardingMaster"
                    text: qsTr("启用呼叫转移")
                    enabled: settings.forwarding !== null && settings.waitingFor === ""
                    checked: settings.forwarding ? settings.forwarding.tranferto : false
                    // Shows what the server holds: the next reading sets it.
                    onToggled: {
                        settings.changeAll(checked)
                        checked = Qt.binding(function () { return settings.forwarding ? settings.forwarding.tranferto : false })
                    }
                }
                BusyIndicator {
                    objectName: "forwardingBusy"
                    running: settings.waitingFor !== "" || transfer.uploading
                    implicitWidth: 24
                    implicitHeight: 24
                }
                Label {
                    objectName: "forwardingState"
                    text: settings.waitingFor !== "" ? qsTr("正在与服务器通信")
                          : (settings.forwarding ? (settings.forwarding.tranferto ? qsTr("已启用") : qsTr("未启用")) : "")
                }
            }
            Label {
                objectName: "forwardingError"
                visible: text !== ""
                color: "red"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                text: settings.forwardingError
            }
            Repeater {
                // Made again from each reading, so a refused change shows the server's rules.
                model: settings.forwarding ? [0, 1, 2, 3] : []
                RowLayout {
                    id: ruleRow
                    objectName: "forwardRule_" + modelData
                    readonly property var rule: settings.forwarding ? settings.forwarding.rules[modelData] : undefined
                    enabled: rule !== undefined && settings.waitingFor === ""
                    Label {
                        text: settings.ruleTitle(modelData)
                        Layout.preferredWidth: settings.ruleTitleWidth
                    }
                    TextField {
                        id: target
                        objectName: "forwardTarget"
                        Layout.fillWidth: true
                        placeholderText: qsTr("转移到的号码")
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        Accessible.name: settings.ruleTitle(modelData)
                        text: ruleRow.rule ? ruleRow.rule.phonenum : ""
                        onAccepted: settings.changeRule(modelData, text, active.checked)
                    }
                    Switch {
                        id: active
                        objectName: "forwardActive"
                        text: checked ? qsTr("开") : qsTr("关")
                        Accessible.name: settings.ruleTitle(modelData)
                        checked: ruleRow.rule ? ruleRow.rule.active : false
                        onToggled: settings.changeRule(modelData, target.text, checked)
                    }
                }
            }
        }
    }

    GroupBox {
        Layout.fillWidth: true
        title: qsTr("自动接听")
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            Repeater {
                objectName: "autoAnswerList"
                model: settings.autoAnswerList()
                RowLayout {
                    objectName: "autoAnswer_" + index
                    TextField {
                        id: number
                        objectName: "autoAnswerNumber"
                        Layout.fillWidth: true
                        text: modelData.callnum
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        Accessible.name: qsTr("自动接听号码")
                        onTextEdited: settings.autoAnswerError = ""
                        onAccepted: settings.storeAutoAnswer(index, text, on.checked)
                    }
                    Switch {
                        id: on
                        objectName: "autoAnswerActive"
                        checked: modelData.beActive
                        text: checked ? qsTr("开") : qsTr("关")
                        Accessible.name: qsTr("自动接听 %1").arg(modelData.callnum)
                        onToggled: settings.storeAutoAnswer(index, number.text, checked)
                    }
                    Button {
                        objectName: "autoAnswerRemove"
                        text: qsTr("删除")
                        onClicked: settings.removeAutoAnswer(index)
                    }
                }
            }
            RowLayout {
                TextField {
                    id: newNumber
                    objectName: "autoAnswerNew"
                    Layout.fillWidth: true
                    placeholderText: qsTr("添加自动接听号码")
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    Accessible.name: qsTr("添加自动接听号码")
                    // The reason was about the number as it was: an edit, emptying included, drops it.
                    onTextEdited: settings.autoAnswerError = ""
                    onAccepted: if (settings.storeAutoAnswer(-1, text, true)) text = ""
                }
                Button {
                    objectName: "autoAnswerAdd"
                    text: qsTr("添加")
                    onClicked: if (settings.storeAutoAnswer(-1, newNumber.text, true)) newNumber.text = ""
                }
            }
            Label {
                objectName: "autoAnswerError"
                visible: text !== ""
                color: "red"
                text: settings.autoAnswerError
            }
        }
    }
}
