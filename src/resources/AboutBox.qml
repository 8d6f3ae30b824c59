import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// What this program is and runs on, for the user and for a support call.
GroupBox {
    id: about

    title: qsTr("关于")

    readonly property var facts: [
        {"key": "appName", "label": qsTr("名称"), "value": gConfig.getAppName()},
        {"key": "version", "label": qsTr("版本"), "value": gConfig.getMainMinVersion()},
        {"key": "revision", "label": qsTr("修订号"), "value": typeof svnRevision !== "undefined" ? String(svnRevision) : ""},
        {"key": "buildDate", "label": qsTr("构建日期"), "value": gConfig.getBuildDate()},
        {"key": "system", "label": qsTr("操作系统"), "value": gConfig.prettyProductName()},
        {"key": "cpu", "label": qsTr("处理器架构"), "value": gConfig.getCpuArchitecture()},
        {"key": "mac", "label": qsTr("网卡地址"), "value": gConfig.getMacAddr()}
    ]

    // The sharing plug-in, when this build has one.
    readonly property var sharing: typeof sns_share !== "undefined" ? sns_share : null
    property string shareMessage: ""

    function share() {
        if (!sharing) {
            shareMessage = qsTr("本机不支持分享。")
            return
        }
        shareMessage = ""
        if (!sharing.sns_share_to_wechat_friend())
            shareMessage = qsTr("本机不支持分享。")
    }

    Connections {
        target: about.sharing
        ignoreUnknownSignals: true
        function onResult_code_signal(code, code_string) {
            about.shareMessage = String(code_string)
        }
    }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: 2
        Repeater {
            model: about.facts
            delegate: Label {
                Layout.row: index
                Layout.column: 0
                text: modelData.label
            }
        }
        Repeater {
            model: about.facts
            delegate: Label {
                objectName: "about_" + modelData.key
                Layout.row: index
                Layout.column: 1
                Layout.fillWidth: true
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: modelData.value
            }
        }
        Button {
            objectName: "shareApp"
            Layout.row: about.facts.length
            text: qsTr("分享本应用")
            onClicked: about.share()
        }
        Label {
            objectName: "shareMessage"
            Layout.row: about.facts.length
            Layout.column: 1
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: about.shareMessage
        }
    }
}