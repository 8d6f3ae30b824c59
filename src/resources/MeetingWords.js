.pragma library

// The meeting pages' states in words: member states, roles, join results and request states, as
// numbers so that the pages need not import the meeting types.

function memberState(state) {
    switch (Number(state)) {
    case 1: return qsTr("正在呼叫")
    case 2: return qsTr("来电中")
    case 3: return qsTr("正在振铃")
    case 4: return qsTr("正在接通")
    case 5: return qsTr("会议中")
    case 6: return qsTr("已挂断")
    case 7: return qsTr("已离开")
    case 100: return qsTr("在其他会议中")
    }
    return qsTr("未入会")
}

function role(role) {
    switch (Number(role)) {
    case 1: return qsTr("主持人")
    case 2: return qsTr("管理员")
    case 3: return qsTr("成员")
    case 4: return qsTr("访客")
    }
    return qsTr("未知角色")
}

// A refused join says whether the number or the password was wrong.
function joinResult(result) {
    switch (Number(result)) {
    case 0: return qsTr("该会议需要密码，请输入密码")
    case 1: return qsTr("已加入会议")
    case 2: return qsTr("会议号错误：没有这个会议")
    case 4: return qsTr("会议密码错误")
    }
    return qsTr("网络错误，加入会议失败")
}

function requestStatus(status) {
    switch (Number(status)) {
    case 0: return qsTr("申请发言，等待回复")
    case 1: return qsTr("发言申请已同意")
    case 2: return qsTr("发言申请已拒绝")
    case 3: return qsTr("发言申请已忽略")
    }
    return ""
}

function zone(zone) {
    switch (Number(zone)) {
    case 1: return qsTr("公开")
    case 2: return qsTr("成员可见")
    case 3: return qsTr("私密")
    case 4: return qsTr("隐藏")
    }
    return qsTr("未设置")
}

function running(isRunning) {
    return isRunning ? qsTr("进行中") : qsTr("未开始")
}

// The details a user copies to pass a meeting on.
function copyText(name, number, pin, time) {
    var lines = [qsTr("会议名称：%1").arg(name), qsTr("会议号：%1").arg(number)]
    if (pin !== "")
        lines.push(qsTr("会议密码：%1").arg(pin))
    if (time !== "")
        lines.push(qsTr("会议时间：%1").arg(time))
    return lines.join("\n")
}

// A subtitle's "text": UTF-8 in Base64 with the URL-safe alphabet, "=" padding optional. null when
// it is not such a text.
function decodeBase64Url(text) {
    if (typeof text !== "string")
        return null
    var body = text.replace(/=+$/, "")
    if (!/^[A-Za-z0-9_-]*$/.test(body) || body.length % 4 === 1 || text.length - body.length > 2)
        return null
    var alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    var bytes = []
    var buffer = 0
    var bits = 0
    for (var i = 0; i < body.length; ++i) {
        buffer = (buffer << 6) | alphabet.indexOf(body.charAt(i))
        bits += 6
        if (bits >= 8) {
            bits -= 8
            bytes.push((buffer >> bits) & 0xff)
            buffer &= (1 << bits) - 1
        }
    }
    return utf8(bytes)
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
function utf8(bytes) {
    var out = ""
    for (var i = 0; i < bytes.length;) {
        var b = bytes[i]
        var need = 0
        var code = 0
        var min = 0
        if (b < 0x80) {
            code = b
        } else if (b >= 0xc2 && b <= 0xdf) {
            need = 1; code = b & 0x1f; min = 0x80
        } else if (b >= 0xe0 && b <= 0xef) {
            need = 2; code = b & 0x0f; min = 0x800
        } else if (b >= 0xf0 && b <= 0xf4) {
            need = 3; code = b & 0x07; min = 0x10000
        } else {
            return null
        }
        if (i + need >= bytes.length && need > 0)
            return null
        for (var k = 1; k <= need; ++k) {
            var c = bytes[i + k]
            if ((c & 0xc0) !== 0x80)
                return null
            code = (code << 6) | (c & 0x3f)
        }
        if (need > 0 && (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)))
            return null
        out += String.fromCodePoint ? String.fromCodePoint(code)
                                    : (code > 0xffff ? String.fromCharCode(0xd800 + ((code - 0x10000) >> 10),
                                                                           0xdc00 + ((code - 0x10000) & 0x3ff))
                                                     : String.fromCharCode(code))
        i += need + 1
    }
    return out
}

// The IM room of a meeting's own chat: the "message_id" its extra data names; "" when none.
function chatRoomOf(extraData) {
    var extra
    try {
        extra = JSON.parse(String(extraData))
    } catch (e) {
        return ""
    }
    var room = extra !== null && typeof extra === "object" ? extra.message_id : undefined
    return typeof room === "string" ? room : ""
}

// The user's own call into the meeting, by the call controller's state.
function meetingCallState(state) {
    switch (Number(state)) {
    case 1:
    case 2:
    case 3:
    case 4: return qsTr("正在接入会议通话")
    case 5: return qsTr("已接入会议通话")
    }
    return qsTr("会议通话已结束")
}

// A member as "name（number）" where a name is known (the server's, unless it is the number
// again, else a contact's or friend's), else the number alone.
function member(instanceMessage, name, number) {
    name = name === undefined || name === null ? "" : String(name)
    number = number === undefined || number === null ? "" : String(number)
    if ((name === "" || name === number) && instanceMessage && number !== "") {
        var looked = [instanceMessage.getFriendName(number), instanceMessage.getContactName(number),
                      instanceMessage.getName(number)]
        name = ""
        for (var i = 0; i < looked.length && name === ""; ++i)
            if (looked[i] !== undefined && looked[i] !== null && String(looked[i]) !== number)
                name = String(looked[i])
    }
    if (name === "" || name === number)
        return number
    return number === "" ? name : qsTr("%1（%2）").arg(name).arg(number)
}
