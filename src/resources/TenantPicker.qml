import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The tenants (organisations) a number belongs to, looked up on request; the one picked goes
// with the sign-in. Names are the server's: plain text.
ColumnLayout {
    id: picker

    // The tenant picked; empty when none is.
    property string renterId: ""
    property string renterName: ""
    property var renters: []
    property bool looking: false
    // What the look-up found, in words; empty before one.
    property string note: ""

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    function clear() {
        renters = []
        renterId = ""
        renterName = ""
        note = ""
    }

    function lookUp(phone) {
        phone = text(phone).trim()
        clear()
        if (phone === "") {
            note = qsTr("请先输入账号，再查询所属单位。")
            return
        }
        looking = true
        gConfig.getRentersInfo(phone, function (code, error, body) {
            picker.answered(code, body)
        })
    }

    function answered(code, body) {
        looking = false
        if (code === "60000") {
            note = qsTr("查询所属单位时应用服务器没有应答，请检查网络和服务器地址。")
            return
        }
        if (code !== "00000") {
            note = qsTr("该账号不属于任何单位，可以直接登录。")
            return
        }
        var list = []
        try {
            list = JSON.parse(body)
        } catch (e) {
        }
        var found = []
        for (var i = 0; Array.isArray(list) && i < list.length; ++i) {
            var row = list[i]
            if (row === null || typeof row !== "object")
                continue
            var id = text(row.renterId !== undefined ? row.renterId : row.id)
            if (id !== "")
                found.push({"renterId": id, "renterName": text(row.renterName !== undefined ? row.renterName : row.name)})
        }
        if (found.length > 0)
            choice.active = true
        renters = found
        if (found.length === 0) {
            note = qsTr("该账号不属于任何单位，可以直接登录。")
            return
        }
        pick(0)
        note = found.length === 1 ? qsTr("所属单位：") : qsTr("请选择所属单位：")
    }

    function pick(index) {
        if (index < 0 || index >= renters.length)
            return
        renterId = renters[index].renterId
        renterName = renters[index].renterName
    }

    Label {
        objectName: "tenantNote"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: picker.note
        visible: text !== ""
    }
    // The list, made when a number first belongs to tenants and kept from then on.
    Loader {
        id: choice
        objectName: "tenantsLoader"
        Layout.fillWidth: true
        active: false
        visible: picker.renters.length > 0
        source: "TenantChoice.qml"
        onLoaded: item.picker = picker
    }
}
