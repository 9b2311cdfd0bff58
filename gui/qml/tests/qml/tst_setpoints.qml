import QtQuick
import QtTest
import QtQuick.Window
import "qrc:/qml/widgets"

// The labelled value buttons: modes, presses and the repeater's keyboard request.
TestCase {
    name: "Setpoints"
    when: windowShown
    width: 1024
    height: 600

    Window {
        width: 1024
        height: 600
        visible: true
        Column {
            spacing: 10
            SmallSetpoint { id: small; labelText: "Max"; setpointText: "12 PPMV" }
            Setpoint { id: single; labelText: "Min"; setpointText: "97%" }
            TripleSetpointRow { id: triple; labels: ["A", "B", "C"]; values: ["1", "2", "3"] }
            SetpointRepeater {
                id: rep
                limitLabels: ["Bag Capacity", { label: "Fill Limit", command: 7, validator: "IVAL", min: 1, max: 99 }, "Third", "Fourth"]
                spText: ["12.5", "40"]
            }
        }
    }
    SignalSpy { id: smallClicks; target: small.btn; signalName: "clicked" }
    SignalSpy { id: viewClicks; target: small.extraBtn; signalName: "clicked" }
    SignalSpy { id: tripleClicks; target: triple; signalName: "clicked" }
    SignalSpy { id: repClicks; target: rep; signalName: "setpointClicked" }

    function init() {
        smallClicks.clear(); viewClicks.clear(); tripleClicks.clear(); repClicks.clear()
        small.mode = SmallSetpoint.SetpointMode.Default
    }

    function test_modes_data() {
        return [
            { tag: "default", mode: SmallSetpoint.SetpointMode.Default, check: false, view: false, presses: 1 },
            { tag: "readonly", mode: SmallSetpoint.SetpointMode.ReadOnly, check: false, view: false, presses: 0 },
            { tag: "select", mode: SmallSetpoint.SetpointMode.Select, check: true, view: false, presses: 1 },
            { tag: "view", mode: SmallSetpoint.SetpointMode.View, check: false, view: true, presses: 1 },
            { tag: "selectandview", mode: SmallSetpoint.SetpointMode.SelectAndView, check: true, view: true, presses: 1 },
        ]
    }
    function test_modes(row) {
        small.mode = row.mode
        waitForRendering(small)
        compare(findChild(small, "spCheck").visible, row.check)
        compare(small.extraBtn.visible, row.view)
        mouseClick(small.setpoint)
        compare(smallClicks.count, row.presses)
        // The label never runs under the value.
        verify(small.label.x + small.label.width <= small.setpoint.x)
        if (row.view) {
            mouseClick(small.extraBtn)
            compare(viewClicks.count, 1)
            verify(small.setpoint.x + small.setpoint.width <= small.extraBtn.x)
        }
    }

    function test_select_toggles_check() {
        small.mode = SmallSetpoint.SetpointMode.Select
        small.checkboxState = false
        mouseClick(findChild(small, "spCheck"))
        verify(small.checkboxState)
    }

    function test_margins() {
        compare(small.labelLeftMargin, 24)
        compare(small.spRightMargin, 30)
        compare(small.label.x, 24)
        compare(small.setpoint.x + small.setpoint.width, small.width - 30)
    }

    function test_triple_row() {
        compare(triple.sp1.setpointText, "2")
        mouseClick(triple.sp2.setpoint)
        compare(tripleClicks.count, 1)
        compare(tripleClicks.signalArguments[0][0], 2)
    }

    function test_repeater_columns_and_request() {
        compare(rep.nColumn, 3)
        const first = findChild(rep, "repeaterSp0")
        const fourth = findChild(rep, "repeaterSp3")
        compare(fourth.x, first.x)             // the fourth starts the second row
        verify(fourth.y > first.y)
        compare(fourth.setpointText, "")       // no value given
        mouseClick(findChild(rep, "repeaterSp1").setpoint)
        compare(repClicks.count, 1)
        compare(Array.from(repClicks.signalArguments[0]), ["Fill Limit", "40", 7, "IVAL", 1, 99])
        mouseClick(first.setpoint)
        compare(Array.from(repClicks.signalArguments[1]), ["Bag Capacity", "12.5", 0, "DVAL", -10000, 10000])
    }
}
