import QtQuick
import "../designer"

// A progress bar, at most 99 % full; shown by the firmware screen while updating.
Rectangle {
    property real barPerc: 0
    width: 500
    height: 30
    radius: 8
    color: Constants.mainColor
    Rectangle {
        x: 4
        y: 4
        height: parent.height - 8
        radius: 6
        width: (parent.width - 8) * Math.max(0, Math.min(parent.barPerc, 0.99))
        color: Constants.activeColor
    }
}
