import QtQuick 2.15
import QtQuick.Controls 2.15

// A dialog's standard buttons in the chosen language. Qt names them from its own translations,
// which the program does not carry, so a Chinese screen showed "OK" and "Close": the words are
// ours, set again whenever the language changes (the engine then refreshes every binding).
QtObject {
    property Dialog dialog: null

    readonly property var words: [[Dialog.Ok, qsTr("确定")], [Dialog.Cancel, qsTr("取消")],
                                  [Dialog.Close, qsTr("关闭")], [Dialog.Yes, qsTr("是")], [Dialog.No, qsTr("否")],
                                  [Dialog.Save, qsTr("保存")], [Dialog.Apply, qsTr("应用")]]

    function apply() {
        if (!dialog)
            return
        for (var i = 0; i < words.length; ++i) {
            var button = dialog.standardButton(words[i][0])
            if (button)
                button.text = words[i][1]
        }
    }

    onWordsChanged: apply()
    onDialogChanged: apply()
    Component.onCompleted: apply()
}
