import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0
import com.korvane.tv 1.0

// Pictures and short texts to the user's TV: the album the TV service keeps, one row per day, a
// picture picked and sent with its progress, then the album fetched again. The TV's CA card
// number is typed once and kept in the user file; titles are the service's: plain text. The part
// opens on demand, and only then asks the service, so that showing the setting tab sends nothing.
GroupBox {
    id: box

    property string message: ""
    property bool problem: false
    property bool opened: false
    // The user's TV account, as the user file holds it now.
    function wexno() {
        return String(gConfig.value("", "wexno", ""))
    }

    title: qsTr("分享到电视")

    // An album day is kept as "dd/MM/yyyy": shown as every other day title is, in the chosen language.
    function dayTitle(day) {
        var date = Date.fromLocaleString(Qt.locale("C"), String(day), "dd/MM/yyyy")
        return isNaN(date.getTime()) ? String(day) : date.toLocaleDateString(Qt.locale(), Locale.LongFormat)
    }

    function say(words, isProblem) {
        message = words
        problem = isProblem
    }

    function canum() {
        var number = caNumber.text.trim()
        if (number === "") {
            say(qsTr("请先填写电视的CA卡号。"), true)
            return ""
        }
        gConfig.setValue("", "canum", number)
        return number
    }

    function refresh() {
        if (!fetcher.serviceSet()) {
            say(qsTr("电视分享服务未设置，请联系管理员。"), true)
            return
        }
        fetcher.fetchPictureFromTv(wexno())
    }

    function open() {
        opened = true
        refresh()
    }

    function pickAndShare() {
        if (canum() === "")
            return
        picker.show(false, "")
    }

    function share(path, name) {
        var number = canum()
        if (number === "" || path === "")
            return
        say(qsTr("正在发送图片…"), false)
        sender.sharePicturetoTv(number, wexno(), path, name)
    }

    function sendText() {
        var number = canum()
        var words = tvText.text.trim()
        if (number === "" || words === "")
            return
        say(qsTr("正在发送文字…"), false)
        sentText = words
        sender.sendSmstoTV(number, wexno(), words)
    }
    // The text on its way: the field keeps it until the service has taken it, so that a failed
    // send loses nothing the user typed.
    property string sentText: ""

    TvFetchPicture {
        id: fetcher
    }

    TvSharePicture {
        id: sender
        objectName: "tvSender"
        onRequestFinished: {
            if (box.sentText !== "" && tvText.text.trim() === box.sentText)
                tvText.text = ""
            box.sentText = ""
            box.say(qsTr("电视分享服务已应答。"), false)
            box.refresh()
        }
        onRequestFailed: {
            box.sentText = ""
            box.say(qsTr("电视分享失败：%1").arg(reason), true)
        }
    }

    ImagePicker {
        id: picker
        onImageSelectChanged: box.share(picker.selectImage, picker.selectImageShortName)
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right

        Button {
            objectName: "tvOpen"
            text: box.opened ? qsTr("收起") : qsTr("打开电视分享")
            onClicked: {
                if (box.opened)
                    box.opened = false
                else
                    box.open()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: box.opened

            TextField {
                id: caNumber
                objectName: "tvCaNumber"
                Layout.fillWidth: true
                placeholderText: qsTr("电视CA卡号")
                Accessible.name: placeholderText
                text: String(gConfig.value("", "canum", ""))
            }
            RowLayout {
                Button {
                    objectName: "tvRefresh"
                    text: qsTr("刷新相册")
                    onClicked: box.refresh()
                }
                Button {
                    objectName: "tvSharePicture"
                    text: qsTr("发送图片")
                    enabled: !sender.uploading
                    onClicked: box.pickAndShare()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: tvText
                    objectName: "tvText"
                    Layout.fillWidth: true
                    placeholderText: qsTr("发送到电视的文字")
                    Accessible.name: placeholderText
                    onAccepted: box.sendText()
                }
                Button {
                    objectName: "tvSendText"
                    text: qsTr("发送文字")
                    onClicked: box.sendText()
                }
            }
            ProgressBar {
                objectName: "tvProgress"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: sender.uploadPercent
                visible: sender.uploading
            }
            Label {
                objectName: "tvMessage"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: box.problem ? "firebrick" : palette.text
                text: sender.uploading ? qsTr("正在发送… %1%").arg(Math.round(sender.uploadPercent * 100)) : box.message
                visible: text !== ""
            }

            // The album: a day's title, then its photos from the service's own address.
            ListView {
                id: album
                objectName: "tvAlbum"
                Layout.fillWidth: true
                implicitHeight: Math.min(contentHeight, 320)
                clip: true
                model: fetcher.albumList
                delegate: Column {
                    width: ListView.view.width
                    Label {
                        objectName: "tvDay_" + index
                        textFormat: Text.PlainText
                        font.bold: true
                        text: box.dayTitle(albumName)
                    }
                    GridView {
                        objectName: "tvPhotos_" + index
                        width: parent.width
                        height: Math.ceil(count / Math.max(1, Math.floor(width / cellWidth))) * cellHeight
                        cellWidth: 96
                        cellHeight: 112
                        interactive: false
                        model: albumPhotos
                        delegate: Column {
                            Image {
                                width: 88
                                height: 88
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                source: fetcher.photoBaseUrl + path
                            }
                            Label {
                                objectName: "tvTitle_" + id
                                width: 88
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: title
                            }
                        }
                    }
                }
            }
        }
    }
}
