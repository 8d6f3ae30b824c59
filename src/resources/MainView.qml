import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import com.korvane.softphone 1.0

// The signed-in view: the status line, a tab per module the edition and the build switch on, with
// their badges, and the home pane. The first tab shown is the edition's main page.
Page {
    id: view

    // The window gives the view its size. The size it would wish for follows its header's, whose
    // tabs follow the view's width, and went round in a loop.
    implicitWidth: 960
    implicitHeight: 640

    property var phoneCall: null
    property var messaging: null
    property var network: null
    property var session: null
    property var formatter: null
    property var groups: null
    property var opLog: null
    property var updater: null
    property var location: null
    // The enabled plug-ins for the desktop: {plugin_name, module}; push-to-talk's start page is
    // its tab, the others' start pages sit side by side on the home pane.
    property var plugins: []

    readonly property var tabNames: modules()
    // The tab on screen.
    readonly property string current: tabNames[tabs.currentIndex] !== undefined ? tabNames[tabs.currentIndex] : ""
    readonly property int unreadCount: messaging ? messaging.unreadCount : 0
    readonly property int unreadCallCount: messaging ? messaging.unreadCallCount : 0

    // The tabs of this edition and build, in their order.
    function modules() {
        var names = ["home"]
        if (customizedVersion.getNeedCall())
            names.push("dial")
        if (customizedVersion.getNeedMessage())
            names.push("message")
        if (customizedVersion.getNeedContact())
            names.push("contact")
        if (customizedVersion.getNeedConference() && typeof MeetingEngine !== "undefined")
            names.push("meeting")
        if (customizedVersion.getNeedPtt() && typeof PttService !== "undefined")
            names.push("ptt")
        if (customizedVersion.getNeedSetting())
            names.push("setting")
        // The installation's web tools, each with an address.
        if (String(gConfig.whiteBoardAddress) !== "")
            names.push("whiteboard")
        if (String(gConfig.sendMailAddress) !== "")
            names.push("mail")
        if (customizedVersion.documentUrl() !== "")
            names.push("document")
        if (customizedVersion.attendanceUrl() !== "")
            names.push("attendance")
        return names
    }

    function tabTitle(name) {
        switch (name) {
        case "home": return qsTr("首页")
        case "dial": return unreadCallCount > 0 ? qsTr("通话 (%1)").arg(unreadCallCount) : qsTr("通话")
        case "message": return unreadCount > 0 ? qsTr("消息 (%1)").arg(unreadCount) : qsTr("消息")
        case "contact": return qsTr("联系人")
        case "meeting": return qsTr("会议")
        case "ptt": return qsTr("对讲")
        case "setting": return qsTr("设置")
        case "whiteboard": return qsTr("白板")
        case "mail": return qsTr("邮件")
        case "document": return qsTr("文档")
        case "attendance": return qsTr("考勤")
        }
        return name
    }

    // The tab of the edition's main page, else the first module.
    function firstTab() {
        var wanted = customizedVersion.getMainPageName() === "PttPage" ? "ptt" : "dial"
        if (tabNames.indexOf(wanted) >= 0)
            return wanted
        return tabNames.length > 1 ? tabNames[1] : tabNames[0]
    }

    // false for a name that is not a tab of this build.
    function openTab(name) {
        var index = tabNames.indexOf(String(name))
        if (index < 0) {
            console.log("MainView: no tab", name)
            return false
        }
        tabs.currentIndex = index
        return true
    }

    // The chat with an address on the message tab.
    // A notice of a message that the user clicked: its chat.
    Connections {
        target: view.phoneCall
        function onEnterAppByMessage(from, isGroupTalk) {
            view.openChatWith(String(from).split("@")[0], "", isGroupTalk === true)
        }
        // A call placed from another page (a contact, a friend, the directory) shows where it can
        // be followed and hung up.
        function onMakeVoiceCallSignal() {
            view.openTab("dial")
        }
    }

    function openChatWith(address, title, isRoom) {
        if (!openTab("message"))
            return false
        var loader = tabLoaders.itemAt(tabNames.indexOf("message"))
        if (!loader || !loader.item)
            return false
        if (isRoom === true) {
            var groupId = view.messaging.getGroupidByaddress(String(address))
            loader.item.openChat(groupId > 0 ? groupId : InstanceMessage.GROUPID_WAITING, address, true, title)
        } else {
            loader.item.openChatWith(address, title)
        }
        return true
    }

    // A meeting shared in a chat: the meeting tab's join form, filled in.
    function joinSharedMeeting(number, password) {
        if (!openTab("meeting"))
            return false
        var loader = tabLoaders.itemAt(tabNames.indexOf("meeting"))
        if (!loader || !loader.item)
            return false
        loader.item.openJoinForm(number, password)
        return true
    }

    function currentTab() {
        return tabNames[tabs.currentIndex]
    }

    header: ColumnLayout {
        spacing: 0
        StatusLine {
            Layout.fillWidth: true
            networkQuality: view.network
        }
        TitleTabBar {
            id: tabs
            objectName: "tabs"
            room: view.width
            Layout.fillWidth: true
            // As wide as the view, whatever its tabs would like: many tabs must not widen the page.
            Layout.preferredWidth: 0
            Repeater {
                model: view.tabNames
                TabButton {
                    objectName: "tab_" + modelData
                    width: tabs.titlesFit ? undefined : implicitWidth + tabs.spare / Math.max(1, tabs.count)
                    text: view.tabTitle(modelData)
                    Accessible.name: text
                    FocusFrame { keyboardOnly: true }
                }
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        Repeater {
            id: tabLoaders
            model: view.tabNames
            // Made when first shown, kept afterwards.
            Loader {
                objectName: modelData + "Tab"
                property bool shown: tabs.currentIndex === index
                onShownChanged: if (shown) active = true
                Component.onCompleted: if (shown) active = true
                active: false
                sourceComponent: {
                    switch (modelData) {
                    case "home": return homeComponent
                    case "dial": return dialComponent
                    case "message": return messageComponent
                    case "contact": return contactComponent
                    case "meeting": return meetingComponent
                    case "ptt": return pttComponent
                    case "setting": return settingComponent
                    case "whiteboard":
                    case "mail":
                    case "document":
                    case "attendance": return webToolComponent
                    }
                    return null
                }
                property string tabName: modelData
            }
        }
    }

    // Home: the web-page view's place.
    function startPage(name) {
        for (var i = 0; i < plugins.length; ++i)
            if (plugins[i].plugin_name === name)
                return String(plugins[i].module.start_page)
        return ""
    }

    function otherStartPages() {
        var pages = []
        for (var i = 0; i < plugins.length; ++i)
            if (plugins[i].plugin_name !== "ptt")
                pages.push(String(plugins[i].module.start_page))
        return pages
    }

    // Home: the plug-ins' start pages side by side, and the web-page view's place.
    Component {
        id: homeComponent
        Pane {
            objectName: "homePane"
            ColumnLayout {
                anchors.fill: parent
                Label {
                    textFormat: Text.PlainText
                    text: qsTr("欢迎，%1").arg(appState.authInfo ? appState.authInfo.username : "")
                }
                ListView {
                    objectName: "pluginPages"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    orientation: ListView.Horizontal
                    clip: true
                    model: view.otherStartPages()
                    delegate: Loader {
                        width: 300
                        height: ListView.view.height
                        Component.onCompleted: setSource(modelData, {"width": 300, "height": height, "leftRectWidth": 0})
                    }
                }
            }
        }
    }

    Component {
        id: dialComponent
        DialTab {
            callControl: view.phoneCall
            instanceMessage: view.messaging
        }
    }

    Component {
        id: messageComponent
        MessageTab {
            objectName: "messagePane"
            instanceMessage: view.messaging
            messageFormat: view.formatter
            labelledFiles: customizedVersion.isCustomizedVersionName("Grelvane")
            ownSecurityLevel: view.session ? view.session.securityLevel : -1
            // The open chat is being read while its tab shows in the active, unminimised window.
            windowActive: Window.active && Window.visibility !== Window.Minimized
                          && Window.visibility !== Window.Hidden && view.current === "message"
            onMeetingJoinRequested: view.joinSharedMeeting(number, password)
        }
    }

    Component {
        id: contactComponent
        ContactTab {
            groupListModel: view.groups
            instanceMessage: view.messaging
            callControl: view.phoneCall
            onChatRequested: view.openChatWith(address, title, isRoom)
        }
    }

    Component {
        id: meetingComponent
        MeetingTab {
            instanceMessage: view.messaging
            networkQuality: view.network
            messageFormat: view.formatter
            phoneCall: view.phoneCall
        }
    }

    // The push-to-talk plug-in's start page.
    Component {
        id: pttComponent
        Loader {
            objectName: "pttPage"
            Component.onCompleted: {
                var page = view.startPage("ptt")
                if (page !== "")
                    setSource(page, {"instanceMessage": view.messaging})
                else
                    console.log("MainView: the push-to-talk plug-in is not enabled")
            }
        }
    }

    Component {
        id: webToolComponent
        WebToolTab { locationService: view.location }
    }

    Component {
        id: settingComponent
        SettingTab {
            signIn: view.session
            operationLog: view.opLog
            versionUpdater: view.updater
            phoneCall: view.phoneCall
        }
    }

    Component.onCompleted: openTab(firstTab())
}
