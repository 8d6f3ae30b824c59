import QtQuick 2.12
import QtQuick.Controls 2.12

// A tab bar whose tabs share its width equally while every title fits its share, and otherwise
// are each as wide as their title, with what is left shared out; what a narrow window has no room
// for scrolls. Tabs size themselves with tabWidth(implicitWidth).
TabBar {
    id: bar
    clip: true
    readonly property real share: (width - spacing * Math.max(0, count - 1)) / Math.max(1, count)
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
        return Math.max(0, width - used)
    }
    function tabWidth(titleWidth) {
        return widestTitle <= share ? share : titleWidth + spare / Math.max(1, count)
    }
}
