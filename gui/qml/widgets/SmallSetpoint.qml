import QtQuick
import QtQuick.Controls
import "../designer"

// A labelled value button: the label on the left, the value on the right; the value
// (btn) opens an editor. Modes: Default, ReadOnly (no press), Select (a check box in
// front), View (a view button at the end, extraBtn) and SelectAndView (both).
Rectangle {
    id: root
    enum SetpointMode { Default, ReadOnly, Select, View, SelectAndView }
    property int mode: SmallSetpoint.SetpointMode.Default
    property string labelText: ""
    property string setpointText: ""
    property int labelLeftMargin: 24
    property int spRightMargin: 30
    property bool centerLabel: false
    property font labelFont: Constants.regularFont
    property font setpointFont: Constants.semiLargeFont
    // The value's own width; the label takes what is left.
    property real setpointWidth: width * 0.5
    property alias checkboxState: check.checked
    property alias checkbox: check
    property alias btn: spBtn
    property alias extraBtn: viewBtn
    property alias setpoint: spFace
    property alias label: labelItem
    readonly property bool selectable: mode === SmallSetpoint.SetpointMode.Select
                                       || mode === SmallSetpoint.SetpointMode.SelectAndView
    readonly property bool viewable: mode === SmallSetpoint.SetpointMode.View
                                     || mode === SmallSetpoint.SetpointMode.SelectAndView
    readonly property bool readOnly: mode === SmallSetpoint.SetpointMode.ReadOnly
    width: 300
    height: 80
    radius: 8
    border.width: 4
    border.color: Constants.mainColor
    color: Constants.backgroundColor

    ZULCheckBox {
        id: check
        objectName: "spCheck"
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: root.selectable
        checked: false
    }
    Text {
        id: labelItem
        objectName: "spLabel"
        x: root.selectable ? check.x + check.width + 12 : root.labelLeftMargin
        anchors.verticalCenter: parent.verticalCenter
        width: spFace.x - x - 8
        text: root.labelText
        font: root.labelFont
        color: Constants.mainColor
        horizontalAlignment: root.centerLabel ? Text.AlignHCenter : Text.AlignLeft
        elide: Text.ElideRight
    }
    // The value face; pressing it is the point of the widget.
    Rectangle {
        id: spFace
        objectName: "spFace"
        width: root.setpointWidth
        height: root.height - 20
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: viewBtn.visible ? viewBtn.left : parent.right
        anchors.rightMargin: viewBtn.visible ? 10 : root.spRightMargin
        radius: 8
        color: root.readOnly ? "transparent" : (spBtn.pressed ? Constants.activeColor : Constants.mainColor)
        Text {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            text: root.setpointText
            font: root.setpointFont
            color: root.readOnly || spBtn.pressed ? Constants.fontActiveColor : Constants.fontDefaultColor
            horizontalAlignment: root.readOnly ? Text.AlignRight : Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            elide: Text.ElideRight
        }
        MouseArea {
            id: spBtn
            objectName: "spBtn"
            anchors.fill: parent
            enabled: !root.readOnly
        }
    }
    SmallBtn {
        id: viewBtn
        objectName: "spViewBtn"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: root.viewable
        icon_path: "assets/info_light.svg"
    }
}
