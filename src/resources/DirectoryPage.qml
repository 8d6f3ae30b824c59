import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.http 1.0
import "contactpages.js" as Pages

// The company directory, one level at a time as the application server serves it: departments
// and people, with the path from the top as a breadcrumb. Every answer goes to the facade, which
// fills the two lists; directory entries are plain text.
Pane {
    id: page
    objectName: "directoryPage"

    property var instanceMessage: null
    property var callControl: null
    signal chatRequested(string address, string title)

    // What went wrong with the last answer, in words; "" when nothing did.
    property string problem: ""
    property bool loading: false
    // The length of the answer being read, for the log.
    property int answerLength: 0
    // Requests sent, and the one whose answer the facade is reading. Opening a level chains a
    // second request after the first answer is read; an answer or a verdict of an earlier request
    // that arrives after a newer one was sent would otherwise say its outcome over the newer one's.
    property int asked: 0
    property int reading: 0
    readonly property string emptyGroup: "无联系人"

    function text(value) {
        return Pages.text(value)
    }

    function ownPhone() {
        return text(gConfig.phone)
    }

    function renterId() {
        var id = text(gConfig.value("", "renterId", ""))
        return id === "undefined" ? "" : id
    }

    // The form joins values with ",": one inside a value would shift the fields.
    function send(url, values, names) {
        for (var i = 0; i < values.length; ++i) {
            if (String(values[i]).indexOf(",") >= 0) {
                problem = qsTr("号码中含有“,”，无法查询通讯录。")
                return false
            }
        }
        problem = ""
        loading = true
        var ticket = ++asked
        var request = requestKind.createObject(page)
        request.codeSignal.connect(function(code, returValue) {
            request.destroy()
            if (ticket !== page.asked) {
                console.info("directory: an answer to an earlier request is dropped;", code)
                return
            }
            page.answered(code, returValue)
        })
        request.httpRequestFun(url, values.join(","), names.join(","))
        return true
    }

    // The top of the directory.
    function openTop() {
        var values = [ownPhone()]
        var names = ["phone"]
        if (renterId() !== "") {
            values.push(renterId())
            names.push("renterId")
        }
        return send(gUrl.getOnlineContactAddress(), values, names)
    }

    function openChildren(groupId) {
        return send(gUrl.getOnlineContactChildGroupAddress(), [String(groupId), ownPhone()], ["groupId", "phone"])
    }

    function answered(code, body) {
        loading = false
        if (code === 0) {
            problem = qsTr("无法连接通讯录服务器，请检查网络。")
            return
        }
        if (code !== 200) {
            problem = qsTr("通讯录服务器返回错误（HTTP %1）。").arg(code)
            return
        }
        // The facade reads the answer once, off the window's thread, and says whether it was
        // readable: a second parse here made of a large level thousands of script objects.
        var answer = String(body)
        answerLength = answer.length
        reading = asked
        instanceMessage.readCompanyContactAnswer(answer)
    }

    // The answer's verdict, once the facade has read it.
    function read(readable) {
        if (reading !== asked)
            return
        problem = readable ? "" : qsTr("通讯录服务器的应答无法识别。")
        if (!readable)
            console.warn("directory: the answer is not a JSON object;", answerLength, "characters")
    }

    // A department row opens its level; people rows show their numbers.
    function openRow(row) {
        var list = instanceMessage.companyContactListModel
        var key = list.data(list.index(row, 0), 257)
        if (Number(key) !== 0)
            return false
        var id = Number(list.data(list.index(row, 0), 258))
        var name = text(list.data(list.index(row, 0), 260))
        if (id === -1 || name === emptyGroup)
            return false
        instanceMessage.loadDataToGroupModel(id, name)
        return openChildren(id)
    }

    // Breadcrumb entry i: the top again, or that group's level with the entries after it dropped.
    function openCrumb(i) {
        if (i === 0)
            return openTop()
        var crumbs = instanceMessage.companyContactGroupListModel
        var id = Number(crumbs.data(crumbs.index(i, 0), 257))
        instanceMessage.removeDataFromGroupModel(i + 1)
        return openChildren(id)
    }

    function presenceText(code) {
        return Number(code) > 0 ? qsTr("在线") : qsTr("离线")
    }

    // One handle a request, so that each answer is known by the request it answers.
    Component {
        id: requestKind
        HttpHandle {}
    }

    Connections {
        target: page.instanceMessage
        function onGetGroupIdSuccessSignal(groupId) {
            // The first level of an answer read after a newer request was sent is not opened.
            if (page.reading === page.asked)
                page.openChildren(groupId)
        }
        function onCompanyContactListRead(readable) { page.read(readable) }
    }

    ColumnLayout {
        anchors.fill: parent

        RowLayout {
            Layout.fillWidth: true
            ListView {
                id: crumbs
                objectName: "directoryCrumbs"
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                orientation: ListView.Horizontal
                clip: true
                model: page.instanceMessage ? page.instanceMessage.companyContactGroupListModel : null
                delegate: ItemDelegate {
                    objectName: "crumb_" + index
                    contentItem: Label {
                        objectName: "crumbName"
                        textFormat: Text.PlainText
                        text: (index > 0 ? "› " : "") + String(model.groupname)
                    }
                    onClicked: page.openCrumb(index)
                }
            }
            BusyIndicator {
                running: page.loading
                visible: running
                Layout.preferredHeight: 28
                Layout.preferredWidth: 28
            }
            Button {
                objectName: "directoryTop"
                text: qsTr("返回顶层")
                onClicked: page.openTop()
            }
        }

        Label {
            objectName: "directoryProblem"
            Layout.fillWidth: true
            visible: page.problem !== ""
            color: "firebrick"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.problem
        }

        ListView {
            id: rows
            objectName: "directoryRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            keyNavigationEnabled: true
            model: page.instanceMessage ? page.instanceMessage.companyContactListModel : null
            highlight: Rectangle { color: "#dde6f0" }
            delegate: ItemDelegate {
                id: entry
                width: ListView.view.width
                objectName: Number(model.key) === 0 ? "directoryGroup_" + model.groupid : "directoryPerson_" + model.phone
                highlighted: ListView.isCurrentItem
                readonly property bool person: Number(model.key) === 1
                contentItem: RowLayout {
                    Image {
                        visible: entry.person
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        sourceSize: Qt.size(28, 28)
                        // The head the program keeps for the number, never a picture fetched here.
                        source: entry.person && page.instanceMessage
                                ? Pages.urlOf(page.instanceMessage.getHeadByphoneNum(String(model.phone))) : ""
                    }
                    Label {
                        objectName: "directoryName"
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        text: entry.person ? String(model.name) : String(model.groupname)
                    }
                    Label {
                        visible: entry.person
                        textFormat: Text.PlainText
                        color: "gray"
                        text: entry.person ? String(model.department) : ""
                    }
                    Label {
                        visible: entry.person
                        textFormat: Text.PlainText
                        text: String(model.phoneNum) !== "" ? String(model.phoneNum) : String(model.phone)
                    }
                    Label {
                        objectName: "directoryPresence"
                        visible: entry.person
                        text: page.presenceText(model.presense)
                    }
                    Button {
                        objectName: "directoryCall"
                        visible: entry.person
                        text: qsTr("呼叫")
                        onClicked: {
                            page.instanceMessage.rememberName(String(model.phone), String(model.name))
                            Pages.call(page.instanceMessage, page.callControl, model.phone)
                        }
                    }
                    Button {
                        objectName: "directoryMessage"
                        visible: entry.person
                        text: qsTr("消息")
                        onClicked: {
                            page.instanceMessage.rememberName(String(model.phone), String(model.name))
                            page.chatRequested(String(model.phone), String(model.name))
                        }
                    }
                }
                onClicked: {
                    rows.currentIndex = index
                    page.openRow(index)
                }
            }
            Keys.onReturnPressed: page.openRow(currentIndex)
        }
    }

    Component.onCompleted: openTop()
}
