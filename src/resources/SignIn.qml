import QtQuick 2.15
import com.korvane.softphone 1.0
import com.korvane.http 1.0

// The main page's sign-in: the application server's sign-in form and the look-up of the SIP
// account bound to the number, or, for a direct-SIP profile, the SIP registration alone; then the
// session objects are filled and started. Sign-out stops the servers and closes the user's
// database once they have stopped. Every outcome ends in gConfig.loginStatu and, for a failure,
// gConfig.lastError, which the page shows.
Item {
    id: signIn

    // The page's objects this item fills and starts.
    property AuthInfo authInfo: null
    property var instanceMessage: null
    property var headDownload: null
    property var locationService: null
    property var networkQuality: null
    // The user's own security level from the sign-in data ("m_security_level"); -1 when the
    // server gave none or the session is a direct SIP one.
    property int securityLevel: -1

    // The sign-in under way: {phone, pwd, domain, renterId, renterName, direct, user}; null when
    // none is.
    property var pending: null
    // The session of the last sign-in went to the SIP server alone.
    property bool directSession: false
    readonly property bool busy: pending !== null
    readonly property bool signedIn: gConfig.loginStatu === SoftPhoneManager.LoginSuccessStatu
    // Set by a sign-out until every server has stopped, when the user's database is closed.
    property bool closingDatabase: false
    // The missing server a scanned profile named, for the page to show; empty when none.
    property string scanProblem: ""

    // The user's first registration after each sign-in, once.
    signal registeredAfterSignIn()
    // A sign-in of phone was refused or could not be made: the form shows that account beside the
    // reason, whoever asked for the sign-in (a local web page may have named another account).
    signal failed(string phone)


    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    // The server's answer as an object; null for anything else (logged without the body).
    function replyObject(body, what) {
        try {
            var parsed = JSON.parse(body)
            if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed))
                return parsed
        } catch (e) {
        }
        console.warn("signIn: the", what, "answer is not a JSON object;", body.length, "characters")
        return null
    }

    // The sign-in form: by password, with the tenant after the password when one was picked; by
    // verification code, the number, the code and the tenant.
    function loginForm(done) {
        if (done.byCode)
            return {"values": [done.phone, done.code, done.renterId], "names": ["phone", "identifyingcode", "renterId"]}
        var values = [done.phone, done.pwd]
        var names = ["phone", "pwd"]
        if (done.renterId !== "") {
            values.push(done.renterId)
            names.push("renterId")
        }
        return {"values": values.concat([Qt.application.name, gConfig.getMacAddr(), "0"]),
                "names": names.concat(["m_app_id", "mac", "call_type"])}
    }

    function sendLogin() {
        var form = loginForm(pending)
        // Named by a failure: the user sees which server the profile sent the sign-in to.
        pending.tried = gUrl.getLoginAddress()
        loginRequest.httpRequestFun(pending.tried, form.values.join(","), form.names.join(","))
    }

    function login(phone, pwd, isSip, domain, renterId, renterName) {
        phone = text(phone).trim()
        pwd = text(pwd)
        if (phone === "" || pwd === "") {
            refuse(SoftPhoneManager.UnkownStatu, qsTr("请输入账号和密码。"))
            return false
        }
        return start({
            "phone": phone, "pwd": pwd, "code": "", "byCode": false, "domain": text(domain),
            "renterId": text(renterId), "renterName": text(renterName),
            "direct": isSip === true || gConfig.directSIP() === 1, "user": {}
        })
    }

    // By a verification code the server sent to the number; no password is stored, so a later
    // relogin shows the form.
    function loginByCode(phone, code, renterId, renterName) {
        phone = text(phone).trim()
        code = text(code).trim()
        if (phone === "" || code === "") {
            refuse(SoftPhoneManager.UnkownStatu, qsTr("请输入账号和验证码。"))
            return false
        }
        return start({
            "phone": phone, "pwd": "", "code": code, "byCode": true, "domain": "", "renterId": text(renterId),
            "renterName": text(renterName), "direct": false, "user": {}
        })
    }

    function start(done) {
        // The form's lists are separated by commas: such a value cannot be sent whole.
        if (loginForm(done).values.join("").indexOf(",") >= 0) {
            refuse(SoftPhoneManager.UnkownStatu, done.byCode ? qsTr("账号和验证码不能包含逗号（,），请修改后重试。")
                                                             : qsTr("账号和密码不能包含逗号（,），请修改后重试。"))
            return false
        }
        console.log("signIn: sign-in of", done.phone)
        heartBeat.stop()
        appState.unRegisterAll()
        gConfig.lastError = ""
        pending = done
        directSession = pending.direct
        securityLevel = -1
        if (pending.direct) {
            signInDirect()
            return true
        }
        sendLogin()
        return true
    }

    // With the stored account.
    function relogin() {
        var phone = text(gConfig.value("", "phone", ""))
        var pwd = text(gConfig.value("", "pwd", ""))
        if (phone === "" || pwd === "") {
            console.log("signIn: no stored account to sign in again with")
            return false
        }
        return login(phone, pwd, gConfig.directSIP() === 1, "", gConfig.value("", "renterId", ""),
                     gConfig.value("", "renterName", ""))
    }

    function logout() {
        signOut(SoftPhoneManager.LoginOut, "")
    }

    // A refusal before anything was sent.
    function refuse(status, reason) {
        console.log("signIn: not sent:", reason)
        gConfig.lastError = reason
        gConfig.loginStatu = status
    }

    function fail(status, reason) {
        console.log("signIn: sign-in failed with status", status)
        var phone = pending ? pending.phone : ""
        pending = null
        gConfig.lastError = reason
        gConfig.loginStatu = status
        appState.unRegisterAll()
        failed(phone)
    }

    function loginAnswered(code, body) {
        if (!pending || pending.direct)
            return
        if (code === 0) {
            fail(SoftPhoneManager.NetworkMissStatu, qsTr("应用服务器（%1）没有应答，请检查网络和服务器地址。").arg(pending.tried))
            return
        }
        if (code !== 200) {
            fail(SoftPhoneManager.UnkownStatu,
                 qsTr("应用服务器（%1）拒绝了登录请求（HTTP %2），请检查服务器地址。").arg(pending.tried).arg(code))
            return
        }
        var reply = replyObject(body, "sign-in")
        if (!reply) {
            fail(SoftPhoneManager.UnkownStatu, qsTr("应用服务器（%1）的应答无法识别，请检查服务器地址。").arg(pending.tried))
            return
        }
        if (reply.success !== true) {
            refused(reply)
            return
        }
        pending.user = reply.user !== null && typeof reply.user === "object" ? reply.user : {}
        pending.tried = gUrl.getBindPhoneAddress()
        if (pending.renterId !== "")
            bindingRequest.httpRequestFun(pending.tried, [pending.phone, pending.renterId].join(","), "phone,renterId")
        else
            bindingRequest.httpRequestFun(pending.tried, pending.phone, "phone")
    }

    function refused(reply) {
        var reason = text(reply.errorStr)
        if (reason === "LOGIN_PASSWRD_ERROR")
            fail(SoftPhoneManager.PasswordErrorStatu, qsTr("账号或密码错误，请检查后重试。"))
        else if (reason === "IDENTIFYING_CODE_ERROR")
            fail(SoftPhoneManager.UnkownStatu, qsTr("验证码错误或已过期，请重新获取验证码。"))
        else if (reason === "sip not exists")
            fail(SoftPhoneManager.UserUnKown, qsTr("该账号没有绑定的SIP账号，请联系管理员。"))
        else
            fail(SoftPhoneManager.UnkownStatu,
                 qsTr("应用服务器（%1）拒绝了登录，原因代码：%2").arg(pending ? pending.tried : "")
                     .arg(reason !== "" ? reason : text(reply.error)))
    }

    function bindingAnswered(code, body) {
        if (!pending || pending.direct)
            return
        if (code === 0) {
            fail(SoftPhoneManager.NetworkMissStatu, qsTr("查询SIP账号时应用服务器（%1）没有应答，请检查网络。").arg(pending.tried))
            return
        }
        if (code !== 200) {
            fail(SoftPhoneManager.UnkownStatu, qsTr("查询SIP账号时应用服务器（%1）拒绝了请求（HTTP %2），请检查账号的SIP绑定。").arg(pending.tried).arg(code))
            return
        }
        var reply = replyObject(body, "binding")
        if (!reply) {
            fail(SoftPhoneManager.UnkownStatu, qsTr("SIP账号查询的应答（%1）无法识别，请检查服务器地址。").arg(pending.tried))
            return
        }
        if (reply.success !== true) {
            refused(reply)
            return
        }
        var user = pending.user
        var level = parseInt(text(user.m_security_level), 10)
        securityLevel = isNaN(level) ? -1 : level
        var name = text(user.m_nick_name) !== "" ? text(user.m_nick_name) : text(user.name)
        succeed(text(reply.spId), text(reply.spPwd), text(reply.m_domain), name, text(user.m_head_image))
    }

    function storeAccount(done) {
        gConfig.setValue("", "phone", done.phone)
        // Empty after a sign-in by code: nothing to sign in again with.
        gConfig.setValue("", "pwd", done.pwd)
        // The tenant of this sign-in, none included: later requests name it.
        gConfig.setValue("", "renterId", done.renterId)
        gConfig.setValue("", "renterName", done.renterName)
        gConfig.phone = done.phone
    }

    function fillAuthInfo(userid, passwd, domain, name, cellphone) {
        authInfo.userid = userid
        authInfo.passwd = passwd
        authInfo.domain = domain !== "" ? domain : gConfig.Domain
        authInfo.username = name !== "" ? name : userid
        authInfo.cellphone = cellphone
    }

    function succeed(sipId, sipPwd, domain, name, headImage) {
        var done = pending
        pending = null
        storeAccount(done)
        gConfig.loginStatu = SoftPhoneManager.LoginSuccessStatu
        startSession(done, sipId, sipPwd, domain, name)
        if (headDownload)
            headDownload.httpDownload(headImage)
        // Kept for the server's forced sign-out; the page does not start it. A code is good once.
        if (!done.byCode) {
            var form = loginForm(done)
            heartBeat.set(gUrl.getLoginAddress(), form.values.join(","), form.names.join(","))
        }
        if (typeof PttService !== "undefined")
            PttService.setPttAccount(gUrl.getConferenceLogin(), done.phone, done.pwd, false, 2)
        if (locationService)
            locationService.asyncStart()
        appState.authed = true
    }

    function startSession(done, sipId, sipPwd, domain, name) {
        registeredOnce = false
        if (instanceMessage)
            instanceMessage.initThis()
        fillAuthInfo(sipId, sipPwd, domain, name, done.phone)
        appState.authInfo = authInfo
        if (networkQuality)
            networkQuality.start()
    }

    // Direct SIP: no application server; the registration's outcome decides.
    function signInDirect() {
        storeAccount(pending)
        startSession(pending, pending.phone, pending.pwd, pending.domain, "")
    }

    // attempt: the sign-in under way when the result came. A result from before it (the previous
    // account's unregistration, still on its way) and a successful unregistration (200) say
    // nothing about this sign-in.
    function directResult(registered, attempt) {
        if (!pending || !pending.direct || attempt !== pending)
            return
        if (!registered && appState.sipCode === 200)
            return
        if (registered) {
            pending = null
            gConfig.loginStatu = SoftPhoneManager.LoginSuccessStatu
            if (locationService)
                locationService.asyncStart()
            return
        }
        var code = appState.sipCode
        if (code === 401 || code === 403)
            fail(SoftPhoneManager.PasswordErrorStatu, qsTr("SIP注册被拒绝（%1），请检查账号和密码。").arg(code))
        else
            fail(SoftPhoneManager.NetworkMissStatu, qsTr("SIP注册失败（%1），请检查网络和SIP服务器。").arg(code))
    }

    // status: 7 for a sign-out, 4 or 5 when the server ended the session.
    function signOut(status, reason) {
        console.log("signIn: sign-out with status", status)
        pending = null
        heartBeat.stop()
        if (!directSession && text(gConfig.phone) !== "")
            logoutRequest.httpRequestFun(gUrl.getLoginOutAddress(), text(gConfig.phone), "phone")
        appState.unRegisterAll()
        appState.authed = false
        closingDatabase = true
        closeDatabaseWhenStopped()
        gConfig.lastError = reason
        gConfig.loginStatu = status
    }

    function closeDatabaseWhenStopped() {
        if (!closingDatabase || !servers.allServerStoped)
            return
        closingDatabase = false
        appState.stopDatabase()
        console.log("signIn: the user's database is closed")
    }

    function addScannedProfile(value) {
        scanProblem = ""
        return phoneSettings.addScancodeProfile(text(value))
    }

    function serverName(key) {
        switch (key) {
        case "b": return qsTr("应用服务器")
        case "d": return qsTr("IM服务器")
        case "e": return qsTr("推送服务器")
        case "f": return qsTr("SIP服务器")
        case "l": return qsTr("会议服务器")
        }
        return key
    }

    property bool registeredOnce: false

    HttpHandle {
        id: loginRequest
        onCodeSignal: signIn.loginAnswered(code, returValue)
    }

    HttpHandle {
        id: bindingRequest
        onCodeSignal: signIn.bindingAnswered(code, returValue)
    }

    HttpHandle {
        id: logoutRequest
        onCodeSignal: console.log("signIn: the sign-out was answered with", code)
    }

    LoginHeartBeat {
        id: heartBeat
        objectName: "loginHeartBeat"
        onErrorSignal: {
            if (code === LoginHeartBeat.EC_OVER_TOTAL_USER)
                signIn.signOut(SoftPhoneManager.OVER_TOTAL_USER, qsTr("同时登录的用户已满，已退出登录。"))
            else if (code === LoginHeartBeat.EC_FORCED_OFFLINE)
                signIn.signOut(SoftPhoneManager.FORCED_OFFLINE, qsTr("账号在其他地方登录，已被迫下线。"))
        }
    }

    ServerManager {
        id: servers
        onAllServerStopedChanged: signIn.closeDatabaseWhenStopped()
    }

    Connections {
        target: gConfig
        // A profile chosen before signing in needs no sign-out: the next sign-in uses it.
        function onLoginOutSignal() {
            if (signIn.signedIn || signIn.busy)
                signIn.signOut(SoftPhoneManager.LoginOut, qsTr("已退出登录。"))
        }
    }

    Connections {
        target: appState
        // The result comes before the session stores its SIP code: read it once that is done.
        function onRegisterResult(value) { Qt.callLater(signIn.directResult, value, signIn.pending) }
        function onGloabeStateChanged() {
            var registered = appState.gloabeState === AppState.PH_REGISTERED
            if (signIn.directSession)
                appState.authed = registered
            if (registered && !signIn.registeredOnce && signIn.signedIn) {
                signIn.registeredOnce = true
                signIn.registeredAfterSignIn()
            }
        }
    }

    Connections {
        target: phoneSettings
        function onRemindersigna(value) {
            signIn.scanProblem = qsTr("扫描的配置中%1的地址无效，请重新扫描。").arg(signIn.serverName(value))
            gConfig.lastError = signIn.scanProblem
        }
    }
}
