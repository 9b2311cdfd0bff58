import QtQuick
import QtQuick.Controls
import "../designer"

// A 50 x 50 icon button.
RoundButton {
    id: control
    property string icon_path: "assets/delete_light.svg"
    property int iconSize: 25
    // Icons drawn in both forms; the others stay as they are while pressed.
    readonly property var darkForms: ["assets/cog_light.svg", "assets/pencil_light.svg", "assets/info_light.svg",
                                      "assets/play_light.svg", "assets/pause_light.svg", "assets/checkmark_light.svg"]
    width: 50
    height: 50
    radius: 8
    background: Rectangle {
        radius: control.radius
        color: control.pressed ? Constants.activeColor : Constants.mainColor
        border.width: 4
        border.color: Constants.mainColor
    }
    contentItem: Item {
        Image {
            id: img
            anchors.centerIn: parent
            width: control.iconSize
            height: control.iconSize
            sourceSize.width: control.iconSize
            sourceSize.height: control.iconSize
            source: control.icon_path
            visible: !control.pressed
        }
        // The same picture in the dark form while pressed, where one exists.
        Image {
            anchors.centerIn: parent
            width: control.iconSize
            height: control.iconSize
            sourceSize.width: control.iconSize
            sourceSize.height: control.iconSize
            source: control.darkForms.indexOf(control.icon_path) >= 0 ? control.icon_path.replace("_light", "_dark") : control.icon_path
            visible: control.pressed
        }
    }
}
