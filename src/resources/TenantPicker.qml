import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.15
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
    ComboBox {
        id: choice
        objectName: "tenants"
        Layout.fillWidth: true
        visible: picker.renters.length > 0
        model: picker.renters
        textRole: "renterName"
        Accessible.name: qsTr("所属单位")
        onActivated: picker.pick(index)
        delegate: ItemDelegate {
            width: choice.width
            contentItem: Label {
                textFormat: Text.PlainText
                elide: Text.ElideRight
                text: modelData.renterName
            }
            highlighted: choice.highlightedIndex === index
        }
        // The style's arrow, with its picture read only once the list shows: the first picture a
        // page reads makes the toolkit load every image-format plug-in installed, which the
        // sign-in form has no use for before a number belongs to tenants.
        indicator: ColorImage {
            x: choice.mirrored ? choice.padding : choice.width - width - choice.padding
            y: choice.topPadding + (choice.availableHeight - height) / 2
            color: choice.palette.dark
            defaultColor: "#353637"
            source: choice.visible ? "qrc:/qt-project.org/imports/QtQuick/Controls.2/images/double-arrow.png" : ""
            opacity: enabled ? 1 : 0.3
        }
        contentItem: Label {
            leftPadding: 8
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: picker.renterName
        }
    }
}
