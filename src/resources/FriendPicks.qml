import QtQuick 2.15
import QtQuick.Controls 2.15
import "contactpages.js" as Pages

// The user's friends, each picked or not by a click; named by remark, name or account, as plain
// text. The list is read again whenever the picker is shown.
ListView {
    id: picks

    property var instanceMessage: null
    // Prefix of the rows' object names, as tests and accessibility tools find them.
    property string rowName: "friend_"
    // Picked accounts, by account.
    property var picked: ({})
    property int pickCount: 0

    function reset() {
        picked = ({})
        pickCount = 0
        if (instanceMessage)
            instanceMessage.reloadFriendList()
    }

    function accounts() {
        var found = []
        for (var account in picked)
            if (picked[account])
                found.push(account)
        return found
    }

    clip: true
    model: visible && instanceMessage ? instanceMessage.FriendList : null
    delegate: ItemDelegate {
        readonly property string account: String(model.account)
        readonly property string shownName: Pages.knownName(picks.instanceMessage, account, [model.remark, model.name])
        objectName: picks.rowName + account
        width: ListView.view.width
        checkable: true
        checked: picks.picked[account] === true
        highlighted: checked
        contentItem: Label { textFormat: Text.PlainText; text: shownName }
        onToggled: {
            picks.picked[account] = checked
            picks.pickCount = picks.accounts().length
        }
    }
}
