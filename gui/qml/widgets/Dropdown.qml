import QtQuick
import QtQuick.Controls
import "../designer"

// A 218.75 x 50 label with a chevron.
RoundButton {
    id: control
    property string labelText: ""
    width: 218.75
    height: 50
    radius: 12
    background: Rectangle {
        radius: control.radius
        color: control.pressed ? Constants.activeColor : Constants.mainColor
    }
    contentItem: Item {
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: control.labelText
            font: Constants.regularFont
            color: Constants.backgroundColor
        }
        Image {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            source: "assets/chevron_light.svg"
            sourceSize.width: 28
            sourceSize.height: 28
        }
    }
}
