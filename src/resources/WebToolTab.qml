import QtQuick 2.15
import QtQuick.Controls 2.15
import QtWebEngine 1.10
import "qrc:/KvrWebView/"
import "qrc:/KvrWebView/HttpWords.js" as HttpWords

// One of the installation's web tools in its own tab: the whiteboard and the mail page at the
// configuration's addresses, the document and attendance pages at installConfig.ini's, and the
// application server's notice centre, which the message tab shows for the notice conversation.
// The bridge's origin gate decides what a page may reach; a page that does not load says so with
// its address. Opening attendance starts the location service.
Item {
    id: tab

    // "whiteboard", "mail", "document", "attendance" or "notices": the name its loader gives.
    property string tool: parent && parent.tabName !== undefined ? parent.tabName : ""
    property var locationService: null
    property string failure: ""

    readonly property string address: {
        switch (tool) {
        case "whiteboard": return String(gConfig.whiteBoardAddress)
        case "mail": return String(gConfig.sendMailAddress)
        case "document": return customizedVersion.documentUrl()
        case "attendance": return customizedVersion.attendanceUrl()
        case "notices": return String(gConfig.Address) + "doc/toNoticeCenter.do"
        }
        return ""
    }

    // What the user can change when the page does not load: only the notice centre's address
    // follows a setting, the server profile; the other addresses are the installation's own.
    function advice() {
        return tool === "notices" ? qsTr("请检查网络和“设置”中的“服务器配置”。") : ""
    }

    // In words: the engine names a failure by its own code ("net::ERR_CONNECTION_REFUSED") and an
    // error page the server sent (404, 503 ...) by its status alone.
    function reason(request) {
        return HttpWords.loadFailure(request.errorDomain === WebEngineView.HttpErrorDomain, request.errorCode)
    }

    KvrWebView {
        id: view
        objectName: "webTool_" + tab.tool
        anchors.fill: parent
        url: tab.address
        visible: tab.failure === ""
        onLoadingChanged: {
            if (loadRequest.status === WebEngineView.LoadFailedStatus)
                tab.failure = (qsTr("无法打开 %1：%2。").arg(tab.address).arg(tab.reason(loadRequest)) + " "
                               + tab.advice()).trim()
            else if (loadRequest.status === WebEngineView.LoadSucceededStatus)
                tab.failure = ""
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        visible: tab.failure !== ""
        Label {
            objectName: "webToolFailure_" + tab.tool
            width: tab.width - 40
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: tab.failure
        }
        Button {
            text: qsTr("重试")
            onClicked: {
                tab.failure = ""
                view.reload()
            }
        }
    }

    property bool locating: false

    function startLocating() {
        if (tool !== "attendance" || !locationService || locating)
            return
        locating = true
        locationService.start()
    }

    onToolChanged: startLocating()
    onLocationServiceChanged: startLocating()
    Component.onCompleted: startLocating()
}
