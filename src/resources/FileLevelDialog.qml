import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The send-file dialog of the document-label edition: the picked file's classification level in
// words and colour, and the send button's checks. A smaller number is a higher classification;
// 5 is public and below 1 means no label.
Dialog {
    id: dialog
    objectName: "fileLevelDialog"
    modal: true
    anchors.centerIn: parent
    title: qsTr("发送文件")
    standardButtons: Dialog.NoButton

    property string path: ""
    property int level: -1
    property int ownLevel: -1
    property string problem: ""

    signal chooseAgain()
    signal sendAt(string path, int level)

    readonly property var levelTexts: ["", qsTr("密级: 绝密"), qsTr("密级: 机密"), qsTr("密级: 秘密"),
                                       qsTr("密级: 内部"), qsTr("密级: 公开")]
    readonly property var levelColours: ["", "#FF0000", "#FF0000", "#FF9204", "#28E39A", "#B3B3B3"]
    readonly property string notLabelled: qsTr("你的文件未加密，请重新选择文件。")

    function ask(file, fileLevel) {
        path = file
        level = fileLevel
        problem = ""
        open()
    }

    // The send button: an unlabelled file goes back to the picker; a public one is refused with
    // the offer to choose again; a file above the user's own clearance is refused.
    function trySend() {
        if (level < 1 || level > 5) {
            problem = notLabelled
            close()
            chooseAgain()
            return false
        }
        if (level === 5) {
            problem = notLabelled
            return false
        }
        if (ownLevel < 1 || ownLevel > level) {
            problem = qsTr("发送失败，你的密级不支持发送高密级文件。")
            return false
        }
        problem = ""
        close()
        sendAt(path, level)
        return true
    }

    ColumnLayout {
        anchors.fill: parent
        Label {
            objectName: "fileLevelName"
            textFormat: Text.PlainText
            text: dialog.path.substring(dialog.path.lastIndexOf("/") + 1)
        }
        Label {
            objectName: "fileLevelText"
            text: dialog.level >= 1 && dialog.level <= 5 ? dialog.levelTexts[dialog.level] : dialog.notLabelled
            color: dialog.level >= 1 && dialog.level <= 5 ? dialog.levelColours[dialog.level] : "#FF0000"
        }
        Label {
            objectName: "fileLevelProblem"
            visible: dialog.problem !== ""
            color: "firebrick"
            text: dialog.problem
        }
        RowLayout {
            Button {
                objectName: "fileLevelChoose"
                text: qsTr("重新选择")
                onClicked: {
                    dialog.close()
                    dialog.chooseAgain()
                }
            }
            Button {
                objectName: "fileLevelSend"
                text: qsTr("发送")
                onClicked: dialog.trySend()
            }
            Button {
                objectName: "fileLevelCancel"
                text: qsTr("取消")
                onClicked: dialog.close()
            }
        }
    }
}
