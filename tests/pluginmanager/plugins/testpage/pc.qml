import QtQuick 2.15

Item {
    property real leftRectWidth: 0
}
