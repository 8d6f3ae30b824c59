import QtQuick 2.15

// The main page's home view: it loads the home address once the local web server runs (the page's
// loader fetches the bridge scripts there), at the latest 5 s after it is made, and only once.
KvrWebView {
    id: homeWebView

    property bool homeRequested: false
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

    onServerStartedChanged: if (serverStarted) loadHome()
    Component.onCompleted: if (serverStarted) loadHome()

    Timer {
        id: homeTimer
        interval: 5000
        running: true
        onTriggered: homeWebView.loadHome()
    }
}
