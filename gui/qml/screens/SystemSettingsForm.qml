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
    // Why the last entry changed nothing; "" after one that worked.
    property string errorText: ""

    property alias nav: nav
    property alias backBtn: nav.btn
    property alias flick: flick
    property alias contentDrag: contentDrag
    // The setpoints, and the parts that take a press.
    property alias capacitySp: capacitySp
    readonly property Item extBagCheck: capacitySp.checkbox
    property alias capacityBtn: capacitySp.btn
    property alias resetBagFillBtn: resetBagFillBtn
    property alias dateRow: dateRow
    property alias timeRow: timeRow
    property alias yearSp: dateRow.sp0
    property alias monthSp: dateRow.sp1
    property alias daySp: dateRow.sp2
    property alias hourSp: timeRow.sp0
    property alias minuteSp: timeRow.sp1
    property alias ampmSp: timeRow.sp2
    readonly property Item yearBtn: dateRow.sp0.btn
    readonly property Item monthBtn: dateRow.sp1.btn
    readonly property Item dayBtn: dateRow.sp2.btn
    readonly property Item hourBtn: timeRow.sp0.btn
    readonly property Item minuteBtn: timeRow.sp1.btn
    readonly property Item ampmBtn: timeRow.sp2.btn
    property alias tempUnitSp: tempUnit
    property alias pressureUnitSp: pressureUnit
    property alias h2oUnitSp: h2oUnit
    property alias mixtureSp: mixture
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
    property alias errorLine: errorLine
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    readonly property real columnWidth: (flickFrame.width - 20) / 2
    readonly property real rowHeight: 60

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
    // A labelled value as wide as the column.
    component Field: SmallSetpoint {
        width: root.columnWidth
        height: root.rowHeight
        labelLeftMargin: 14
        spRightMargin: 8
        setpointWidth: 130
        labelFont: Constants.lessSmallFont
    }
    // Date or time: three short labelled values.
    component Parts: TripleSetpointRow {
        width: root.columnWidth
        itemHeight: root.rowHeight
        sp0.labelLeftMargin: 10; sp0.spRightMargin: 8; sp0.setpointWidth: sp0.width - 60; sp0.labelFont: Constants.lessSmallFont
        sp1.labelLeftMargin: 10; sp1.spRightMargin: 8; sp1.setpointWidth: sp1.width - 60; sp1.labelFont: Constants.lessSmallFont
        sp2.labelLeftMargin: 10; sp2.spRightMargin: 8; sp2.setpointWidth: sp2.width - 60; sp2.labelFont: Constants.lessSmallFont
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

    // The groups move by dragging them as well as by their bar: the drag sets the position
    // itself, so it works the same in the turned stack.
    Item {
        id: flickFrame
        x: Constants.leftMargin
        y: 66
        // The scroll bar's touch strip reaches 20 px either side of it: clear of the buttons.
        width: scroller.x - x - 50
        height: root.height - y - Constants.bottomMargin
        DragHandler {
            id: contentDrag
            objectName: "settingsDrag"
            target: null
            xAxis.enabled: false
            property real startContentY: 0
            onActiveChanged: if (active) startContentY = flick.contentY
            onCentroidChanged: {
                if (!active)
                    return
                const top = Math.max(0, flick.contentHeight - flick.height)
                flick.contentY = Math.max(0, Math.min(top, startContentY - (centroid.position.y - centroid.pressPosition.y)))
            }
        }
    }
    Flickable {
        id: flick
        objectName: "settingsFlick"
        parent: flickFrame
        anchors.fill: parent
        contentWidth: width
        contentHeight: columns.height + 10
        clip: true
        // Flicking a turned Flickable misbehaves in this toolkit version: the drag above and
        // the bar move it.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ZULScrollbar {
            parent: root
            x: flickFrame.x + flick.width + 20
            y: flickFrame.y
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
                    // The box turns the external bag on; the value is its size.
                    Field {
                        id: capacitySp
                        objectName: "capacitySp"
                        mode: SmallSetpoint.SetpointMode.Select
                        labelText: "Capacity"
                        setpointText: root.bagCapacity === "" ? "" : root.bagCapacity + " L"
                        checkboxState: root.extBagEnabled
                        setpointWidth: 110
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
                    Parts { id: dateRow; objectName: "dateRow"; labels: ["YY", "MM", "DD"]; values: [root.year, root.month, root.day] }
                }
                Group {
                    title: "Time"
                    Parts { id: timeRow; objectName: "timeRow"; labels: ["hh", "mm", ""]; values: [root.hour, root.minute, root.ampm] }
                }
                Group {
                    title: "Gas Type / Mixture"
                    Field { id: mixture; objectName: "mixtureSp"; labelText: "Mixture"; setpointText: root.gasMixtureLabel }
                }
                Column {
                    topPadding: 6
                    spacing: 8
                    Field { id: snSp; objectName: "snSp"; mode: SmallSetpoint.SetpointMode.ReadOnly; labelText: "SN:"; setpointText: root.sN; setpointWidth: 220 }
                    Field { id: fwSp; objectName: "fwSp"; mode: SmallSetpoint.SetpointMode.ReadOnly; labelText: "FW Version:"; setpointText: root.firmware; setpointWidth: 200 }
                }
            }
            Column {
                spacing: 14
                Group {
                    title: "Displayed Units"
                    Field { id: tempUnit; objectName: "tempUnitSp"; labelText: "H2O Sensor Temperature"; setpointText: root.tempUnitLabel; setpointWidth: 100 }
                    Field { id: pressureUnit; objectName: "pressureUnitSp"; labelText: "Pressure"; setpointText: root.pressureUnitLabel }
                    Field { id: h2oUnit; objectName: "h2oUnitSp"; labelText: "H2O"; setpointText: root.h2oUnitLabel }
                }
                Group {
                    title: "System"
                    Field { objectName: "languageSp"; mode: SmallSetpoint.SetpointMode.ReadOnly; labelText: "Language"; setpointText: "English" }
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
    // In the bar between the title and the clock, in sight whichever group was edited.
    Text {
        id: errorLine
        objectName: "settingsErrorLine"
        x: 380
        y: Constants.topMargin
        width: 480
        height: 50
        text: root.errorText
        visible: text !== ""
        font: Constants.lessSmallFont
        color: Constants.errorTextColor
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
