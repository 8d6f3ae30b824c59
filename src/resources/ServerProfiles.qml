import QtQuick 2.15
import QtQuick.Controls 2.15

// The stored server profiles, the default one checked; picking one makes it the default, which
// signs a signed-in user out so that the next sign-in goes to its servers.
ListView {
    id: list

    implicitHeight: Math.min(contentHeight, 160)
    clip: true
    model: phoneSettings.profileModel
    ScrollBar.vertical: ScrollBar {}
    delegate: RadioDelegate {
        id: profileRow
        objectName: "profile_" + Number(model.id)
        width: ListView.view.width
        text: String(model.profile_name)
        // Names may come from scanned codes: never markup.
        // The name from the row's start; the room the radio button takes is at its end.
        contentItem: Label {
            leftPadding: profileRow.mirrored ? profileRow.indicator.width + profileRow.spacing : 0
            rightPadding: profileRow.mirrored ? 0 : profileRow.indicator.width + profileRow.spacing
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            text: profileRow.text
        }
        checked: Number(model.isDefault) === 1
        // Choosing reloads the list, this row included: chosen once the row's handler is done.
        onClicked: {
            var id = Number(model.id)
            Qt.callLater(function () { phoneSettings.setProfileDefault(id) })
        }
    }
}
