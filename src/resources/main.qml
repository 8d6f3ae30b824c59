import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.korvane.softphone 1.0
import com.korvane.headdeal 1.0
import com.korvane.HttpDownFile 1.0
import com.korvane.call 1.0
import com.korvane.UploadProject 1.0
import com.class.clipboard 1.0
import "contactpages.js" as Pages

Window {
    id: mainWindow
    objectName: "mainWindow"
    // Hide-window mode 1 keeps the program running without its window.
    visible: phoneSettings.hidewidow !== 1
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    title: gConfig.getAppName() !== "" ? gConfig.getAppName() : Qt.application.name

    // Every page reaches the messaging facade through this property.
    property var __InstanceMessage: null
    // Signed in, or a build without a sign-in page.
    readonly property bool signedIn: gConfig.noLogInPage || signIn.signedIn

    // A new message for the page to announce with its sound (not for an open chat in the active
    // window, nor with do-not-disturb set).
    signal messageSoundRequested(string address)

    InstanceMessage {
        id: instanceMessage
        objectName: "instanceMessage"
    }

    // After the facade, whose IM sign-ins it follows.
    LocationService {
        id: pageLocation
        objectName: "pageLocation"
    }

    PhoneCall {
        id: callControl
        objectName: "callControl"
        Component.onCompleted: {
            isSpeakerOn = true
            startMcastReciever()
        }
    }

    AuthInfo {
        id: authInfo
        objectName: "authInfo"
        domain: gConfig.Domain
    }

    MessageFormat {
        id: __msgfmt
        objectName: "__msgfmt"
    }

    HeadDeal {
        id: headDeal
        objectName: "headDeal"
    }

    HttpDownFile {
        id: httpDownFile
        objectName: "httpDownFile"
    }

    CallClass {
        id: callClass
        objectName: "callClass"
    }

    OperationLog {
        id: operationLog
        objectName: "operationLog"
    }

    DeviceManager {
        id: deviceManager
        objectName: "deviceManager"
    }

    NetworkQuality {
        id: networkQuality
        objectName: "networkQuality"
    }

    ClipBoard {
        id: clipBoard
        objectName: "clipBoard"
    }

    GroupListModel {
        id: groupListModel
        objectName: "groupListModel"
    }

    VersionUpdater {
        id: versionUpdater
        objectName: "versionUpdater"
    }

    // Never started: it only holds the page's attachment settings.
    UploadProject {
        id: uploadProject
        objectName: "uploadProject"
    }

    SignIn {
        id: signIn
        objectName: "signIn"
        authInfo: authInfo
        instanceMessage: instanceMessage
        headDownload: httpDownFile
        locationService: pageLocation
        networkQuality: networkQuality
        onRegisteredAfterSignIn: mainWindow.firstRegistration()
    }

    // The offer to send the log of a run that did not end properly.
    CrashReport {
        objectName: "crashReport"
    }

    // The page's side of the command API.
    SdkControl {
        id: sdkControl
        objectName: "sdkControl"
        locationService: pageLocation
        signIn: signIn
        callControl: callControl
        onOpenMeetingsPage: mainWindow.openTab("meeting")
    }

    // The first registration of a sign-in: the welcome notice of a first use, and the operation log.
    function firstRegistration() {
        if (Number(gConfig.value("", "notUsed", 0)) !== 1) {
            gConfig.setValue("", "notUsed", 1)
            instanceMessage.initNotice()
        }
        operationLog.addOperationLog(String(gConfig.phone), authInfo.userid,
                                     Qt.formatDateTime(new Date(), "yyyy-MM-dd hh:mm:ss"),
                                     OperationLog.OI_REGISTER, authInfo.domain)
    }

    // A new message from address: announced unless the conversation is silenced, the user asked
    // not to be disturbed, or its chat is open in the active window.
    function announceMessage(address) {
        if (gConfig.doNotDisturb || instanceMessage.getTopchatorStatusbynumber(1, address))
            return false
        if (mainWindow.active && appState.isMessageTaking(address))
            return false
        messageSoundRequested(address)
        return true
    }

    // The web view on the home pane shows the page.
    // The view may be made just now: the home address it would ask for later must not replace the page.
    function openWebPage(url) {
        mainWindow.openTab("home")
        homeWebView.active = true
        homeWebView.item.homeRequested = true
        homeWebView.item.url = url
    }

    function openTab(name) {
        return mainView.whenMade(function(view) { return view.openTab(name) })
    }

    // A local web caller's chat with a person: opened on the message tab, a new one when there is
    // none yet, titled by the name it gave, else the contact's name, else the number.
    function openChatOf(name, number) {
        var address = String(number).trim().split("@")[0]
        if (address === "" || !mainView.active) {
            console.log("main page: a chat asked for", address === "" ? "without a number" : "before signing in")
            mainWindow.openTab("message")
            return false
        }
        var title = String(name).trim()
        if (title === "")
            title = instanceMessage.getContactName(address)
        return mainView.whenMade(function(view) { return view.openChatWith(address, title, false) })
    }

    // A page name of the web callers ("meeting", "meeting.qml") as the tab it names.
    function tabOfPage(page) {
        var name = String(page).toLowerCase()
        name = name.substring(name.lastIndexOf("/") + 1)
        return name.replace(/\.qml$/, "")
    }

    function raiseWindow() {
        mainWindow.show()
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    Loader {
        id: signInForm
        objectName: "signInFormLoader"
        anchors.fill: parent
        active: !mainWindow.signedIn
        sourceComponent: SignInForm {
            objectName: "signInForm"
            session: signIn
        }
        onLoaded: item.focusFirst()
    }

    // Named by its address, not written inline: the signed-in view and everything its tabs use are
    // compiled at sign-in, not before the sign-in form can show. Compiled on the engine's loader
    // thread, then made at once from the compiled types: compiled by the loader itself, the main
    // thread (the window, every reply of the sign-in) waited seconds for it on a fresh home.
    property var compiledMainView: null
    Loader {
        id: mainView
        objectName: "mainViewLoader"
        anchors.fill: parent
        active: mainWindow.signedIn
        // What was asked of the view before it was made, run once it is.
        property var waiting: []
        function whenMade(work) {
            if (item)
                return work(item)
            if (!active)
                return false
            waiting.push(work)
            return true
        }
        function place() {
            if (!active) {
                waiting = []
                source = ""
                return
            }
            if (mainWindow.compiledMainView === null)
                mainWindow.compiledMainView = Qt.createComponent("qrc:/MainView.qml", Component.Asynchronous)
            // Placed again once compiled.
            if (mainWindow.compiledMainView.status === Component.Loading || item)
                return
            setSource("qrc:/MainView.qml", {
                          "objectName": "mainView",
                          "phoneCall": callControl,
                          "messaging": instanceMessage,
                          "session": signIn,
                          "formatter": __msgfmt,
                          "groups": groupListModel,
                          "opLog": operationLog,
                          "updater": versionUpdater,
                          "location": pageLocation,
                          "plugins": mainWindow.pluginRecords,
                          "network": networkQuality
                      })
        }
        onActiveChanged: place()
        Component.onCompleted: place()
        onLoaded: {
            item.plugins = Qt.binding(function() { return mainWindow.pluginRecords })
            var work = waiting
            waiting = []
            for (var i = 0; i < work.length; ++i)
                work[i](item)
        }
        Connections {
            target: mainWindow.compiledMainView
            function onStatusChanged() { mainView.place() }
        }
    }

    BusyIndicator {
        objectName: "mainViewMaking"
        anchors.centerIn: parent
        running: mainView.active && mainView.item === null
        visible: running
    }

    // The ring view: the edition's own calling page when it names one, else the built-in prompt.
    Loader {
        id: callingPage
        objectName: "callingPage"
        anchors.fill: parent
        active: false
    }

    // The built-in ring view, made with the first call that rings here.
    Loader {
        id: ringView
        objectName: "ringViewLoader"
        anchors.fill: parent
        active: false
        source: "RingDialog.qml"
        onLoaded: item.callControl = callControl
        function close() {
            if (item)
                item.close()
        }
    }

    Connections {
        target: callControl
        function onCallingIsComing(callerAddr, hasVideo) {
            var page = customizedVersion.getCallingPageUrl()
            if (page !== "") {
                callingPage.source = page
                callingPage.active = true
                return
            }
            var ringing = callControl.activeCallList.callInfoByAddr(callerAddr)
            ringView.active = true
            var view = ringView.item
            // A caller the contacts, friends or directory know by name, as its call's row names it.
            view.caller = Pages.nameAndNumber(instanceMessage, callerAddr, [])
            view.callID = ringing ? ringing.callID : -1
            view.accID = ringing ? ringing.accID : 0
            view.hasVideo = hasVideo
            view.open()
            mainWindow.openTab("dial")
        }
        function onCallStateChanged() {
            if (callControl.callState === PhoneCall.CALL_INV_STATE_NULL
                    || callControl.callState === PhoneCall.CALL_INV_STATE_DISCONNECTED
                    || callControl.callState === PhoneCall.CALL_INV_STATE_CONFIRMED) {
                ringView.close()
                callingPage.active = false
            }
        }
    }

    Connections {
        target: instanceMessage
        function onDockClickHandler() { mainWindow.raiseWindow() }
        function onNewImMessageRecieved(addr, msgBody, to) { mainWindow.announceMessage(addr) }
        function onWebOpenPageSignal(page) { mainWindow.openTab(mainWindow.tabOfPage(page)) }
        function onWebOpenMeetingPageSignal() { mainWindow.openTab("meeting") }
        function onWebOpenChartSignal(name, number) { mainWindow.openChatOf(name, number) }
        function onWebOpenUrlSignal(url) { mainWindow.openWebPage(url) }
        function onWebOpenRepositorySignal() {
            var url = customizedVersion.knowledgeBaseUrl()
            if (url === "")
                console.log("main page: no knowledge base is set up (KNOWLEDGE_BASE_URL of installConfig.ini)")
            else
                mainWindow.openWebPage(url)
        }
    }

    // The enabled plug-ins for the desktop, whose start pages the main view shows.
    property var pluginRecords: []
    PluginLoader {
        filter: "PC"
        delayLoad: true
        onPlugLoaded: mainWindow.pluginRecords = mainWindow.pluginRecords.concat([plugin])
    }

    // The web-server module's requests.
    WebCommondControl {
        anchors.fill: parent
        signIn: signIn
        callControl: callControl
    }

    Component.onCompleted: {
        __InstanceMessage = instanceMessage
        // Without a sign-in page the stored account signs in by itself.
        if (gConfig.noLogInPage)
            signIn.relogin()
    }

    // The home web page, whose pages reach the bridge's plug-ins; a page's QR-code request swaps it
    // for the scanner page in "QRCode_loader" until the scan ends. It fills the home pane of the
    // signed-in view, below its status line and tabs.
    Item {
        anchors.fill: parent
        anchors.topMargin: mainView.item ? mainView.item.header.height : 0
        visible: mainView.item !== null && mainView.item.current === "home"
        onVisibleChanged: if (visible) homeWebView.active = true

        // The web engine and its helper processes start with the first web view: this one is made
        // when the home pane first shows (or a page is opened in it), and kept from then on.
        Loader {
            id: homeWebView
            objectName: "homeWebViewLoader"
            anchors.fill: parent
            active: false
            source: "qrc:/KvrWebView/HomeWebView.qml"
            onLoaded: item.objectName = "webView"
        }

        Loader {
            objectName: "QRCode_loader"
            anchors.fill: parent
        }
    }
}
