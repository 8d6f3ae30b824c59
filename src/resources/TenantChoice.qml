import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.15

// TenantPicker's list, in a file of its own: made when a number first belongs to tenants, so that
// the sign-in form shows without a list it has no use for before then.
ComboBox {
    id: choice

    // The TenantPicker: its tenants, the one picked and pick().
    property var picker: null

    objectName: "tenants"
    visible: picker !== null && picker.renters.length > 0
    model: picker ? picker.renters : []
    textRole: "renterName"
    Accessible.name: qsTranslate("TenantPicker", "所属单位")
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
        text: choice.picker ? choice.picker.renterName : ""
    }
}
