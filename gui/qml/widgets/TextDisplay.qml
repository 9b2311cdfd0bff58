import QtQuick
import "../designer"

// A framed, centred line of text.
Rectangle {
    property string labelText: ""
    width: 768.75
    height: 50
    radius: 8
    border.width: 4
    border.color: Constants.mainColor
    color: Constants.backgroundColor
    Text {
        anchors.fill: parent
        anchors.margins: 6
        text: parent.labelText
        font: Constants.regularFont
        color: Constants.mainColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
