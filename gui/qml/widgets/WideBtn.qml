import QtQuick
import QtQuick.Controls
import "../designer"

// A 320 x 110 text button.
RoundButton {
    id: control
    property string btnText: ""
    property font fontType: Constants.largeFont
    width: 320
    height: 110
    radius: 12
    background: Rectangle {
        radius: control.radius
        color: control.pressed ? Constants.activeColor : Constants.mainColor
        border.width: 4
        border.color: Constants.mainColor
    }
    contentItem: Text {
        text: control.btnText
        font: control.fontType
        color: control.pressed ? Constants.fontActiveColor : Constants.fontDefaultColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }
}
