import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0
import "DeviceWords.js" as DeviceWords

// The setting tab: server profiles, language, audio devices and codecs, the DTMF mode, the operation log of
// the last three days, updates and sign-out.
ScrollView {
    id: tab
    // What lies below the window's edge is reached by scrolling, not drawn over it.
    clip: true
    // The boxes keep clear of the window's edges.
    padding: 12

    property var signIn: null
    property var operationLog: null
    property var versionUpdater: null
    property var phoneCall: null
    // The operation log's records, newest first.
    property var logRecords: []

    readonly property var languages: {
        try {
            return JSON.parse(languagemanage.getLanguagesJson()).languages
        } catch (e) {
            return []
        }
    }

    // One record in words: when, what and on what.
    function operationText(record) {
        var what
        switch (Number(record.oper_instr)) {
        case OperationLog.OI_REGISTER: what = qsTr("注册"); break
        case OperationLog.OI_CALL: what = qsTr("呼出"); break
        case OperationLog.OI_CALLED: what = qsTr("呼入"); break
        case OperationLog.OI_SET_TRANSFER: what = qsTr("设置呼叫转移"); break
        case OperationLog.OI_CANCEL_TRANSFER: what = qsTr("取消呼叫转移"); break
        default: what = qsTr("其他操作")
        }
        var object = record.oper_obj === undefined || record.oper_obj === null ? "" : String(record.oper_obj)
        return String(record.time === undefined ? "" : record.time) + "  " + what + (object !== "" ? "  " + object : "")
    }

    function loadOperationLog() {
        if (!operationLog)
            return
        var end = new Date()
        var start = new Date(end.getTime() - 3 * 24 * 3600 * 1000)
        operationLog.selectOperationLog("", "", Qt.formatDateTime(start, "yyyy-MM-dd hh:mm:ss"),
                                        Qt.formatDateTime(end, "yyyy-MM-dd hh:mm:ss"), OperationLog.OI_NULL, "")
    }

    function deviceNames(devices) {
        var names = []
        for (var i = 0; devices && i < devices.length; ++i)
            // Devices carry a name, codecs their id ("PCMU/8000/1").
            names.push(String(devices[i].name !== undefined ? devices[i].name
                              : devices[i].codecId !== undefined ? devices[i].codecId : devices[i]))
        return names
    }

    ColumnLayout {
        width: tab.availableWidth
        spacing: 12

        GroupBox {
            Layout.fillWidth: true
            title: qsTr("服务器配置")
            ServerProfiles {
                objectName: "profiles"
                anchors.left: parent.left
                anchors.right: parent.right
            }
        }

        GroupBox {
            Layout.fillWidth: true
            title: qsTr("语言")
            ComboBox {
                objectName: "languages"
                anchors.left: parent.left
                anchors.right: parent.right
                model: tab.languages
                textRole: "name"
                currentIndex: {
                    var stored = languagemanage.languageType()
                    for (var i = 0; i < tab.languages.length; ++i)
                        if (tab.languages[i].language === stored)
                            return i
                    return 0
                }
                onActivated: languagemanage.setLanguageType(tab.languages[index].language)
            }
        }

        GroupBox {
            Layout.fillWidth: true
            title: qsTr("设备")
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                Label { text: qsTr("音频设备") }
                Repeater {
                    model: tab.deviceNames(phoneSettings.soundDevices)
                    Label {
                        textFormat: Text.PlainText
                        text: modelData
                    }
                }
                Label { text: qsTr("编解码器") }
                Repeater {
                    objectName: "codecs"
                    model: tab.deviceNames(phoneSettings.codecInfomation)
                    Label {
                        textFormat: Text.PlainText
                        text: modelData
                    }
                }
                Label { text: qsTr("摄像头") }
                Repeater {
                    model: DeviceWords.cameraNames(phoneSettings.cameraDevices)
                    Label {
                        textFormat: Text.PlainText
                        text: modelData
                    }
                }
            }
        }

        GroupBox {
            Layout.fillWidth: true
            title: qsTr("按键方式")
            ComboBox {
                objectName: "dtmfMode"
                anchors.left: parent.left
                anchors.right: parent.right
                model: [qsTr("DTMF按键音"), qsTr("SIP INFO消息")]
                currentIndex: phoneSettings.getDtmfConfiguration() === 1 ? 1 : 0
                onActivated: phoneSettings.setDtmfConfiguration(index)
            }
        }

        GroupBox {
            Layout.fillWidth: true
            title: qsTr("操作日志（最近三天）")
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                Button {
                    objectName: "operationLogReload"
                    text: qsTr("刷新")
                    onClicked: tab.loadOperationLog()
                }
                Repeater {
                    objectName: "operationLogRows"
                    model: tab.logRecords
                    Label {
                        textFormat: Text.PlainText
                        text: tab.operationText(modelData)
                    }
                }
            }
        }

        GroupBox {
            Layout.fillWidth: true
            title: qsTr("版本")
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("当前版本 %1").arg(Qt.application.version)
                    }
                    Button {
                        objectName: "checkUpdates"
                        text: qsTr("检查更新")
                        onClicked: {
                            if (!tab.versionUpdater)
                                return
                            var updater = tab.versionUpdater
                            var newer = updater.checkUpdates()
                            var problem = updater.checkProblem()
                            updateResult.failed = problem !== ""
                            updateResult.text = problem !== "" ? qsTr("检查更新失败：%1").arg(problem)
                                              : newer ? qsTr("有新版本：%1").arg(updater.getServerVersion())
                                                      : qsTr("已是最新版本")
                        }
                    }
                }
                Label {
                    id: updateResult
                    objectName: "updateResult"
                    property bool failed: false
                    visible: text !== ""
                    color: failed ? "red" : palette.windowText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        CallSettings {
            Layout.fillWidth: true
            callControl: tab.phoneCall
        }

        // The user's own data, help and tools.
        AccountPage {
            Layout.fillWidth: true
            signIn: tab.signIn
        }

        Button {
            objectName: "signOut"
            text: qsTr("退出登录")
            enabled: tab.signIn !== null && tab.signIn.signedIn
            onClicked: tab.signIn.logout()
        }
    }

    Connections {
        target: tab.operationLog
        function onOperationLogChanged(jsonArray) {
            var records = []
            for (var i = 0; i < jsonArray.length; ++i)
                records.push(jsonArray[i])
            // Stored oldest first.
            tab.logRecords = records.reverse()
        }
    }

    Component.onCompleted: loadOperationLog()
}
