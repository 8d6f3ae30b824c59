import QtQuick 2.15
import QtQuick.Controls 2.15
import QtWebEngine 1.10
import "HttpWords.js" as HttpWords

// The main page's home view: it loads the home address once the local web server runs (the page's
// loader fetches the bridge scripts there), at the latest 5 s after it is made, and only once.
KvrWebView {
    id: homeWebView

    property bool homeRequested: false
    // Why the page did not load, in words; empty while it loads or has loaded. Said in place of the
    // engine's own error page.
    property string failure: ""
    readonly property bool serverStarted: typeof webCommond !== "undefined" && webCommond !== null
                                          && webCommond.started === true

    function loadHome() {
        if (homeRequested)
            return
        homeRequested = true
        homeTimer.stop()
        var home = cordova.homeAddress()
        console.log("home web page:", home)
        if (home !== "")
            url = home
    }

    onLoadingChanged: {
        if (loadRequest.status === WebEngineView.LoadFailedStatus)
            failure = qsTr("无法打开主页 %1：%2。").arg(loadRequest.url.toString().split("?")[0])
                          .arg(HttpWords.loadFailure(loadRequest.errorDomain === WebEngineView.HttpErrorDomain,
                                                     loadRequest.errorCode))
        else if (loadRequest.status === WebEngineView.LoadSucceededStatus)
            failure = ""
    }

    onServerStartedChanged: if (serverStarted) loadHome()
    Component.onCompleted: if (serverStarted) loadHome()

    Timer {
        id: homeTimer
        interval: 5000
        running: true
        onTriggered: homeWebView.loadHome()
    }

    Rectangle {
        anchors.fill: parent
        visible: homeWebView.failure !== ""
        color: "white"
        Column {
            anchors.centerIn: parent
            spacing: 8
            Label {
                objectName: "homeFailure"
                width: homeWebView.width - 40
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: homeWebView.failure
            }
            Button {
                text: qsTr("重试")
                onClicked: {
                    homeWebView.failure = ""
                    homeWebView.reload()
                }
            }
        }
    }
}
