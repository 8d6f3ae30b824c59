import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "contactpages.js" as Pages

// The user's group rooms and, for the room chosen, its members. Only the room's creator invites,
// removes members, renames and dissolves. Room and member names are plain text.
Pane {
    id: page
    objectName: "roomsPage"

    property var instanceMessage: null
    // The room's chat, opened by the message tab.
    signal chatRequested(string address, string title)

    property string notice: ""
    property string searchText: ""
    property string memberSearch: ""
    // The room on screen (its id, the address without domain) and its name; "" when none.
    property string room: ""
    property string roomName: ""
    property bool creator: false
    property int roomType: 0
    // The own account, read when a room opens (the setting has no change signal).
    property string ownAccount: ""

    function text(value) {
        return Pages.text(value)
    }

    function own() {
        return text(gConfig.phone)
    }

    function roomTitle(row) {
        var name = text(row.name)
        return name !== "" ? name : text(row.url_id)
    }

    function memberName(row) {
        var name = text(row.name)
        if (name === "")
            name = instanceMessage.getName(text(row.member_url_id))
        return name !== "" ? name : text(row.member_url_id)
    }

    // The search's list is made by its first search and has no change signal: search first.
    // A member the program has no name for is asked of the server once its row is made; the
    // answer is the bare cached name or the server's {"name", "nickName"}.
    function askName(account, row) {
        if (account === "" || instanceMessage.getName(account) !== "")
            return
        instanceMessage.getNameFromServer(account, true, function (code, error, body) {
            if (code !== "00000")
                return
            var name = String(body)
            try {
                var parsed = JSON.parse(body)
                if (parsed !== null && typeof parsed === "object")
                    name = text(parsed.nickName) !== "" ? text(parsed.nickName) : text(parsed.name)
            } catch (e) {
            }
            try {
                row.fetchedName = name
            } catch (gone) {
            }
        })
    }

    function search(value) {
        if (value !== "")
            instanceMessage.getSearchGroupList(value)
        searchText = value
    }

    function open(id, name) {
        room = String(id)
        roomName = String(name)
        memberSearch = ""
        loadMembers()
    }

    function loadMembers() {
        if (room === "")
            return
        ownAccount = own()
        instanceMessage.getMemberListOfName(room)
        creator = instanceMessage.memberList ? instanceMessage.memberList.iscreategroup() : false
        roomType = instanceMessage.getGroupType(room)
    }

    function searchMembers(value) {
        if (value !== "" && room !== "")
            instanceMessage.getSearchIdIngroupList(room, value)
        memberSearch = value
    }

    // The accounts picked in the create dialog, the own one added by the facade.
    function createRoom(name, invites) {
        if (invites.length === 0) {
            notice = qsTr("请至少选择一位成员。")
            return false
        }
        for (var i = 0; i < invites.length; ++i) {
            if (String(invites[i]).indexOf(",") >= 0) {
                notice = qsTr("成员账号中不能含有“,”。")
                return false
            }
        }
        instanceMessage.createMucRoom(String(name), invites, 0)
        notice = qsTr("正在创建群聊…")
        return true
    }

    function invite(accounts) {
        if (!creator || room === "")
            return false
        var list = []
        var parts = String(accounts).split(/[\s,;]+/)
        for (var i = 0; i < parts.length; ++i)
            if (parts[i] !== "")
                list.push(parts[i])
        if (list.length === 0)
            return false
        return instanceMessage.inviteToRoom(room, list.join(","))
    }

    function kick(member) {
        if (!creator || room === "" || member === own())
            return false
        return instanceMessage.kickFromRoom(room, member)
    }

    function rename(name) {
        name = String(name).trim()
        if (!creator || room === "" || name === "")
            return false
        instanceMessage.setRoomHumanName(room, name)
        instanceMessage.updateGroupNmae(room, name)
        roomName = name
        instanceMessage.reloadAllGroupList()
        return true
    }

    // Asks first: a dissolved room cannot be had back.
    function askDissolve() {
        if (!creator || room === "")
            return false
        dissolveQuestion.open()
        return true
    }

    function dissolve() {
        if (!creator || room === "")
            return false
        var done = instanceMessage.destoryRoom(room)
        notice = qsTr("已请求解散群聊")
        return done
    }

    // Type 1 keeps the room out of the user's groups.
    function hide() {
        if (room === "")
            return false
        instanceMessage.modifyRoomType(room, 1)
        notice = qsTr("已请求从群组中隐藏")
        return true
    }

    Connections {
        target: page.instanceMessage
        function onCreateRoomStatus(uuid, name, success) {
            page.notice = success ? qsTr("群聊“%1”已创建").arg(name) : qsTr("群聊“%1”创建失败").arg(name)
        }
        function onCreateRoomSuccess(newRoomId, newRoomName, newRoomCreate) {
            page.instanceMessage.reloadAllGroupList()
        }
        function onImRoomNewMemberJoined(roomFullUrl) {
            if (page.room !== "" && String(roomFullUrl).split("@")[0] === page.room)
                page.loadMembers()
        }
        // The members may be stored after the room is listed.
        function onMemberListChanged() {
            page.creator = page.instanceMessage.memberList ? page.instanceMessage.memberList.iscreategroup() : false
        }
        // A room event (a member removed, the room renamed or retyped) is stored before the rooms
        // are listed again: the open room's members are read again with them.
        function onAllGroupListChanged() {
            if (page.room === "")
                return
            // Dissolved, for its creator as for its members: it is gone from the list, and so
            // from the page.
            if (page.instanceMessage.roomDissolved(page.room)) {
                page.notice = qsTr("群聊“%1”已解散").arg(page.roomName)
                page.room = ""
                page.roomName = ""
                page.creator = false
                dissolveQuestion.close()
                return
            }
            page.loadMembers()
        }
    }

    ColumnLayout {
        anchors.fill: parent

        RowLayout {
            Layout.fillWidth: true
            TextField {
                objectName: "roomSearch"
                Layout.fillWidth: true
                placeholderText: qsTr("搜索群组")
                Accessible.name: placeholderText
                onTextChanged: page.search(text)
            }
            Button {
                objectName: "roomCreate"
                text: qsTr("创建群聊")
                onClicked: creatorDialog.open()
            }
        }

        Label {
            objectName: "roomsNotice"
            Layout.fillWidth: true
            visible: page.notice !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.notice
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: rooms
                objectName: "roomList"
                Layout.preferredWidth: 280
                Layout.fillHeight: true
                clip: true
                focus: true
                keyNavigationEnabled: true
                model: !page.instanceMessage ? null
                       : page.searchText !== "" ? page.instanceMessage.searchLocalGroupList : page.instanceMessage.allGroupList
                highlight: Rectangle { color: "#dde6f0" }
                delegate: ItemDelegate {
                    width: ListView.view.width
                    objectName: "room_" + model.url_id
                    highlighted: ListView.isCurrentItem
                    contentItem: RowLayout {
                        Image {
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            sourceSize: Qt.size(28, 28)
                            source: Pages.urlOf(page.instanceMessage.getHeadByGroupName(String(model.url_id)))
                        }
                        Label {
                            objectName: "roomName"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: page.roomTitle(model)
                        }
                    }
                    onClicked: {
                        rooms.currentIndex = index
                        page.open(model.url_id, page.roomTitle(model))
                    }
                }
                Keys.onReturnPressed: if (currentItem) currentItem.clicked()
            }

            ColumnLayout {
                objectName: "roomDetails"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.room !== ""

                Label {
                    objectName: "roomTitle"
                    font.bold: true
                    textFormat: Text.PlainText
                    text: page.roomName
                }
                Label {
                    objectName: "roomHidden"
                    visible: page.roomType === 1
                    text: qsTr("已从群组中隐藏")
                }
                RowLayout {
                    visible: page.creator
                    TextField {
                        id: renameField
                        objectName: "roomRenameField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("新群名")
                        Accessible.name: placeholderText
                        onAccepted: page.rename(text)
                    }
                    Button {
                        objectName: "roomRename"
                        text: qsTr("改名")
                        onClicked: page.rename(renameField.text)
                    }
                }
                RowLayout {
                    visible: page.creator
                    TextField {
                        id: inviteField
                        objectName: "roomInviteField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("邀请的账号")
                        Accessible.name: placeholderText
                        onAccepted: page.invite(text)
                    }
                    Button {
                        objectName: "roomInvite"
                        text: qsTr("邀请")
                        onClicked: page.invite(inviteField.text)
                    }
                }
                TextField {
                    objectName: "memberSearch"
                    Layout.fillWidth: true
                    placeholderText: qsTr("搜索成员")
                    Accessible.name: placeholderText
                    onTextChanged: page.searchMembers(text)
                }
                ListView {
                    id: members
                    objectName: "memberList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    keyNavigationEnabled: true
                    model: !page.instanceMessage || page.room === "" ? null
                           : page.memberSearch !== "" ? page.instanceMessage.IdIngroupList : page.instanceMessage.memberList
                    delegate: ItemDelegate {
                        id: memberRow
                        width: ListView.view.width
                        objectName: "member_" + model.member_url_id
                        property string fetchedName: ""
                        Component.onCompleted: if (page.text(model.name) === "") page.askName(page.text(model.member_url_id), memberRow)
                        contentItem: RowLayout {
                            Label {
                                objectName: "memberName"
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                text: memberRow.fetchedName !== "" ? memberRow.fetchedName : page.memberName(model)
                            }
                            Label {
                                visible: Number(model.member_type) === 1
                                text: qsTr("群主")
                            }
                            Button {
                                objectName: "memberKick"
                                visible: page.creator && String(model.member_url_id) !== page.ownAccount
                                text: qsTr("移出")
                                onClicked: page.kick(String(model.member_url_id))
                            }
                        }
                    }
                }
                RowLayout {
                    Button {
                        objectName: "roomMessage"
                        text: qsTr("发消息")
                        onClicked: page.chatRequested(page.room, page.roomName)
                    }
                    Button {
                        objectName: "roomHide"
                        text: qsTr("从群组中隐藏")
                        enabled: page.roomType !== 1
                        onClicked: page.hide()
                    }
                    Button {
                        objectName: "roomDissolve"
                        visible: page.creator
                        text: qsTr("解散群聊")
                        onClicked: page.askDissolve()
                    }
                }
            }
        }
    }

    MeetingConfirm {
        id: dissolveQuestion
        objectName: "roomDissolveQuestion"
        text: qsTr("解散群聊“%1”？所有成员都将离开，解散后不能恢复。").arg(page.roomName)
        onYes: page.dissolve()
    }

    // A new room: a name and members picked from the contacts and friends.
    Dialog {
        id: creatorDialog
        objectName: "roomCreator"
        width: 380
        height: 420
        anchors.centerIn: parent
        modal: true
        title: qsTr("创建群聊")
        standardButtons: Dialog.Ok | Dialog.Cancel
        StandardButtonWords { dialog: creatorDialog }
        property var picked: ({})
        // A friend who is also a contact is listed once, under the friends.
        property var friendAccounts: []

        function accounts() {
            var list = []
            for (var account in picked)
                if (picked[account])
                    list.push(account)
            return list
        }

        onOpened: {
            picked = {}
            var friends = page.instanceMessage && page.instanceMessage.FriendList
                    ? page.instanceMessage.FriendList.getValue("account") : []
            var accounts = []
            for (var i = 0; i < friends.length; ++i)
                accounts.push(String(friends[i]))
            friendAccounts = accounts
            roomNameField.text = ""
            roomNameField.forceActiveFocus()
        }
        onAccepted: page.createRoom(roomNameField.text.trim(), accounts())

        ColumnLayout {
            anchors.fill: parent
            TextField {
                id: roomNameField
                objectName: "roomNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("群名")
                Accessible.name: placeholderText
                onAccepted: creatorDialog.accept()
            }
            Label { text: qsTr("好友") }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.instanceMessage ? page.instanceMessage.FriendList : null
                delegate: CheckDelegate {
                    width: ListView.view.width
                    id: pickFriend
                    objectName: "pickFriend_" + model.account
                    text: Pages.knownName(page.instanceMessage, page.text(model.account), [model.remark, model.name])
                    contentItem: Label {
                        text: pickFriend.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        rightPadding: pickFriend.indicator.width + pickFriend.spacing
                    }
                    onToggled: creatorDialog.picked[String(model.account)] = checked
                }
            }
            Label { text: qsTr("联系人") }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.instanceMessage ? page.instanceMessage.AppContacts : null
                delegate: CheckDelegate {
                    width: ListView.view.width
                    id: pickContact
                    objectName: "pickContact_" + model.phone1
                    visible: creatorDialog.friendAccounts.indexOf(String(model.phone1)) < 0
                    height: visible ? implicitHeight : 0
                    text: Pages.knownName(page.instanceMessage, page.text(model.phone1), [model.nickName, model.name])
                    contentItem: Label {
                        text: pickContact.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        rightPadding: pickContact.indicator.width + pickContact.spacing
                    }
                    onToggled: creatorDialog.picked[String(model.phone1)] = checked
                }
            }
        }
    }

    Component.onCompleted: instanceMessage.reloadAllGroupList()
}
