import QtQuick 2.15
import QtWebEngine 1.10
import "qrc:/js/cordova_wrapper.js" as Bridge

// A web view whose pages reach the bridge's plug-ins ("cordova"). Only pages the bridge allows
// get the loader and have their titles read; any other page is shown as it is.
WebEngineView {
    id: kvrWebView

    // The page's own title, without the bridge's messages.
    property string pageTitle: ""
    property bool refusalLogged: false

    readonly property string readyTitle: "INIT.Cordova.Qt.OK"
    readonly property string messagePrefix: "kvrd://"

    function restoreTitle() {
        runJavaScript("document.title=" + cordova.scriptLiteral(pageTitle) + ";")
    }

    function refuse(what) {
        if (!refusalLogged) {
            refusalLogged = true
            console.warn("KvrWebView: page of an origin the bridge does not serve, " + what + " ignored: "
                         + url.toString().split("?")[0])
        }
    }

    onUrlChanged: refusalLogged = false

    onLoadingChanged: {
        if (loadRequest.status !== WebEngineView.LoadSucceededStatus)
            return
        if (!cordova.isAllowedPage(loadRequest.url)) {
            refuse("loader")
            return
        }
        runJavaScript("document.body.style.setProperty('user-select', 'none');")
        runJavaScript("document.body.style.setProperty('-ms-user-select', 'none');")
        runJavaScript("document.body.style.setProperty('-webkit-user-select', 'none');")
        runJavaScript(cordova.initJavaScript)
    }

    onTitleChanged: {
        var bridgeTitle = title === readyTitle || title.indexOf(messagePrefix) === 0
        if (!bridgeTitle) {
            pageTitle = title
            return
        }
        if (!cordova.isAllowedPage(url)) {
            refuse("title")
            return
        }
        if (title === readyTitle) {
            runJavaScript("DeviceEventRegister();")
            cordova.setCallingView(kvrWebView)
            cordova.loadFinished(true)
            cordova.setCallingView(null)
        } else {
            var message
            try {
                message = decodeURIComponent(title.substring(messagePrefix.length))
            } catch (e) {
                message = ""
            }
            Bridge.messageHandler(kvrWebView, message)
        }
        restoreTitle()
    }

    Connections {
        target: cordova
        function onPluginWantsToBeAdded(pluginName, pluginObject, pluginShortName) {
            Bridge.addPlugin(pluginName, pluginObject)
        }
        function onJavaScriptExecNeeded(js, view) {
            if (view !== null && view !== kvrWebView)
                return
            if (!cordova.isAllowedPage(kvrWebView.url))
                return
            kvrWebView.runJavaScript(js)
            // An answer brings its page forward; events for every page leave the focus alone.
            if (view === kvrWebView)
                kvrWebView.forceActiveFocus()
        }
    }
}
