import QtQuick
import QtQuick.Controls
import "../designer"

// A 218.75 x 50 text button; state "transparent" drops the fill.
RoundButton {
    id: control
    property string btnText: ""
    property string btnState: ""
    width: 218.75
    height: 50
    radius: 12
    state: btnState
    background: Rectangle {
        id: bg
        radius: control.radius
        color: control.pressed ? Constants.activeColor : Constants.mainColor
        border.width: 4
        border.color: Constants.mainColor
    }
    contentItem: Text {
        id: label
        text: control.btnText
        font: Constants.regularFont
        color: control.pressed ? Constants.fontActiveColor : Constants.fontDefaultColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    states: State {
        name: "transparent"
        PropertyChanges { target: bg; color: control.pressed ? Constants.activeColor : "transparent" }
        PropertyChanges { target: label; color: Constants.fontActiveColor }
    }
}
