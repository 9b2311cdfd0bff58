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

    contentItem: Item {
        implicitWidth: 600
        implicitHeight: 16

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
