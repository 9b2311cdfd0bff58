import QtQuick
import QtQuick.Controls
import "../../designer"

// One key of the on-screen pads: a text or an icon; active keys (shift on) are lit.
// Keys never take the focus, so the input line keeps its cursor.
RoundButton {
    id: control
    property string keyText: ""
    property font keyFont: Constants.keyFont
    property bool active: false
    property string iconName: ""  // e.g. "backspace": assets/backspace_light.svg and _dark
    readonly property bool lit: control.pressed || control.active
    width: 88
    height: 72
    radius: 10
    focusPolicy: Qt.NoFocus
    background: Rectangle {
        radius: control.radius
        color: control.lit ? Constants.activeColor : Constants.mainColor
        border.width: 4
        border.color: Constants.mainColor
    }
    contentItem: Item {
        Text {
            anchors.fill: parent
            visible: control.iconName === ""
            text: control.keyText
            font: control.keyFont
            color: control.lit ? Constants.fontActiveColor : Constants.fontDefaultColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Image {
            anchors.centerIn: parent
            visible: control.iconName !== ""
            width: 40
            height: 40
            sourceSize.width: 40
            sourceSize.height: 40
            source: control.iconName === "" ? ""
                    : "../assets/" + control.iconName + (control.lit ? "_dark.svg" : "_light.svg")
        }
    }
}
