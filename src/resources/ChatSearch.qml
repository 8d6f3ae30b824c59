import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "contactpages.js" as Pages

// The message page's searches: conversations by name, rooms, room members and message texts, in
// all chats or the open one; and the open chat's texts, pictures and files. A hit opens its chat
// at its row (opened). Everything found is shown as plain text; bodies as the message format
// renders them.
ColumnLayout {
    id: search

    property var instanceMessage: null
    property var messageFormat: null
    // The open chat; -1 when none.
    property int chatGroup: -1
    readonly property bool active: field.text !== "" || media !== ""
    // "", or the open chat's "texts", "pictures" or "files".
    property string media: ""

    signal opened(int groupId, string address, bool isRoom, string title, string uuid)

    function run() {
        var text = field.text
        if (text === "")
            return
        instanceMessage.getSearchNameOfList(text, 0)
        instanceMessage.getSearchNameOfList(text, 1)
        instanceMessage.getSearchMemberOfMsgList(text)
        instanceMessage.getSearchMsgList(text, thisChat.checked && chatGroup >= 0 ? chatGroup : -1)
    }

    // The kind chosen again, or "", brings the conversations back.
    function showMedia(kind) {
        media = kind === media ? "" : kind
        if (chatGroup < 0 || media === "")
            return
        if (kind === "texts")
            instanceMessage.getSeachAllMessageList(chatGroup)
        else if (kind === "pictures")
            instanceMessage.getSearchImage(String(chatGroup))
        else if (kind === "files")
            instanceMessage.getSearchFile(String(chatGroup))
    }

    function clear() {
        field.text = ""
        media = ""
    }

    // A picture of the open chat as the chat shows it: the local copy, once it is there.
    function pictureSource(stored, sender) {
        var parsed = messageFormat ? messageFormat.toJson(String(stored)) : ({})
        var path = parsed.message_file_local_addr !== undefined ? String(parsed.message_file_local_addr) : ""
        if (path === "" || (String(sender) !== String(gConfig.getPhone()) && parsed.message_file_download !== true))
            return ""
        return "image://ImImage/" + path.replace(/%/g, "%25")
    }

    // The lists are the open chat's: another chat, or none, shows the conversations again.
    onChatGroupChanged: media = ""

    function words(stored) {
        var parsed = messageFormat ? messageFormat.toJson(String(stored)) : ({})
        if (parsed.message_text !== undefined)
            return String(parsed.message_text)
        if (parsed.message_file_local_addr !== undefined) {
            var path = String(parsed.message_file_local_addr)
            return path.substring(path.lastIndexOf("/") + 1)
        }
        return String(stored)
    }

    function named(value, fallback) {
        return value !== undefined && value !== null && String(value) !== "" ? String(value) : String(fallback)
    }

    // "This chat only" goes below the field where both would not fit side by side: the field
    // keeps the width its hint needs.
    GridLayout {
        Layout.fillWidth: true
        columns: thisChat.visible && search.width < field.Layout.minimumWidth + thisChat.implicitWidth + columnSpacing ? 1 : 2
        TextField {
            id: field
            objectName: "messageSearch"
            Layout.fillWidth: true
            Layout.minimumWidth: Math.ceil(hint.advanceWidth) + leftPadding + rightPadding
            placeholderText: qsTr("搜索会话和消息")
            Accessible.name: qsTr("搜索")
            onTextChanged: {
                search.media = ""
                search.run()
            }
            Keys.onEscapePressed: search.clear()
        }
        Switch {
            id: thisChat
            objectName: "searchThisChat"
            visible: search.chatGroup >= 0
            text: qsTr("仅当前会话")
            onToggled: search.run()
        }
    }

    // The least width that shows the field's hint and the chat's buttons whole.
    readonly property real narrowestWidth: Math.max(field.Layout.minimumWidth, thisChat.implicitWidth,
                                                    allTexts.implicitWidth + allPictures.implicitWidth
                                                    + allFiles.implicitWidth + 2 * mediaButtons.spacing)
    TextMetrics {
        id: hint
        font: field.font
        text: field.placeholderText
    }

    // The buttons share the column's width: at their own widths they would push the column, and
    // everything in it, into the chat beside it.
    RowLayout {
        id: mediaButtons
        visible: search.chatGroup >= 0
        Layout.fillWidth: true
        Button {
            id: allTexts
            objectName: "chatAllTexts"
            Layout.fillWidth: true
            flat: true
            highlighted: search.media === "texts"
            text: qsTr("聊天记录")
            onClicked: search.showMedia("texts")
        }
        Button {
            id: allPictures
            objectName: "chatAllPictures"
            Layout.fillWidth: true
            flat: true
            highlighted: search.media === "pictures"
            text: qsTr("图片")
            onClicked: search.showMedia("pictures")
        }
        Button {
            id: allFiles
            objectName: "chatAllFiles"
            Layout.fillWidth: true
            flat: true
            highlighted: search.media === "files"
            text: qsTr("文件")
            onClicked: search.showMedia("files")
        }
    }

    // Back from the chat's own lists to the conversations.
    Button {
        objectName: "searchBack"
        visible: search.media !== ""
        Layout.fillWidth: true
        flat: true
        text: qsTr("返回会话列表")
        onClicked: search.media = ""
    }

    ScrollView {
        visible: search.active && search.media === ""
        Layout.fillWidth: true
        Layout.fillHeight: true
        // Long hits wrap rather than widen what scrolls.
        contentWidth: availableWidth
        clip: true
        ColumnLayout {
            width: search.width

            Label { font.bold: true; visible: search.media === "" && people.count > 0; text: qsTr("联系人") }
            Repeater {
                id: people
                model: search.media === "" && search.instanceMessage ? search.instanceMessage.searchNameOfmsgList : null
                delegate: ItemDelegate {
                    objectName: "searchPerson_" + model.sms_address
                    Layout.fillWidth: true
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: Pages.knownName(search.instanceMessage, model.sms_address, [model.remark, model.name])
                    }
                    onClicked: search.opened(Number(model.groupid), String(model.sms_address), false,
                                             contentItem.text, "")
                }
            }

            Label { font.bold: true; visible: search.media === "" && rooms.count > 0; text: qsTr("群聊") }
            Repeater {
                id: rooms
                model: search.media === "" && search.instanceMessage ? search.instanceMessage.searchNameOfmsgLists : null
                delegate: ItemDelegate {
                    objectName: "searchRoom_" + model.sms_address
                    Layout.fillWidth: true
                    contentItem: Label { textFormat: Text.PlainText; text: search.named(model.name, model.sms_address) }
                    onClicked: search.opened(Number(model.groupid), String(model.sms_address), true,
                                             contentItem.text, "")
                }
            }

            Label { font.bold: true; visible: search.media === "" && members.count > 0; text: qsTr("群成员") }
            Repeater {
                id: members
                model: search.media === "" && search.instanceMessage ? search.instanceMessage.searcMemberOfMsgLists : null
                delegate: ItemDelegate {
                    objectName: "searchMember_" + model.member_url_id
                    Layout.fillWidth: true
                    contentItem: Label {
                        textFormat: Text.PlainText
                        text: qsTr("%1（%2）").arg(Pages.knownName(search.instanceMessage, model.member_url_id, [model.name]))
                                              .arg(search.named(model.group_name, model.sms_address))
                    }
                    onClicked: search.opened(Number(model.groupid), String(model.sms_address), true,
                                             search.named(model.group_name, model.sms_address), "")
                }
            }

            Label { font.bold: true; visible: search.media === "" && texts.count > 0; text: qsTr("消息") }
            Repeater {
                id: texts
                objectName: "messageHits"
                model: search.media === "" && search.instanceMessage ? search.instanceMessage.searchmessageList : null
                delegate: hitDelegate
            }

        }
    }

    // The open chat's texts, pictures or files: a chat may hold thousands, so rows are made as
    // they come into view and fetched further as the list is scrolled.
    ListView {
        id: chatMedia
        objectName: "chatMediaHits"
        visible: search.media !== ""
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: search.media === "" || !search.instanceMessage ? null
               : search.media === "texts" ? search.instanceMessage.searchallmessageList
               : search.media === "pictures" ? search.instanceMessage.searchImageList
               : search.instanceMessage.searchFileList
        delegate: hitDelegate
        ScrollBar.vertical: ScrollBar {}
    }
    Label {
        objectName: "searchNothing"
        visible: search.active && (search.media === "" ? people.count + rooms.count + members.count + texts.count === 0
                                                       : chatMedia.count === 0)
        text: qsTr("没有找到")
    }

    // A message found: its words as the format renders them, its sender and time as text.
    Component {
        id: hitDelegate
        ItemDelegate {
            objectName: "searchHit_" + model.uuid
            Layout.fillWidth: true
            width: ListView.view ? ListView.view.width : implicitWidth
            contentItem: ColumnLayout {
                Label {
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    objectName: "searchHitSender"
                    text: Pages.knownName(search.instanceMessage, String(model.real_address), []) + "  "
                          + String(model.sms_send_date)
                }
                Image {
                    objectName: "searchHitPicture"
                    visible: search.media === "pictures"
                    Layout.maximumWidth: parent.width
                    asynchronous: true
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: 160
                    source: visible ? search.pictureSource(model.sms_text, model.real_address) : ""
                }
                Text {
                    objectName: "searchHitBody"
                    visible: search.media !== "pictures"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.RichText
                    text: search.messageFormat ? search.messageFormat.formatToHtml(search.words(model.sms_text), 16) : ""
                }
            }
            onClicked: search.opened(Number(model.group_id), String(model.sms_address), Number(model.grouptalk) === 1,
                                     Number(model.grouptalk) === 1 ? search.named(model.name, model.sms_address)
                                     : Pages.knownName(search.instanceMessage, model.sms_address, [model.name]),
                                     String(model.uuid))
        }
    }
}
