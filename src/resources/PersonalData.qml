import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import com.korvane.softphone 1.0
import com.korvane.headdeal 1.0

// The signed-in user's own data: what the server knows of the account (plain text), the nickname,
// and the head picture: a picture picked, a square marked on it, cut, previewed, then uploaded.
GroupBox {
    id: box

    // The messaging facade, which cuts and keeps the head picture.
    property var messaging: Window.window ? Window.window.__InstanceMessage : null
    readonly property var auth: appState.authInfo

    // The picture picked, and where the marked square lies on it as shown.
    property string picked: ""
    // Bumped at every cut: the preview is one file, rewritten.
    property int cuts: 0
    property string headMessage: ""
    property bool headProblem: false

    title: qsTr("个人资料")

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function saveNickname() {
        nicknameMessage.text = ""
        var name = nickname.text.trim()
        if (name === "") {
            nicknameRequest.fail(qsTr("修改昵称：请输入昵称。"))
            return
        }
        nicknameRequest.send(gUrl.getUserSetInformationAddress(), [text(gConfig.phone), name], ["phone", "nickName"])
    }

    function sayHead(message, problem) {
        headMessage = message
        headProblem = problem
    }

    // The current picture is the starting point of the dialog.
    function openHeadPicture() {
        picked = ""
        cuts = 0
        sayHead("", false)
        if (messaging)
            messaging.tempSaveImage()
        headDialog.open()
    }

    function pickPicture() {
        picker.show(false, "")
    }

    // The marked square in the picture's shown size; the facade scales it to the picture.
    function cut() {
        if (picked === "" || !messaging)
            return false
        var made = String(messaging.cutImage(Math.round(marker.x), Math.round(marker.y), Math.round(marker.width),
                                             Math.round(marker.height), picked, Math.round(shown.width),
                                             Math.round(shown.height), true))
        if (made === "") {
            sayHead(qsTr("头像裁剪失败，请换一张图片。"), true)
            return false
        }
        cuts += 1
        sayHead("", false)
        return true
    }

    function saveHead() {
        if (cuts === 0 || !messaging) {
            sayHead(qsTr("请先选择图片并裁剪。"), true)
            return
        }
        if (!messaging.dumpImage()) {
            sayHead(qsTr("头像保存失败，请检查磁盘空间。"), true)
            return
        }
        sayHead(qsTr("正在上传头像…"), false)
        uploader.uploadHead(gConfig.getPhone(), gFile.getOwnHeadImagePath(false, "B", false))
    }

    ImagePicker {
        id: picker
        onImageSelectChanged: {
            box.picked = picker.selectImage
            box.cuts = 0
            if (box.picked === "")
                box.sayHead(qsTr("没有选择图片。"), true)
        }
    }

    HeadDeal {
        id: uploader
        // The server's words, as the uploader puts them.
        onRequestFinished: box.sayHead(redata, redata.indexOf(qsTranslate("headDeal", "头像修改成功")) < 0)
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        FormRequest {
            id: nicknameRequest
            // Inside the column, and hidden from its layout: a group box sizes itself only to a single
            // item.
            visible: false
            what: qsTr("修改昵称")
            onSucceeded: {
                if (box.auth)
                    box.auth.username = nickname.text.trim()
                nicknameMessage.problem = false
                nicknameMessage.text = qsTr("昵称已修改。")
            }
            onFailed: {
                nicknameMessage.problem = true
                nicknameMessage.text = error
            }
        }

        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Repeater {
                model: [
                    {"label": qsTr("姓名"), "key": "username"},
                    {"label": qsTr("单位"), "key": "companyName"},
                    {"label": qsTr("用户类型"), "key": "userTypeName"},
                    {"label": qsTr("证件类型"), "key": "userIDCradName"},
                    {"label": qsTr("证件号码"), "key": "userPersonIDName"}
                ]
                delegate: Label {
                    Layout.row: index
                    Layout.column: 0
                    text: modelData.label
                }
            }
            Repeater {
                model: ["username", "companyName", "userTypeName", "userIDCradName", "userPersonIDName"]
                delegate: Label {
                    objectName: "own_" + modelData
                    Layout.row: index
                    Layout.column: 1
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    text: box.auth ? box.text(box.auth[modelData]) : ""
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: nickname
                objectName: "nickname"
                Layout.fillWidth: true
                placeholderText: qsTr("新昵称")
                Accessible.name: placeholderText
                onAccepted: box.saveNickname()
            }
            Button {
                objectName: "saveNickname"
                text: nicknameRequest.busy ? qsTr("正在提交…") : qsTr("修改昵称")
                enabled: !nicknameRequest.busy
                onClicked: box.saveNickname()
            }
        }
        Label {
            id: nicknameMessage
            objectName: "nicknameMessage"
            property bool problem: false
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: problem ? "firebrick" : palette.text
            visible: text !== ""
        }

        Button {
            objectName: "openHeadPicture"
            text: qsTr("更换头像")
            onClicked: box.openHeadPicture()
        }
    }

    Dialog {
        id: headDialog
        objectName: "headPictureDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: qsTr("更换头像")

        contentItem: Column {
            spacing: 8
            width: 480

            Row {
                spacing: 12
                // The picture as shown, with the square to cut dragged over it.
                Rectangle {
                    width: 240
                    height: 240
                    color: "#eee"
                    Image {
                        id: shown
                        objectName: "headPictureShown"
                        anchors.centerIn: parent
                        width: sourceSize.width > 0 ? Math.min(240, 240 * sourceSize.width / Math.max(sourceSize.width, sourceSize.height)) : 0
                        height: sourceSize.height > 0 ? Math.min(240, 240 * sourceSize.height / Math.max(sourceSize.width, sourceSize.height)) : 0
                        source: box.picked !== "" ? "file://" + box.picked : ""
                        cache: false
                        Rectangle {
                            id: marker
                            objectName: "headMarker"
                            visible: box.picked !== ""
                            width: Math.min(shown.width, shown.height) * side.value
                            height: width
                            // Kept inside the picture when it grows.
                            onWidthChanged: {
                                x = Math.max(0, Math.min(x, shown.width - width))
                                y = Math.max(0, Math.min(y, shown.height - height))
                            }
                            color: "transparent"
                            border.color: "#1991eb"
                            border.width: 2
                            DragHandler {
                                xAxis.minimum: 0
                                xAxis.maximum: shown.width - marker.width
                                yAxis.minimum: 0
                                yAxis.maximum: shown.height - marker.height
                            }
                        }
                    }
                }
                Image {
                    objectName: "headPreview"
                    width: 96
                    height: 96
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    source: box.cuts > 0 ? "file://" + gFile.getOwnTempHeadImagePath() + "?" + box.cuts : ""
                }
            }
            Slider {
                id: side
                objectName: "headMarkerSize"
                width: 240
                from: 0.2
                to: 1
                value: 0.8
                Accessible.name: qsTr("裁剪大小")
            }
            Row {
                spacing: 8
                Button {
                    objectName: "headPick"
                    text: qsTr("选择图片")
                    onClicked: box.pickPicture()
                }
                Button {
                    objectName: "headCut"
                    text: qsTr("裁剪")
                    enabled: box.picked !== ""
                    onClicked: box.cut()
                }
                Button {
                    objectName: "headSave"
                    text: qsTr("保存并上传")
                    enabled: box.cuts > 0
                    onClicked: box.saveHead()
                }
            }
            Label {
                objectName: "headMessage"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: box.headProblem ? "firebrick" : palette.text
                text: box.headMessage
                visible: text !== ""
            }
        }
    }
}
