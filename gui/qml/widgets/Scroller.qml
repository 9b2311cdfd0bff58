import QtQuick
import QtQuick.Controls
import "../designer"

// The brightness slider: only a position held for 300 ms is reported.
Rectangle {
    id: root
    property alias slider: slider
    property alias value: slider.value
    property alias settleTimer: settle
    // How long a position must be held before it is reported (ms).
    property int settleMs: 300
    signal brightnessChanged(real value)
    width: 218.75
    height: 425
    radius: 12
    color: Constants.activeColor

    Slider {
        id: slider
        objectName: "brightnessSlider"
        x: (root.width - width) / 2
        y: 30
        width: 60
        height: 320
        orientation: Qt.Vertical
        from: 0
        to: 1
        stepSize: 0.01
        value: 1
        onMoved: settle.restart()
        onValueChanged: if (pressed) settle.restart()
        background: Rectangle {
            x: (slider.width - width) / 2
            width: 20
            height: slider.height
            radius: 10
            color: "#FFFFFF"
            Rectangle {
                width: parent.width
                y: slider.visualPosition * parent.height
                height: parent.height - y
                radius: 10
                color: Constants.mainColor
            }
        }
        handle: Rectangle {
            x: (slider.width - width) / 2
            y: slider.visualPosition * (slider.height - height)
            width: 50
            height: 50
            radius: 8
            color: slider.pressed ? Constants.activeColor : Constants.mainColor
            border.width: 4
            border.color: Constants.mainColor
            Image {
                anchors.centerIn: parent
                source: "../widgets/assets/grip_light.svg"
                sourceSize.width: 30
                sourceSize.height: 30
            }
            Image {
                id: tear
                visible: slider.pressed
                x: parent.width + 10
                y: -5
                width: 60
                height: 60
                source: "../widgets/assets/brightness_tear.svg"
                sourceSize.width: 60
                sourceSize.height: 60
                Text {
                    anchors.centerIn: parent
                    text: (slider.value * 100).toFixed(0) + "%"
                    font: Constants.smallFont
                    color: Constants.fontDefaultColor
                }
            }
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        text: "Brightness"
        font: Constants.regularFont
        color: Constants.mainColor
    }
    Timer {
        id: settle
        interval: root.settleMs
        repeat: false
        onTriggered: root.brightnessChanged(slider.value)
    }
}
