import QtQuick 2.15
import QtQuick.Controls 2.15
import com.class.clipboard 1.0

// The actions on one chat row: copy its words, mark a received message read, delete it.
Menu {
    id: actions
    objectName: "chatRowActions"

    property var instanceMessage: null
    // The ChatRow the menu was opened for.
    property var row: null

    function openFor(target) {
        row = target
        popup()
    }

    ClipBoard { id: clipboard }

    MenuItem {
        objectName: "chatCopy"
        text: qsTr("复制")
        enabled: actions.row !== null && actions.row.copyText() !== ""
        onTriggered: clipboard.setClipboard(actions.row.copyText())
    }
    MenuItem {
        objectName: "chatMarkRead"
        text: qsTr("标为已读")
        enabled: actions.row !== null && !actions.row.own && actions.row.flag === 0
        onTriggered: actions.instanceMessage.updateMessageStatus(actions.row.uuid)
    }
    MenuItem {
        objectName: "chatDelete"
        text: qsTr("删除")
        enabled: actions.row !== null
        onTriggered: actions.instanceMessage.deleteSmsBymessage_id(actions.row.messageId)
    }
}
