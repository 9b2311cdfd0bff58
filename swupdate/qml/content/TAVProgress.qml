import QtQuick

// The progress bar: a track with a fill from the left, drawn from two rectangles.
// Not a Qt Quick Controls ProgressBar: the controls' libraries cost the display
// about 3 MB for one bar.
Item {
    id: control

    property real from: 0.0
    property real to: 1.0
    property real value: 0.0
    property real padding: 2
    // As ProgressBar's: the value's place between from and to, 0 to 1.
    readonly property real position: to > from ? (Math.min(Math.max(value, from), to) - from) / (to - from) : 0
    readonly property real visualPosition: position
    property bool indeterminate: false
    property string statusString: "Update Starting..."

    implicitWidth: 600
    implicitHeight: 20

    Rectangle {
        objectName: "progressTrack"
        anchors.fill: parent
        color: CustomData.progressBackgroundColor
        border.width: 1
        border.color: CustomData.progressBorderColor
        radius: 3
    }

    Item {
        id: content
        x: control.padding
        y: control.padding
        width: control.width - 2 * control.padding
        height: control.height - 2 * control.padding

        Rectangle {
            objectName: "progressFill"
            width: control.visualPosition * content.width
            height: content.height
            radius: 2
            color: CustomData.progressFillColor
            visible: !control.indeterminate
        }
    }
}
