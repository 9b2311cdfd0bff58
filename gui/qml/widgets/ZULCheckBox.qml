import QtQuick
import QtQuick.Controls
import "../designer"

// A 50 x 50 check box: the check mark while checked.
RoundButton {
    id: control
    enum CheckboxBGState { Dark, Light }
    property alias is_selected: control.checked
    property alias btn: control
    property color btnColorChecked: Constants.mainColor
    property color btnColorUnchecked: Constants.backgroundColor
    property color btnColorActive: Constants.activeColor
    property color borderColorChecked: Constants.mainColor
    property color borderColorUnchecked: Constants.mainColor
    property color borderColorActive: Constants.mainColor
    property color iconColorChecked: Constants.iconDefaultColor
    property color iconColorUnchecked: Constants.iconActiveColor
    property color iconColorActive: Constants.iconActiveColor
    width: 50
    height: 50
    radius: 8
    checkable: true
    checked: true
    background: Rectangle {
        radius: control.radius
        color: control.pressed ? control.btnColorActive : (control.checked ? control.btnColorChecked : control.btnColorUnchecked)
        border.width: 4
        border.color: control.pressed ? control.borderColorActive : (control.checked ? control.borderColorChecked : control.borderColorUnchecked)
    }
    contentItem: Item {
        Image {
            anchors.centerIn: parent
            sourceSize.width: 30
            sourceSize.height: 30
            source: control.pressed || (control.iconColorChecked === Constants.iconActiveColor) ? "assets/checkmark_dark.svg" : "assets/checkmark_light.svg"
            visible: control.checked
        }
    }
}
