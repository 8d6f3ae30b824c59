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
