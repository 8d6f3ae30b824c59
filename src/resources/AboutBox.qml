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
    }
}
