import QtQuick
import QtQuick.Controls.Basic

ProgressBar {
    id: control
    padding: 2

    property string statusString: "Update Starting..."

    background: Rectangle {
        implicitWidth: 600
        implicitHeight: 20
        color: CustomData.progressBackgroundColor
        border.width: 1
        border.color: CustomData.progressBorderColor
        radius: 3
    }

    // The track's size less the padding, so the bar is as large as its track.
    contentItem: Item {
        implicitWidth: 600 - 2 * control.padding
        implicitHeight: 20 - 2 * control.padding

        Rectangle {
            objectName: "progressFill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: CustomData.progressFillColor
            visible: !control.indeterminate
        }
    }
}
