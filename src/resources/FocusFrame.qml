import QtQuick 2.15

// The frame that shows where the keyboard focus is, for items whose style draws none (tab
// buttons, text areas, lists). It fills the item it is placed in, and shows while the target (that
// item, or one inside it such as a scroll view's text area) has the focus.
Rectangle {
    property Item target: parent
    // Only on focus the keyboard moved there (visualFocus), where the target knows that.
    property bool keyboardOnly: false

    anchors.fill: parent
    z: 1000
    color: "transparent"
    border.width: 2
    border.color: "#2a7bde"
    radius: 2
    visible: target !== null && target.activeFocus
             && (!keyboardOnly || target.visualFocus === undefined || target.visualFocus)
}
