import QtQuick
import QtQuick.Controls
import "../designer"

// The 218.75 x 162.5 start/stop button: a picture, optional texts; "active" while
// pressed or selected, "error" when a start was refused.
RoundButton {
    id: control
    property string btnSrcLight: "assets/play_light.svg"
    property string btnSrcDark: "assets/play_dark.svg"
    property bool selected: false
    property bool showCornerText: false
    property string cornerText: ""
    property bool twoLineText: false
    property string topText: "Module 1"
    property string bottomText: "SO2"
    property string errorState: ""
    property string activeText: "Cancel Test"
    // The picture shown now (light, or dark in the error state).
    readonly property alias imageSource: picture.source
    width: 218.75
    height: 162.5
    radius: 12
    checkable: true
    state: errorState === "error" ? "error" : (pressed || selected ? "active" : "")

    background: Rectangle {
        id: bg
        radius: control.radius
        color: Constants.mainColor
        border.width: 4
        border.color: Constants.mainColor
    }
    contentItem: Item {
        Image {
            id: picture
            anchors.centerIn: parent
            anchors.verticalCenterOffset: stateText.visible ? -14 : 0
            width: 44
            height: 62
            sourceSize.width: 44
            sourceSize.height: 62
            source: control.btnSrcLight
            visible: !control.twoLineText
        }
        Text {
            id: stateText
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            anchors.horizontalCenter: parent.horizontalCenter
            font: Constants.regularFont
            color: Constants.fontActiveColor
            visible: text !== ""
            text: ""
        }
        Column {
            anchors.centerIn: parent
            visible: control.twoLineText
            Text { text: control.topText; font: Constants.regularFont; color: Constants.fontDefaultColor; anchors.horizontalCenter: parent.horizontalCenter }
            Text { text: control.bottomText; font: Constants.largeFont; color: Constants.fontDefaultColor; anchors.horizontalCenter: parent.horizontalCenter }
        }
        Text {
            anchors.top: parent.top
            anchors.right: parent.right
            text: control.cornerText
            visible: control.showCornerText
            font: Constants.smallFont
            color: Constants.fontDefaultColor
        }
    }
    states: [
        State {
            name: "active"
            PropertyChanges { target: bg; color: Constants.activeColor }
            PropertyChanges { target: stateText; text: control.activeText }
        },
        State {
            name: "error"
            PropertyChanges { target: bg; color: Constants.failColor }
            PropertyChanges { target: picture; source: control.btnSrcDark }
            PropertyChanges { target: stateText; text: "Error Unable to Start" }
        }
    ]
}
