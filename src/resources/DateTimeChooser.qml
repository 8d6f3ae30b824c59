import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A labelled date and time picked rather than typed: a day from today on, written in the chosen
// language, an hour and a quarter of an hour. Its value is the form the meeting server takes,
// "yyyy-MM-dd HH:mm:ss".
RowLayout {
    id: chooser

    property alias label: caption.text
    // How many days from today can be picked.
    property int days: 366
    readonly property string value: Qt.formatDateTime(chosen(), "yyyy-MM-dd HH:mm:00")

    // Today at midnight, when the chooser was last set.
    property date firstDay: new Date()

    function dayAt(index) {
        return new Date(firstDay.getFullYear(), firstDay.getMonth(), firstDay.getDate() + index)
    }

    function dayText(index) {
        return dayAt(index).toLocaleDateString(Qt.locale(), Locale.LongFormat)
    }

    function chosen() {
        var day = dayAt(Math.max(0, dayBox.currentIndex))
        return new Date(day.getFullYear(), day.getMonth(), day.getDate(), hourBox.value, minuteBox.currentIndex * 15)
    }

    // The time rounded down to a quarter; a time before today or beyond the last day is clamped.
    function setTime(when) {
        var today = new Date()
        firstDay = new Date(today.getFullYear(), today.getMonth(), today.getDate())
        var day = new Date(when.getFullYear(), when.getMonth(), when.getDate())
        var index = Math.round((day.getTime() - firstDay.getTime()) / (24 * 3600 * 1000))
        dayBox.currentIndex = Math.max(0, Math.min(days - 1, index))
        hourBox.value = when.getHours()
        minuteBox.currentIndex = Math.floor(when.getMinutes() / 15)
    }

    function focusDay() {
        dayBox.forceActiveFocus(Qt.TabFocusReason)
    }

    Label {
        id: caption
        objectName: chooser.objectName + "Label"
        Layout.preferredWidth: Math.max(implicitWidth, 60)
    }
    ComboBox {
        id: dayBox
        objectName: chooser.objectName + "Day"
        Layout.fillWidth: true
        Layout.minimumWidth: 120
        model: chooser.days
        displayText: chooser.dayText(currentIndex)
        Accessible.name: qsTr("%1：日期").arg(caption.text)
        delegate: ItemDelegate {
            width: dayBox.width
            text: chooser.dayText(index)
            highlighted: dayBox.highlightedIndex === index
        }
    }
    SpinBox {
        id: hourBox
        objectName: chooser.objectName + "Hour"
        from: 0
        to: 23
        editable: true
        textFromValue: function (value) { return (value < 10 ? "0" : "") + value }
        Accessible.name: qsTr("%1：时").arg(caption.text)
    }
    Label {
        text: ":"
    }
    ComboBox {
        id: minuteBox
        objectName: chooser.objectName + "Minute"
        model: ["00", "15", "30", "45"]
        Accessible.name: qsTr("%1：分").arg(caption.text)
    }
}
