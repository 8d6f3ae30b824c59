import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.korvane.softphone 1.0

// The page's status in words: sign-in, SIP registration with its last code, the IM link and the
// network rating. Colour only repeats what the words say.
Pane {
    id: line

    property var networkQuality: null
    // The IM link's state and reason, read from its status object ("ImServer") every second: that
    // object lives on the IM adapter's thread, where the page may read it but not bind to it.
    property bool imKnown: false
    property int imState: 0
    property string imReason: ""

    function readIm() {
        var server = servers.mamedServers["ImServer"]
        imKnown = server !== undefined && server !== null
        imState = imKnown ? server.state : 0
        imReason = imKnown ? server.reason : ""
    }

    padding: 4

    // The link states of the status objects (not a QML type of their own).
    readonly property int stateTrying: 1
    readonly property int stateReady: 2
    readonly property int stateDisconnected: 4
    readonly property int stateError: 5

    function signInText() {
        switch (gConfig.loginStatu) {
        case SoftPhoneManager.LoginSuccessStatu: return qsTr("已登录")
        case SoftPhoneManager.NetworkMissStatu: return qsTr("登录失败：网络不通")
        case SoftPhoneManager.PasswordErrorStatu: return qsTr("登录失败：密码错误")
        case SoftPhoneManager.UserUnKown: return qsTr("登录失败：账号不存在")
        case SoftPhoneManager.OVER_TOTAL_USER: return qsTr("已退出：用户数已满")
        case SoftPhoneManager.FORCED_OFFLINE: return qsTr("已退出：被迫下线")
        case SoftPhoneManager.LoginOut: return qsTr("已退出登录")
        case SoftPhoneManager.RenterUnKown: return qsTr("登录失败：租户不存在")
        }
        return gConfig.noLogInPage ? qsTr("免登录") : qsTr("未登录")
    }

    function registrationText() {
        switch (appState.gloabeState) {
        case AppState.PH_REGISTERED: return qsTr("SIP已注册")
        case AppState.PH_REGISTERING: return qsTr("SIP注册中")
        }
        return appState.sipCode > 0 ? qsTr("SIP未注册（%1）").arg(appState.sipCode) : qsTr("SIP未注册")
    }

    function imText() {
        if (!imKnown)
            return qsTr("消息：未连接")
        var reason = imReason !== "" ? "（" + imReason + "）" : ""
        switch (imState) {
        case line.stateReady: return qsTr("消息：已连接")
        case line.stateTrying: return qsTr("消息：连接中") + reason
        case line.stateError: return qsTr("消息：出错") + reason
        case line.stateDisconnected: return qsTr("消息：已断开") + reason
        }
        return qsTr("消息：未连接") + reason
    }

    function networkText() {
        if (!networkQuality)
            return ""
        return qsTr("网络：%1").arg(networkQuality.connQualityText !== "" ? networkQuality.connQualityText
                                                                            : String(networkQuality.connQuality))
    }

    ServerManager { id: servers }

    Timer {
        interval: 1000
        running: true
        repeat: true
        triggeredOnStart: true
        onTriggered: line.readIm()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 16
        Label {
            objectName: "signInStatus"
            text: line.signInText()
            color: gConfig.loginStatu === SoftPhoneManager.LoginSuccessStatu ? "darkgreen" : "firebrick"
        }
        Label {
            objectName: "registrationStatus"
            text: line.registrationText()
            color: appState.gloabeState === AppState.PH_REGISTERED ? "darkgreen" : "firebrick"
        }
        Label {
            objectName: "imStatus"
            textFormat: Text.PlainText
            text: line.imText()
            color: line.imState === line.stateReady ? "darkgreen" : "firebrick"
        }
        Label {
            objectName: "networkStatus"
            text: line.networkText()
        }
        Item { Layout.fillWidth: true }
    }
}
