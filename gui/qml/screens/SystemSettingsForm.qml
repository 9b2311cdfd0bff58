import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"

// The system settings layout: the groups scroll on the left, the brightness slider and
// the update button stay on the right. Raises what is pressed; SystemSettings acts.
Rectangle {
    id: root
    // Shown values.
    property string year: ""
    property string month: ""
    property string day: ""
    property string hour: ""
    property string minute: ""
    property string ampm: ""
    property string ipAddr: ""
    property string bagCapacity: ""
    property bool extBagEnabled: false
    property string firmware: ""
    property string sN: ""
    property string tempUnitLabel: ""
    property string pressureUnitLabel: ""
    property string h2oUnitLabel: ""
    property string gasMixtureLabel: ""

    property alias nav: nav
    property alias backBtn: nav.btn
    property alias flick: flick
    property alias extBagCheck: extBagCheck
    property alias capacityBtn: capacity.btn
    property alias resetBagFillBtn: resetBagFillBtn
    property alias yearBtn: yearField.btn
    property alias monthBtn: monthField.btn
    property alias dayBtn: dayField.btn
    property alias hourBtn: hourField.btn
    property alias minuteBtn: minuteField.btn
    property alias ampmBtn: ampmField.btn
    property alias tempUnitBtn: tempUnit.btn
    property alias pressureUnitBtn: pressureUnit.btn
    property alias h2oUnitBtn: h2oUnit.btn
    property alias mixtureBtn: mixture.btn
    property alias systemResetBtn: systemResetBtn
    property alias adjustSf6Btn: adjustSf6Btn
    property alias adjustSf6ZeroBtn: adjustSf6ZeroBtn
    property alias resetSf6Btn: resetSf6Btn
    property alias updateBtn: updateBtn
    property alias scroller: scroller
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    readonly property real columnWidth: (flick.width - 20) / 2

    // A group: its heading over its rows.
    component Group: Column {
        property alias title: heading.text
        width: root.columnWidth
        spacing: 8
        Text {
            id: heading
            height: 32
            verticalAlignment: Text.AlignBottom
            font: Constants.semiLargeFont
            color: Constants.mainColor
        }
    }
    // A labelled value that opens something when pressed.
    component Field: Item {
        id: field
        property string label: ""
        property string value: ""
        property real valueWidth: 150
        property alias btn: valueBtn
        width: root.columnWidth
        height: 50
        Text {
            anchors.left: parent.left
            anchors.right: valueBtn.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: field.label
            font: Constants.lessSmallFont
            color: Constants.mainColor
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        SmallWideBtn {
            id: valueBtn
            anchors.right: parent.right
            width: field.valueWidth
            btnText: field.value
        }
    }
    // One part of the date or the time: a short label beside a short button.
    component Part: Item {
        id: part
        property string label: ""
        property string value: ""
        property alias btn: partBtn
        width: (root.columnWidth - 20) / 3
        height: 50
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: part.label
            font: Constants.lessSmallFont
            color: Constants.mainColor
        }
        SmallWideBtn {
            id: partBtn
            anchors.right: parent.right
            width: part.width - 40
            btnText: part.value
        }
    }
    // A button as wide as the column.
    component ActionBtn: SmallWideBtn {
        width: root.columnWidth
    }

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "System Settings"
    }

    Flickable {
        id: flick
        objectName: "settingsFlick"
        x: Constants.leftMargin
        y: 66
        // The scroll bar's touch strip reaches 20 px either side of it: clear of the buttons.
        width: scroller.x - x - 50
        height: root.height - y - Constants.bottomMargin
        contentWidth: width
        contentHeight: columns.height + 10
        clip: true
        // Flicking a turned Flickable misbehaves in this toolkit version: the bar moves it.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZULScrollbar {
            parent: flick.parent
            x: flick.x + flick.width + 20
            y: flick.y
            height: flick.height
            containerHeight: flick.height
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Row {
            id: columns
            spacing: 20
            Column {
                spacing: 14
                Group {
                    title: "Auxiliary Storage"
                    Item {
                        width: root.columnWidth
                        height: 50
                        Text {
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            text: "External Bag"
                            font: Constants.lessSmallFont
                            color: Constants.mainColor
                        }
                        ZULCheckBox {
                            id: extBagCheck
                            objectName: "extBagCheck"
                            anchors.right: parent.right
                            checked: root.extBagEnabled
                        }
                    }
                    Field {
                        id: capacity
                        label: "Capacity"
                        value: root.bagCapacity === "" ? "" : root.bagCapacity + " L"
                        btn.objectName: "capacityBtn"
                    }
                    Text {
                        text: "Manual Storage Override"
                        font: Constants.lessSmallFont
                        color: Constants.mainColor
                    }
                    ActionBtn { id: resetBagFillBtn; objectName: "resetBagFillBtn"; btnText: "Reset Bag Fill" }
                }
                Group {
                    title: "Date"
                    Row {
                        spacing: 10
                        Part { id: yearField; label: "YY"; value: root.year; btn.objectName: "yearBtn" }
                        Part { id: monthField; label: "MM"; value: root.month; btn.objectName: "monthBtn" }
                        Part { id: dayField; label: "DD"; value: root.day; btn.objectName: "dayBtn" }
                    }
                }
                Group {
                    title: "Time"
                    Row {
                        spacing: 10
                        Part { id: hourField; label: "hh"; value: root.hour; btn.objectName: "hourBtn" }
                        Part { id: minuteField; label: "mm"; value: root.minute; btn.objectName: "minuteBtn" }
                        Part { id: ampmField; label: ""; value: root.ampm; btn.objectName: "ampmBtn" }
                    }
                }
                Group {
                    title: "Gas Type / Mixture"
                    Field { id: mixture; label: "Mixture"; value: root.gasMixtureLabel; btn.objectName: "mixtureBtn" }
                }
                Column {
                    topPadding: 10
                    spacing: 6
                    Text {
                        objectName: "snText"
                        width: root.columnWidth
                        text: "SN: " + root.sN
                        font: Constants.lessSmallFont
                        color: Constants.mainColor
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "fwText"
                        width: root.columnWidth
                        text: "FW Version: " + root.firmware
                        font: Constants.lessSmallFont
                        color: Constants.mainColor
                        elide: Text.ElideRight
                    }
                }
            }
            Column {
                spacing: 14
                Group {
                    title: "Displayed Units"
                    Field { id: tempUnit; label: "H2O Sensor Temperature"; value: root.tempUnitLabel; btn.objectName: "tempUnitBtn" }
                    Field { id: pressureUnit; label: "Pressure"; value: root.pressureUnitLabel; btn.objectName: "pressureUnitBtn" }
                    Field { id: h2oUnit; label: "H2O"; value: root.h2oUnitLabel; btn.objectName: "h2oUnitBtn" }
                }
                Group {
                    title: "System"
                    Field { id: language; label: "Language"; value: "English"; btn.enabled: false }
                    ActionBtn { id: systemResetBtn; objectName: "systemResetBtn"; btnText: "System Reset" }
                }
                Group {
                    title: "Zero SF6 Options"
                    ActionBtn { id: adjustSf6Btn; objectName: "adjustSf6Btn"; btnText: "Adjust SF6 @ 100%" }
                    ActionBtn { id: adjustSf6ZeroBtn; objectName: "adjustSf6ZeroBtn"; btnText: "Adjust SF6 @ 0%" }
                    ActionBtn { id: resetSf6Btn; objectName: "resetSf6Btn"; btnText: "Reset SF6 Adjustment" }
                }
            }
        }
    }

    Scroller {
        id: scroller
        objectName: "brightness"
        x: root.width - width - Constants.leftMargin
        y: 72
    }
    SmallWideBtn {
        id: updateBtn
        objectName: "updateBtn"
        x: scroller.x
        y: scroller.y + scroller.height + 20
        width: scroller.width
        btnText: "Update"
    }
}
