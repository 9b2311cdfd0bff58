import QtQuick
import QtQuick.Controls
import "../designer"

// A 10-wide vertical scroll bar whose touch area is five times as wide.
ScrollBar {
    id: control
    property real containerHeight: 100
    width: 10
    orientation: Qt.Vertical
    policy: ScrollBar.AsNeeded
    wheelEnabled: true
    interactive: true
    padding: 0
    contentItem: Rectangle {
        implicitWidth: 10
        radius: 5
        color: Constants.mainColor
    }
    background: Rectangle {
        implicitWidth: 10
        radius: 5
        color: "#d8d2ca"
    }
    // The wide touch strip.
    MouseArea {
        x: -control.width * 2
        width: control.width * 5
        height: control.containerHeight
        property real grab: 0
        onPressed: (m) => { grab = m.y }
        onPositionChanged: (m) => {
            const span = control.height * (1 - control.size)
            if (span > 0)
                control.position = Math.max(0, Math.min(1 - control.size, control.position + (m.y - grab) / control.height))
            grab = m.y
        }
    }
}
