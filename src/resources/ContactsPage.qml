import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.class.clipboard 1.0
import "contactpages.js" as Pages

// The user's own contacts: those with a SIP account or entered by hand, the local list and the
// frequent ones, filed by first letter; a letter jumps to where its contacts begin. A contact's
// numbers can be called, written to or copied. Names and numbers are plain text.
Pane {
    id: page
    objectName: "contactsPage"

    property var instanceMessage: null
    property var callControl: null
    // A chat with that number, opened by the message tab.
    signal chatRequested(string address, string title)

    // 0 all (SIP or entered by hand), 1 local, 2 frequent.
    property int kind: 0
    property string searchText: ""
    readonly property var baseModel: !instanceMessage ? null
                                     : kind === 1 ? instanceMessage.LocalContactList
                                     : kind === 2 ? instanceMessage.FrequentAppContacts
                                     : instanceMessage.AppContacts
    readonly property var shownModel: searchText !== "" && instanceMessage ? instanceMessage.searchPcLocalContactList
                                                                           : baseModel
    // The contact on screen (getPersonal's fields by position); [] when none.
    property var personal: []
    property string notice: ""
    property bool busy: false
    readonly property string letters: "ABCDEFGHIJKLMNOPQRSTUVWXYZ^"

    // The fields of getPersonal, by position.
    readonly property int fId: 0
    readonly property int fName: 1
    readonly property int fNickName: 3
    readonly property var fPhones: [5, 6, 10, 11, 12]
    readonly property int fSip: 21
    readonly property int fAcquaintance: 23

    function text(value) {
        return Pages.text(value)
    }

    function urlOf(bytes) {
        return Pages.urlOf(bytes)
    }

    function displayName(row) {
        var nick = text(row.nickName)
        return nick !== "" ? nick : text(row.name)
    }

    function reload() {
        if (!instanceMessage)
            return
        instanceMessage.messageAppContactChangedSlot()
        instanceMessage.messageLocalContactChangedSlot()
        instanceMessage.FrequentAppContactsSlot()
    }

    // The search's list is made by its first search and has no change signal: search first.
    function search(value) {
        if (value !== "")
            instanceMessage.getSearchPCLocalContactList(value)
        searchText = value
    }

    // The row where the contacts of a letter begin; -1 leaves the list where it is.
    function jumpTo(letter) {
        letter = String(letter).toUpperCase()
        if (letter.length !== 1 || letters.indexOf(letter) < 0 || !shownModel)
            return -1
        var index = instanceMessage.getIndexBycontact(letter, 2)
        if (index < 0)
            return -1
        // The facade counts every stored contact; the list on screen may hold fewer.
        if (text(shownModel.get(index, "first_char")) !== letter)
            index = shownModel.getIndexByField("first_char", letter)
        if (index < 0)
            return -1
        list.currentIndex = index
        list.positionViewAtIndex(index, ListView.Beginning)
        return index
    }

    function show(id) {
        personal = id === undefined || id === null || String(id) === "" ? [] : instanceMessage.getPersonal(String(id))
        if (personal.length > 0 && numbers().length > 0) {
            instanceMessage.setpersonInfoRecordList(numbers()[0])
            numberHolders.model = instanceMessage.personInfoRecordList
        }
    }

    function selectRow(row) {
        list.currentIndex = row
        show(row >= 0 && shownModel ? shownModel.get(row, "id") : "")
    }

    // Selects the contact of that id in the list on screen.
    function selectId(id) {
        var row = shownModel ? shownModel.getIndexByField("id", id) : -1
        if (row < 0 && shownModel) {
            for (var i = 0; i < shownModel.rowCount(); ++i)
                if (Number(shownModel.get(i, "id")) === Number(id)) {
                    row = i
                    break
                }
        }
        list.currentIndex = row
        show(id)
        return row
    }

    function numbers() {
        var found = []
        for (var i = 0; i < fPhones.length; ++i) {
            var n = text(personal[fPhones[i]])
            if (n !== "")
                found.push(n)
        }
        return found
    }

    function personalName() {
        if (personal.length === 0)
            return ""
        var nick = text(personal[fNickName])
        return nick !== "" ? nick : text(personal[fName])
    }

    // Why the entered numbers cannot be stored; "" when they can.
    function numbersProblem(entered) {
        var any = false
        for (var i = 0; i < entered.length; ++i) {
            if (entered[i].indexOf(";") >= 0)
                return qsTr("号码中不能含有“;”。")
            if (entered[i] !== "")
                any = true
        }
        return any ? "" : qsTr("请至少输入一个号码。")
    }

    function compact(entered) {
        var kept = []
        for (var i = 0; i < entered.length; ++i)
            if (entered[i] !== "")
                kept.push(entered[i])
        return kept
    }

    // Adds a contact entered by hand; the refusal or the outcome in notice.
    function addContact(name, entered, sip) {
        var problem = numbersProblem(entered)
        if (problem === "" && sip.indexOf(";") >= 0)
            problem = qsTr("号码中不能含有“;”。")
        if (problem !== "") {
            notice = problem
            return false
        }
        var kept = compact(entered)
        // Storing a number that a contact holds would overwrite that contact.
        for (var i = 0; i < kept.length; ++i) {
            if (instanceMessage.getid(kept[i]) !== -1) {
                notice = qsTr("号码或者电话号码重复!")
                return false
            }
        }
        // The store would move a SIP number another contact holds to the new one.
        if (sip !== "" && instanceMessage.isContact(sip)) {
            notice = qsTr("号码或者电话号码重复!")
            return false
        }
        if (!instanceMessage.addContact(name, kept.join(";"), sip, "1")) {
            notice = qsTr("号码或者电话号码重复!")
            return false
        }
        if (sip !== "" && instanceMessage.getCorporateBook(sip) === "")
            instanceMessage.addCorporateData(name, kept[0], sip)
        notice = qsTr("联系人添加成功")
        selectId(instanceMessage.getid(kept[0]))
        return true
    }

    // Changes the contact on screen; the numbers are looked up on the server meanwhile.
    function editContact(name, entered, sip) {
        if (personal.length === 0 || busy)
            return false
        var problem = numbersProblem(entered)
        if (problem === "" && sip.indexOf(";") >= 0)
            problem = qsTr("号码中不能含有“;”。")
        if (problem !== "") {
            notice = problem
            return false
        }
        var kept = compact(entered)
        var id = text(personal[fId])
        for (var i = 0; i < kept.length; ++i) {
            var holder = instanceMessage.getid(kept[i])
            if (holder !== -1 && String(holder) !== id) {
                notice = qsTr("号码或者电话号码重复!")
                return false
            }
        }
        if (sip !== "" && sip !== text(personal[fSip]) && instanceMessage.isContact(sip)) {
            notice = qsTr("号码或者电话号码重复!")
            return false
        }
        busy = true
        var done = instanceMessage.updateContact(name, name, kept.join(";"), sip, id)
        busy = false
        notice = done ? qsTr("联系人已修改") : qsTr("联系人修改失败")
        show(id)
        return done
    }

    function deleteContact() {
        var own = numbers()
        if (personal.length === 0 || own.length === 0)
            return false
        var done = instanceMessage.delContact(text(personal[fPhones[0]]))
        notice = done ? qsTr("联系人已删除") : qsTr("联系人删除失败")
        if (done)
            personal = []
        return done
    }

    function toggleFrequent() {
        if (personal.length === 0)
            return false
        var frequent = text(personal[fAcquaintance]) === "1"
        var id = text(personal[fId])
        if (!instanceMessage.setAcquaintance(frequent ? "0" : "1", id))
            return false
        show(id)
        return true
    }

    function callNumber(number) {
        return Pages.call(instanceMessage, callControl, number)
    }

    function copyNumber(number) {
        clipBoard.setClipboard(number)
        notice = qsTr("已复制 %1").arg(number)
    }

    ClipBoard { id: clipBoard }

    ColumnLayout {
        anchors.fill: parent

        RowLayout {
            Layout.fillWidth: true
            Repeater {
                model: [qsTr("全部"), qsTr("本地"), qsTr("常用")]
                RadioButton {
                    objectName: "contactsKind" + index
                    text: modelData
                    checked: page.kind === index
                    onClicked: page.kind = index
                }
            }
            TextField {
                id: searchField
                objectName: "contactSearch"
                Layout.fillWidth: true
                placeholderText: qsTr("搜索联系人")
                Accessible.name: qsTr("搜索联系人")
                onTextChanged: page.search(text)
            }
            Button {
                objectName: "contactAdd"
                text: qsTr("添加")
                onClicked: editor.openFor(false)
            }
        }

        Label {
            objectName: "contactsNotice"
            Layout.fillWidth: true
            visible: page.notice !== ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: page.notice
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "contactList"
                Layout.preferredWidth: 280
                Layout.fillHeight: true
                clip: true
                focus: true
                keyNavigationEnabled: true
                model: page.shownModel
                currentIndex: -1
                section.property: "first_char"
                section.delegate: Label {
                    text: String(section)
                    font.bold: true
                    padding: 2
                }
                highlight: Rectangle { color: "#dde6f0" }
                delegate: ItemDelegate {
                    width: ListView.view.width
                    objectName: "contact_" + model.id
                    highlighted: ListView.isCurrentItem
                    contentItem: RowLayout {
                        Image {
                            objectName: "contactHead"
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            sourceSize: Qt.size(28, 28)
                            source: page.urlOf(page.instanceMessage.getHeadByphoneNum(page.text(model.phone1)))
                        }
                        Label {
                            objectName: "contactName"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            text: page.displayName(model)
                        }
                        Label {
                            textFormat: Text.PlainText
                            color: "gray"
                            text: page.text(model.phone1)
                        }
                    }
                    onClicked: page.selectRow(index)
                }
                Keys.onPressed: {
                    if (event.text.length === 1 && page.letters.indexOf(event.text.toUpperCase()) >= 0) {
                        page.jumpTo(event.text)
                        event.accepted = true
                    }
                }
                Keys.onReturnPressed: page.selectRow(currentIndex)
                onCurrentIndexChanged: if (activeFocus && currentIndex >= 0) page.selectRow(currentIndex)
            }

            // The letter bar: the letters share the list's height, smaller where it is low.
            ColumnLayout {
                Layout.fillHeight: true
                spacing: 0
                Repeater {
                    model: page.letters.split("")
                    Label {
                        objectName: "letter_" + modelData
                        Layout.fillHeight: true
                        Layout.maximumHeight: 20
                        Layout.alignment: Qt.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        font.pixelSize: 12
                        fontSizeMode: Text.VerticalFit
                        minimumPixelSize: 6
                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.jumpTo(modelData)
                        }
                    }
                }
            }

            // The contact on screen.
            ColumnLayout {
                objectName: "contactDetails"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: page.personal.length > 0

                Label {
                    objectName: "detailName"
                    font.bold: true
                    textFormat: Text.PlainText
                    text: page.personalName()
                }
                Label {
                    objectName: "detailSip"
                    visible: text !== ""
                    textFormat: Text.PlainText
                    text: page.personal.length > 0 ? page.text(page.personal[page.fSip]) : ""
                }
                Repeater {
                    objectName: "detailNumbers"
                    model: page.personal.length > 0 ? page.numbers() : []
                    RowLayout {
                        Label {
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            text: modelData
                        }
                        Button {
                            objectName: "callNumber_" + index
                            text: qsTr("呼叫")
                            onClicked: page.callNumber(modelData)
                        }
                        Button {
                            objectName: "messageNumber_" + index
                            text: qsTr("消息")
                            onClicked: page.chatRequested(modelData, page.personalName())
                        }
                        Button {
                            objectName: "copyNumber_" + index
                            text: qsTr("复制")
                            onClicked: page.copyNumber(modelData)
                        }
                    }
                }
                // The contacts that hold the first number.
                Label {
                    visible: numberHolders.count > 1
                    text: qsTr("同一号码的联系人：")
                }
                Repeater {
                    id: numberHolders
                    objectName: "numberHolders"
                    // Set by show(): the list has no change signal to bind to.
                    model: null
                    Label {
                        visible: numberHolders.count > 1
                        textFormat: Text.PlainText
                        text: page.displayName(model)
                    }
                }
                RowLayout {
                    Button {
                        objectName: "contactFrequent"
                        text: page.personal.length > 0 && page.text(page.personal[page.fAcquaintance]) === "1"
                              ? qsTr("移出常用联系人") : qsTr("设为常用联系人")
                        onClicked: page.toggleFrequent()
                    }
                    Button {
                        objectName: "contactEdit"
                        text: qsTr("编辑")
                        enabled: !page.busy
                        onClicked: editor.openFor(true)
                    }
                    Button {
                        objectName: "contactDelete"
                        text: qsTr("删除")
                        onClicked: deleteConfirm.open()
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }
    }

    Dialog {
        id: deleteConfirm
        objectName: "contactDeleteConfirm"
        anchors.centerIn: parent
        modal: true
        width: 320
        title: qsTr("删除联系人")
        standardButtons: Dialog.Ok | Dialog.Cancel
        StandardButtonWords { dialog: deleteConfirm }
        Label {
            textFormat: Text.PlainText
            text: qsTr("删除 %1？").arg(page.personalName())
        }
        onAccepted: page.deleteContact()
    }

    // Adding and editing: each number in its own field.
    Dialog {
        id: editor
        objectName: "contactEditor"
        property bool editing: false
        // Why what was typed cannot be stored; shown in the dialog, which stays with the input.
        property string problem: ""
        width: 360
        anchors.centerIn: parent
        modal: true
        title: editing ? qsTr("编辑联系人") : qsTr("添加联系人")
        standardButtons: Dialog.Ok | Dialog.Cancel
        StandardButtonWords { dialog: editor }

        function openFor(edit) {
            editing = edit
            problem = ""
            nameField.text = edit ? page.personalName() : ""
            var own = edit ? page.numbers() : []
            for (var i = 0; i < numberFields.count; ++i)
                numberFields.itemAt(i).text = i < own.length ? own[i] : ""
            sipField.text = edit && page.personal.length > 0 ? page.text(page.personal[page.fSip]) : ""
            open()
            nameField.forceActiveFocus()
        }

        function entered() {
            var values = []
            for (var i = 0; i < numberFields.count; ++i)
                values.push(numberFields.itemAt(i).text.trim())
            return values
        }

        ColumnLayout {
            TextField {
                id: nameField
                objectName: "contactNameField"
                placeholderText: qsTr("姓名")
                Accessible.name: placeholderText
                onAccepted: editor.accept()
            }
            Repeater {
                id: numberFields
                model: 5
                TextField {
                    objectName: "contactNumberField" + index
                    placeholderText: qsTr("号码 %1").arg(index + 1)
                    Accessible.name: placeholderText
                    onAccepted: editor.accept()
                }
            }
            TextField {
                id: sipField
                objectName: "contactSipField"
                placeholderText: qsTr("SIP 号码")
                Accessible.name: placeholderText
                onAccepted: editor.accept()
            }
            Label {
                objectName: "contactEditorProblem"
                visible: editor.problem !== ""
                text: editor.problem
                color: "red"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            RowLayout {
                visible: page.busy
                BusyIndicator {
                    objectName: "contactEditorBusy"
                    running: page.busy
                }
                Label {
                    text: qsTr("正在向服务器查询号码…")
                }
            }
        }
        onAccepted: {
            var refusal = page.numbersProblem(entered())
            if (refusal === "" && sipField.text.indexOf(";") >= 0)
                refusal = qsTr("号码中不能含有“;”。")
            if (refusal !== "") {
                // Open again as typed, the refusal in it.
                problem = refusal
                Qt.callLater(function () {
                    editor.open()
                    numberFields.itemAt(0).forceActiveFocus()
                })
                return
            }
            problem = ""
            if (editing)
                page.editContact(nameField.text.trim(), entered(), sipField.text.trim())
            else
                page.addContact(nameField.text.trim(), entered(), sipField.text.trim())
        }
    }

    Component.onCompleted: reload()
}
