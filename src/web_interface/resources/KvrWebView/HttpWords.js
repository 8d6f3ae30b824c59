.pragma library

// An HTTP answer that is not the one asked for, in words: what the status means, the status
// itself beside it for whoever reads it out to an administrator.

function statusWords(status) {
    var code = Number(status)
    switch (code) {
    case 400: return qsTr("请求有误")
    case 401: return qsTr("需要登录")
    case 403: return qsTr("没有权限")
    case 404: return qsTr("地址不存在")
    case 408: return qsTr("请求超时")
    case 429: return qsTr("请求过于频繁")
    case 500: return qsTr("服务器内部错误")
    case 501: return qsTr("服务器不支持该请求")
    case 502: return qsTr("网关错误")
    case 503: return qsTr("服务暂时不可用")
    case 504: return qsTr("网关超时")
    }
    if (code >= 500)
        return qsTr("服务器出错")
    if (code >= 400)
        return qsTr("请求被拒绝")
    return qsTr("意外的应答")
}

// "Service unavailable (HTTP 503)".
function status(code) {
    return qsTr("%1（HTTP %2）").arg(statusWords(code)).arg(Number(code))
}

// Why a web page did not load: an HTTP status (a positive code) or the web engine's network
// error (its negative code, "net::ERR_..." in the engine's own words). The engine's error domain
// is not told by the code's sign alone, so the sign decides.
function loadFailure(isHttp, code) {
    if (Number(code) > 0)
        return status(code)
    switch (Number(code)) {
    case -311:
    case -312: return qsTr("不允许访问该端口")
    case -102: return qsTr("服务器拒绝连接")
    case -105:
    case -137: return qsTr("找不到服务器")
    case -106: return qsTr("没有网络连接")
    case -7:
    case -118: return qsTr("连接超时")
    case -100:
    case -101:
    case -324: return qsTr("连接被中断")
    case -109: return qsTr("无法到达服务器")
    }
    if (Number(code) <= -200 && Number(code) > -300)
        return qsTr("服务器的证书不可信")
    return qsTr("网页无法加载（错误 %1）").arg(Number(code))
}
