import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// Feedback to the operator: the user's text and pictures, with this run's log. The form's
// separator is the comma, so the text's commas become full-width ones in the field before it
// goes: the user sees what is sent.
GroupBox {
    id: box

    property var pictures: []
    property string message: ""
    property bool problem: false

    title: qsTr("意见反馈")

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function say(words, isProblem) {
        message = words
        problem = isProblem
    }

    function send() {
        content.text = content.text.replace(/,/g, "，")
        if (content.text.trim() === "") {
            say(qsTr("意见反馈：请填写反馈内容。"), true)
            return
        }
        say("", false)
        var fields = feedback.reportForm(content.text, false)
        if (feedback.upload(gUrl.getFeedbackAddress(), fields.values, fields.names, pictures, feedback.logFile(false)))
            say(qsTr("正在发送…"), false)
    }

    function addPicture() {
        picker.show(false, "")
    }

    function removePicture(index) {
        var list = pictures.slice()
        list.splice(index, 1)
        pictures = list
    }

    // The server's own words, when it sends some.
    function answerText(reply) {
        var said = []
        var items = Array.isArray(reply.problems) ? reply.problems : []
        for (var i = 0; i < items.length; ++i)
            said.push(text(items[i]))
        if (text(reply.msg) !== "")
            said.unshift(text(reply.msg))
        return said.join("\n")
    }

    ImagePicker {
        id: picker
        onImageSelectChanged: if (picker.selectImage !== "") box.pictures = box.pictures.concat([picker.selectImage])
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        FormRequest {
            id: feedback
            // Inside the column, and hidden from its layout: a group box sizes itself only to a single
            // item.
            visible: false
            what: qsTr("意见反馈")
            onSucceeded: {
                var said = box.answerText(reply)
                var done = qsTr("反馈已发送，谢谢！")
                if (feedback.uploadProblem !== "")
                    done += "\n" + qsTr("本次运行的日志没有找到，反馈没有附带日志。")
                box.say(said !== "" ? done + "\n" + said : done, false)
                content.text = ""
                box.pictures = []
            }
            onFailed: box.say(error, true)
        }

        TextArea {
            id: content
            objectName: "feedbackText"
            Layout.fillWidth: true
            Layout.preferredHeight: 90
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            placeholderText: qsTr("请描述遇到的问题或建议")
            Accessible.name: qsTr("反馈内容")
            // Tab leaves the field; Ctrl+Enter sends.
            KeyNavigation.priority: KeyNavigation.BeforeItem
            KeyNavigation.tab: addPictureButton
            Keys.onPressed: {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ControlModifier)) {
                    box.send()
                    event.accepted = true
                }
            }
        }
        Repeater {
            objectName: "feedbackPictures"
            model: box.pictures
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    text: modelData
                }
                Button {
                    text: qsTr("移除")
                    onClicked: box.removePicture(index)
                }
            }
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: qsTr("发送时附带本次运行的日志（log.txt），逗号将换成全角逗号。")
        }
        RowLayout {
            Button {
                id: addPictureButton
                objectName: "feedbackAddPicture"
                text: qsTr("添加图片")
                onClicked: box.addPicture()
            }
            Button {
                objectName: "feedbackSend"
                text: feedback.busy ? qsTr("正在发送…") : qsTr("发送反馈")
                enabled: !feedback.busy
                onClicked: box.send()
            }
        }
        ProgressBar {
            objectName: "feedbackProgress"
            Layout.fillWidth: true
            from: 0
            to: 100
            value: feedback.percent
            visible: feedback.busy
        }
        Label {
            objectName: "feedbackMessage"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: box.problem ? "firebrick" : palette.text
            text: feedback.busy ? qsTr("正在发送… %1%").arg(feedback.percent) : box.message
            visible: text !== ""
        }
    }
}
