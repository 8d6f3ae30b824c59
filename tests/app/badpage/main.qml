import QtQuick 2.15
import QtQuick.Window 2.15

// Fails at creation: the type does not exist.
Window {
    NoSuchItemType {}
}
