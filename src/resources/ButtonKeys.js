.pragma library

// Enter presses the button the keyboard is on, as the space bar does (the controls themselves take
// only the space bar). The key goes on to the parents when no button of `buttons` has the focus.
function pressFocused(buttons, event) {
    for (var i = 0; i < buttons.length; ++i) {
        var button = buttons[i]
        if (!button || !button.activeFocus || button.clicked === undefined || !button.enabled || !button.visible)
            continue
        if (button.checkable) {
            button.toggle()
            button.toggled()
        }
        button.clicked()
        return
    }
    event.accepted = false
}
