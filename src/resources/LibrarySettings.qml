import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The SIP library's own settings ("configs.json"): each key with its value, edited in place
// (Enter keeps it); back to the defaults, or all local data wiped, each only after a question
// that says what goes, No being the default.
GroupBox {
    id: box

    readonly property var settings: typeof configsettings !== "undefined" ? configsettings : null
    property string message: ""

    title: qsTr("SIP库设置")

    // What each key of the library's settings is, in words; a key this page does not know shows
    // as it stands.
    function keyWords(key) {
        switch (String(key)) {
        case "Config.Call.voiceLevel.rxLevel": return qsTr("接收音量倍数")
        case "Config.Call.voiceLevel.txLevel": return qsTr("发送音量倍数")
        case "AccountReg.maxCalls": return qsTr("最多同时通话数")
        case "AccountReg.nat_rewrite": return qsTr("NAT 地址改写方式")
        case "AccountReg.expires": return qsTr("注册有效期（秒）")
        case "Media.no_vad": return qsTr("关闭静音检测")
        case "Media.echoCancellation": return qsTr("回声消除")
        case "Media.useFiles": return qsTr("用文件代替声卡")
        case "Media.playFile": return qsTr("代替话筒播放的文件")
        case "Media.recordFile": return qsTr("代替扬声器录音的文件")
        case "Media.noRtpTimeout": return qsTr("无媒体数据时挂断（秒）")
        case "Media.dtmfMode": return qsTr("按键音发送方式")
        case "Call.incomingTimeout": return qsTr("来电无人接听时挂断（秒）")
        case "Call.inCallTimeout": return qsTr("通话最长时间（秒，0 为不限）")
        case "Network.bindAddress": return qsTr("绑定的本机地址")
        case "Network.sipPort": return qsTr("SIP 端口（0 为自动）")
        case "Network.keepAlive": return qsTr("保持连接")
        case "Video.staticPicture": return qsTr("无摄像头时显示的图片")
        case "Video.camera": return qsTr("摄像头")
        case "Video.selfView": return qsTr("显示本地画面")
        case "Log.level": return qsTr("日志级别")
        }
        return String(key)
    }

    function save(key, value) {
        if (!settings)
            return
        settings.setValue(key, value)
        var kept = String(settings.getValue(key))
        message = kept === value ? qsTr("已保存：%1 = %2").arg(keyWords(key)).arg(kept)
                                 : qsTr("%1 没有改变：库不接受该值，仍为 %2。").arg(keyWords(key)).arg(kept)
    }

    function reset() {
        if (!settings)
            return
        settings.reInit()
        message = qsTr("SIP库设置已恢复默认值。")
    }

    function wipe() {
        if (!settings)
            return
        var removed = settings.deletdir()
        wiped.text = removed ? qsTr("本地数据已清除，程序将退出。") : qsTr("本地数据没有全部清除（见日志），程序将退出。")
        wipedNotice.open()
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        ListView {
            id: rows
            objectName: "librarySettings"
            Layout.fillWidth: true
            implicitHeight: Math.min(contentHeight, 240)
            clip: true
            model: box.settings ? box.settings.model : null
            delegate: RowLayout {
                width: ListView.view.width
                Label {
                    objectName: "libraryKey_" + modelData.key
                    Layout.preferredWidth: parent.width / 2
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    text: box.keyWords(modelData.key)
                }
                TextField {
                    objectName: "library_" + modelData.key
                    Layout.fillWidth: true
                    text: modelData.value
                    Accessible.name: box.keyWords(modelData.key)
                    // Saving rebuilds the list, this row included: saved once the row's handler is done.
                    onAccepted: Qt.callLater(box.save, modelData.key, text)
                }
            }
        }
        Label {
            objectName: "libraryMessage"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: box.message
            visible: text !== ""
        }
        RowLayout {
            Button {
                objectName: "libraryReset"
                text: qsTr("恢复默认设置")
                onClicked: resetQuestion.open()
            }
            Button {
                objectName: "libraryWipe"
                text: qsTr("清除本地数据")
                onClicked: wipeQuestion.open()
            }
        }
    }

    // A question whose No is the default: focused when it opens, Enter answers with the focused
    // button, and Escape answers No.
    component Question: Dialog {
        id: question
        property alias text: words.text
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 420, 420)
        modal: true
        closePolicy: Popup.CloseOnEscape
        contentItem: Label {
            id: words
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: question.objectName + "Yes"
                text: qsTr("是")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                id: no
                objectName: question.objectName + "No"
                text: qsTr("否")
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
        onOpened: no.forceActiveFocus()
    }

    Question {
        id: resetQuestion
        objectName: "libraryResetQuestion"
        title: qsTr("恢复默认设置")
        text: qsTr("把SIP库的全部设置改回默认值？您修改过的值将丢失。")
        onAccepted: box.reset()
    }

    Question {
        id: wipeQuestion
        objectName: "libraryWipeQuestion"
        title: qsTr("清除本地数据")
        text: qsTr("删除本机保存的全部数据：服务器配置、SIP库设置，以及当前账号的消息、联系人、通话记录和文件？删除后程序将退出，无法恢复。")
        onAccepted: box.wipe()
    }

    Dialog {
        id: wipedNotice
        objectName: "libraryWipedNotice"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 40 : 420, 420)
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("清除本地数据")
        contentItem: Label {
            id: wiped
            wrapMode: Text.Wrap
        }
        standardButtons: Dialog.Ok
        StandardButtonWords { dialog: wipedNotice }
        onAccepted: Qt.quit()
    }
}
