import QtQuick 2.12
import QtQuick.Controls 2.12

// A tab bar whose tabs share its width equally while every title fits its share, and otherwise
// are each as wide as their title, with what is left shared out; what a narrow window has no room
// for scrolls. Tabs bind their width to
// titlesFit ? undefined : implicitWidth + spare / count.
TabBar {
    id: bar
    clip: true
    // The width the tabs may take: that of what holds the bar, set by its user. The bar's own width
    // follows its tabs' through the layout, and a tab's width bound to it would go round in a loop.
    property real room: width
    readonly property real share: (room - spacing * Math.max(0, count - 1)) / Math.max(1, count)
    readonly property real widestTitle: {
        var widest = 0
        for (var i = 0; i < contentChildren.length; ++i)
            widest = Math.max(widest, contentChildren[i].implicitWidth)
        return widest
    }
    readonly property real spare: {
        var used = spacing * Math.max(0, count - 1)
        for (var i = 0; i < contentChildren.length; ++i)
            used += contentChildren[i].implicitWidth
        return Math.max(0, room - used)
    }
    // Where every title fits its share the bar itself gives each tab that share (a tab whose width
    // is reset).
    readonly property bool titlesFit: widestTitle <= share
}
