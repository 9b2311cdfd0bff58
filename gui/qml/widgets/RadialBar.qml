import QtQuick
import QtQuick.Shapes

// An arc dial: the progress arc sweeps spanAngle * value / maxValue degrees from
// startAngle - 90 (0 degrees points up).
Item {
    id: control
    enum DialType { FullDial, MinToMax, NoDial }
    property real startAngle: 0
    property real spanAngle: 360
    property real minValue: 0
    property real maxValue: 2
    property real value: 0
    property int dialWidth: 15
    property color backgroundColor: "transparent"
    property color dialColor: "transparent"
    property color progressColor: "#FFFFFF"
    property int penStyle: Qt.RoundCap
    property int dialType: RadialBar.DialType.FullDial
    property alias textItem: centre.data
    readonly property real sweep: maxValue > 0 ? spanAngle * Math.max(minValue, Math.min(value, maxValue)) / maxValue : 0
    property real shownSweep: sweep
    Behavior on shownSweep { SmoothedAnimation { duration: 500; velocity: 50 } }
    implicitWidth: 172
    implicitHeight: 172

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: control.backgroundColor
    }
    Shape {
        anchors.fill: parent
        // Eight samples where a GPU draws; the software renderer smooths shapes itself
        // (and its layers leak their images in this toolkit version).
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 8
        antialiasing: true
        ShapePath {
            strokeColor: control.dialType === RadialBar.DialType.NoDial ? "transparent" : control.dialColor
            strokeWidth: control.dialWidth
            fillColor: "transparent"
            capStyle: control.penStyle
            PathAngleArc {
                centerX: control.width / 2
                centerY: control.height / 2
                radiusX: (control.width - control.dialWidth) / 2
                radiusY: radiusX
                startAngle: control.startAngle - 90
                sweepAngle: control.dialType === RadialBar.DialType.FullDial ? 360 : control.spanAngle
            }
        }
        ShapePath {
            strokeColor: control.progressColor
            strokeWidth: control.dialWidth
            fillColor: "transparent"
            capStyle: control.penStyle
            PathAngleArc {
                centerX: control.width / 2
                centerY: control.height / 2
                radiusX: (control.width - control.dialWidth) / 2
                radiusY: radiusX
                startAngle: control.startAngle - 90
                sweepAngle: control.shownSweep
            }
        }
    }
    Item {
        id: centre
        anchors.fill: parent
    }
}
