import QtQuick
import QtQuick.Controls
import "../designer"

// A line of error text with a button to clear it; hidden while there is no text.
Item {
    id: root
    property string errText: ""
    property bool alignTextCenter: false
    property color backgroundColor: Constants.failColor
    property string iconSource: "assets/warning_light.svg"
    property alias clearBtn: icon
    property alias iconBtn: icon
    property alias btn: bar
    width: 218.75
    height: 50
    visible: errText !== ""

    RoundButton {
        id: bar
        anchors.fill: parent
        radius: 12
        background: Rectangle {
            radius: 12
            color: bar.pressed ? Constants.activeColor : root.backgroundColor
            border.width: 4
            border.color: Constants.mainColor
        }
        contentItem: Text {
            text: root.errText
            font: Constants.regularFont
            color: Constants.fontActiveColor
            leftPadding: 8
            rightPadding: icon.visible ? icon.width + 4 : 8
            horizontalAlignment: root.alignTextCenter ? Text.AlignHCenter : Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
    RoundButton {
        id: icon
        width: 40
        height: 40
        radius: 8
        anchors.right: parent.right
        anchors.rightMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        background: Rectangle { radius: 8; color: icon.pressed ? Constants.activeColor : Constants.mainColor }
        contentItem: Image {
            source: root.iconSource
            sourceSize.width: 26
            sourceSize.height: 26
            fillMode: Image.Pad
        }
    }
}
