import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0
import "contactpages.js" as Pages

// Friends and friend requests. The three friend commands wait up to three seconds for the IM
// service's answer; their buttons are off meanwhile. Names, remarks and request texts are plain text.
Pane {
    id: page
    objectName: "friendsPage"

    property var instanceMessage: null
    property var callControl: null
    signal chatRequested(string address, string title)

    property string notice: ""
    property bool busy: false
    property string searchText: ""
    // The friend on screen; "" when none.
    property string current: ""
    // Unread requests, as the store counts them.
    property int unreadRequests: 0
    // 0 the friends, 1 the requests.
    property int view: 0
    readonly property int minimumAccount: 5

    function text(value) {
        return Pages.text(value)
    }

    function own() {
        return text(gConfig.phone)
    }

    // The remark the user gave, else the name the friend or the contacts know, never the account
    // stored as a name.
    function shownName(row) {
        var account = text(row.account)
        return Pages.knownName(instanceMessage, account, [row.remark, instanceMessage.getFriendName(account), row.name])
    }

    function presenceText(code) {
        return Number(code) > 0 ? qsTr("在线") : qsTr("离线")
    }

    // The IM link's state in words, for a command the service did not take.
    function imLinkText() {
        var server = servers.mamedServers["ImServer"]
        if (server === undefined || server === null)
            return qsTr("未连接")
        switch (server.state) {
        case 2: return qsTr("已连接")
        case 1: return qsTr("连接中")
        case 4: return qsTr("已断开")
        case 5: return qsTr("出错")
        }
        return qsTr("未连接")
    }

    function refused() {
        notice = qsTr("即时消息服务拒绝了请求或没有应答（消息连接：%1）").arg(imLinkText())
    }

    function refresh() {
        unreadRequests = instanceMessage.findUnreadAddFriendMessageCount()
        instanceMessage.reloadFriendList()
        instanceMessage.FriendApplyListSlot()
    }

    // What the add button can do for an account: 0 send a request, 1 already a friend, 2 pending.
    function accountState(account) {
        if (account === "")
            return 0
        if (instanceMessage.isFriend(account))
            return 1
        return instanceMessage.findApplyList(account) ? 2 : 0
    }

    // Runs one waiting friend command with the buttons off.
    function waitFor(command) {
        busy = true
        var done = command()
        busy = false
        return done
    }

    function addFriend(account, words) {
        account = String(account).trim()
        if (account.length < minimumAccount) {
            notice = qsTr("好友账号至少需要%1个字符。").arg(minimumAccount)
            return false
        }
        if (busy)
            return false
        var done = waitFor(function () { return instanceMessage.addFriend(own(), account, String(words)) })
        if (done)
            notice = qsTr("好友申请已发送")
        else
            refused()
        refresh()
        return done
    }

    // A refusal goes out as a deletion: the service's only answer to a request is an acceptance,
    // which the requester's side reports as agreed whatever it says.
    function answer(account, agree) {
        if (busy)
            return false
        var done = waitFor(function () {
            return agree ? instanceMessage.agreeFriend(own(), account, "", true) : instanceMessage.deleteFriend(own(), account)
        })
        if (done)
            notice = agree ? qsTr("已添加好友") : qsTr("已拒绝好友申请")
        else
            refused()
        refresh()
        return done
    }

    function deleteFriend(account) {
        if (busy || account === "")
            return false
        var done = waitFor(function () { return instanceMessage.deleteFriend(own(), account) })
        if (done) {
            notice = qsTr("好友已删除")
            if (current === account)
                current = ""
        } else {
            refused()
        }
        refresh()
        return done
    }

    // The remark goes to the service as a friend property; the list shows it once the service's
    // update of the friend comes back.
    function setRemark(account, remark) {
        if (account === "")
            return false
        var done = instanceMessage.setFriendPropotie(own(), account, JSON.stringify({"friend_name_tag": String(remark)}))
        notice = done ? qsTr("备注已提交") : qsTr("备注无法提交")
        return done
    }

    // Marks the received requests read when the user looks at them.
    function showRequests() {
        view = 1
        var requests = instanceMessage.FriendApplyList
        for (var i = 0; requests && i < requests.rowCount(); ++i) {
            if (Number(requests.get(i, "unread")) === 1 && Number(requests.get(i, "status")) === 0)
                instanceMessage.setAddFriendMessageReadStatus(text(requests.get(i, "account")), true)
        }
        Qt.callLater(refresh)
    }

    // The search's list is made by its first search and has no change signal: search first.
    function search(value) {
        if (value !== "")
            instanceMessage.getSearchContactFriendList(value)
        searchText = value
    }

    ServerManager { id: servers }

    Connections {
        target: page.instanceMessage
        function onAddFriendAboutMessage(type, from, to, body) { page.refresh() }
        function onFriendListChanged() { page.unreadRequests = page.instanceMessage.findUnreadAddFriendMessageCount() }
    }

    ColumnLayout {
        anchors.fill: parent

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: accountField
                objectName: "friendAccount"
                placeholderText: qsTr("好友账号")
                Accessible.name: placeholderText
                onAccepted: wordsField.forceActiveFocus()
            }
            TextField {
                id: wordsField
                objectName: "friendWords"
                Layout.fillWidth: true
                placeholderText: qsTr("验证信息")
                Accessible.name: placeholderText
                onAccepted: if (addButton.enabled) page.addFriend(accountField.text, text)
            }
            Button {
                id: addButton
                objectName: "friendAdd"
                readonly property int accountKind: page.instanceMessage && !page.busy ? page.accountState(accountField.text.trim()) : 0
                enabled: !page.busy && accountField.text.trim() !== "" && accountKind === 0
                text: accountKind === 1 ? qsTr("已是好友") : accountKind === 2 ? qsTr("请处理对方的申请") : qsTr("添加好友")
                onClicked: page.addFriend(accountField.text, wordsField.text)
            }
            BusyIndicator {
                objectName: "friendBusy"
                running: page.busy
                visible: running
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            Button {
                objectName: "friendRefresh"
                text: qsTr("刷新")
                enabled: !page.busy
                onClicked: {
                    page.instanceMessage.friendRequestList("")
                    page.refresh()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            RadioButton {
                objectName: "friendsView"
                text: qsTr("好友")
                checked: page.view === 0
                onClicked: page.view = 0
            }
            RadioButton {
                objectName: "requestsView"
                text: page.unreadRequests > 0 ? qsTr("新的好友（%1）").arg(page.unreadRequests) : qsTr("新的好友")
                checked: page.view === 1
                onClicked: page.showRequests()
            }
            TextField {
                objectName: "friendSearch"
                Layout.fillWidth: true
                visible: page.view === 0
                placeholderText: qsTr("搜索好友")
                Accessible.name: placeholderText
                onTextChanged: page.search(text)
            }
        }

        Label {
            objectName: "friendsBusy"
            Layout.fillWidth: true
            visible: page.busy
            text: qsTr("正在等待即时消息服务的应答…")
        }

        Label {
            objectName: "friendsNotice"
            Layout.fillWidth: true
            visible: page.notice !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.notice
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.view === 0

            ListView {
                id: friends
                objectName: "friendList"
                Layout.preferredWidth: 300
                Layout.fillHeight: true
                clip: true
                focus: true
                keyNavigationEnabled: true
                model: !page.instanceMessage ? null
                       : page.searchText !== "" ? page.instanceMessage.searchFriendList : page.instanceMessage.FriendList
                section.property: "first_char"
                section.delegate: Label {
                    text: String(section)
                    font.bold: true
                    padding: 2
                }
                highlight: Rectangle { color: "#dde6f0" }
                delegate: ItemDelegate {
                    width: ListView.view.width
                    objectName: "friend_" + model.account
                    highlighted: ListView.isCurrentItem
                    contentItem: RowLayout {
                        Image {
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            sourceSize: Qt.size(28, 28)
                            source: Pages.urlOf(page.instanceMessage.getHeadByphoneNum(String(model.account)))
                        }
                        Label {
                            objectName: "friendName"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: page.shownName(model)
                        }
                        Label {
                            objectName: "friendPresence"
                            text: page.presenceText(model.presence_status)
                        }
                    }
                    onClicked: {
                        friends.currentIndex = index
                        page.current = String(model.account)
                    }
                }
                Keys.onReturnPressed: if (currentItem) currentItem.clicked()
            }

            ColumnLayout {
                objectName: "friendDetails"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.current !== ""
                Label {
                    font.bold: true
                    textFormat: Text.PlainText
                    text: page.current
                }
                RowLayout {
                    TextField {
                        id: remarkField
                        objectName: "friendRemark"
                        Layout.fillWidth: true
                        placeholderText: qsTr("备注")
                        Accessible.name: placeholderText
                        onAccepted: page.setRemark(page.current, text)
                    }
                    Button {
                        objectName: "friendRemarkSet"
                        text: qsTr("设置备注")
                        onClicked: page.setRemark(page.current, remarkField.text)
                    }
                }
                RowLayout {
                    Button {
                        objectName: "friendCall"
                        text: qsTr("呼叫")
                        onClicked: Pages.call(page.instanceMessage, page.callControl, page.current)
                    }
                    Button {
                        objectName: "friendMessage"
                        text: qsTr("消息")
                        onClicked: page.chatRequested(page.current, page.instanceMessage.getFriendName(page.current))
                    }
                    Button {
                        objectName: "friendDelete"
                        text: qsTr("删除好友")
                        enabled: !page.busy
                        onClicked: page.deleteFriend(page.current)
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        ListView {
            id: requests
            objectName: "friendRequests"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.view === 1
            clip: true
            keyNavigationEnabled: true
            model: page.instanceMessage ? page.instanceMessage.FriendApplyList : null
            delegate: ItemDelegate {
                id: request
                width: ListView.view.width
                objectName: "request_" + model.account
                readonly property bool received: Number(model.status) === 0
                contentItem: RowLayout {
                    Label {
                        objectName: "requestAccount"
                        textFormat: Text.PlainText
                        font.bold: Number(model.unread) === 1
                        text: Pages.nameAndNumber(page.instanceMessage, page.text(model.account), [model.name])
                    }
                    Label {
                        objectName: "requestBody"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: page.text(model.body)
                    }
                    Label {
                        objectName: "requestState"
                        text: !request.received ? qsTr("已发送，等待验证")
                              : Number(model.unread) === 1 ? qsTr("未读") : qsTr("待处理")
                    }
                    Button {
                        objectName: "requestAccept"
                        visible: request.received
                        enabled: !page.busy
                        text: qsTr("接受")
                        // Later, from the page: the wait reloads the list, and with it this row.
                        onClicked: Qt.callLater(page.answer, String(model.account), true)
                    }
                    Button {
                        objectName: "requestDecline"
                        visible: request.received
                        enabled: !page.busy
                        text: qsTr("拒绝")
                        onClicked: Qt.callLater(page.answer, String(model.account), false)
                    }
                    Button {
                        objectName: "requestWithdraw"
                        visible: !request.received
                        enabled: !page.busy
                        text: qsTr("撤回")
                        onClicked: Qt.callLater(page.deleteFriend, String(model.account))
                    }
                }
            }
        }
    }

    Component.onCompleted: refresh()
}
