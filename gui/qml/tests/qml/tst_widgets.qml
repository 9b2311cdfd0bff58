import QtQuick
import QtTest
import QtQuick.Window
import BackEnd 1.0
import "qrc:/qml/widgets"
import "qrc:/qml/screens"
import "qrc:/qml/designer"

// The common widgets.
TestCase {
    name: "Widgets"
    when: windowShown
    width: 1024
    height: 600

    Window {
        width: 1024
        height: 600
        visible: true
        ModuleWidget { id: tile; reading: "12.5"; testRsn: "Within Limit" }
        Scroller { id: scroller; x: 800 }
        LargeBtn { id: largeBtn; y: 300; btnSrcLight: "assets/pause_light.svg"; btnSrcDark: "assets/pause_dark.svg" }
        InputField { id: smallField; y: 480; fieldType: InputField.InputFieldType.Small }
        InputField { id: largeField; x: 400; y: 480 }
    }
    Window {
        width: 1024
        height: 600
        visible: true
        Popup { id: popup }
    }
    SignalSpy { id: brightness; target: scroller; signalName: "brightnessChanged" }

    function test_module_states_data() {
        return [
            { tag: "disconnected", state: "disconnected", sel: false, text: "D/C", color: Constants.activeColor, check: false },
            { tag: "waiting", state: "waiting", sel: false, text: "Preparing test...", color: Constants.activeColor, check: false },
            { tag: "run", state: "run", sel: false, text: "12.5", color: Constants.activeColor, check: false },
            { tag: "norun", state: "norun", sel: false, text: "Disabled", color: Constants.mainColor, check: false },
            { tag: "pass", state: "pass", sel: false, text: "12.5", color: Constants.passColor, check: false },
            { tag: "fail", state: "fail", sel: false, text: "12.5", color: Constants.failColor, check: false },
            { tag: "select", state: "select", sel: false, text: "Select to Use", color: Constants.mainColor, check: true },
            { tag: "selected", state: "select", sel: true, text: "Selected", color: Constants.activeColor, check: true },
        ]
    }
    function test_module_states(row) {
        tile.module_selected.checked = row.sel
        tile.run_state = row.state
        compare(tile.statusText, row.text)
        verify(Qt.colorEqual(tile.color, row.color), tile.color + " " + row.color)
        compare(tile.module_selected.visible, row.check)
    }

    // Active: the active colour under the light picture; only an error shows the dark one.
    function test_large_button_pictures() {
        largeBtn.selected = false
        compare(largeBtn.state, "")
        verify(String(largeBtn.imageSource).endsWith("pause_light.svg"), largeBtn.imageSource)
        largeBtn.selected = true
        compare(largeBtn.state, "active")
        verify(String(largeBtn.imageSource).endsWith("pause_light.svg"), largeBtn.imageSource)
        largeBtn.errorState = "error"
        compare(largeBtn.state, "error")
        verify(String(largeBtn.imageSource).endsWith("pause_dark.svg"), largeBtn.imageSource)
        largeBtn.errorState = ""
        largeBtn.selected = false
    }

    function test_input_field_heights() {
        compare(smallField.height, 40)
        compare(largeField.height, 90)
    }

    function test_tile_tap_selects() {
        tile.run_state = "select"
        tile.module_selected.checked = false
        mouseClick(tile, 100, 60)
        verify(tile.module_selected.checked)
        compare(tile.statusText, "Selected")
        tile.run_state = "run"
        mouseClick(tile, 100, 60)
        verify(tile.module_selected.checked)  // no change during a run
    }

    function test_mixture_selects_matching_tiles() {
        const c = Qt.createQmlObject('import "qrc:/qml/widgets"; ModuleWidget { autoUpdate: true; idx: 0 }', this)
        probe.push({0: 1, 1: 2})
        BackEnd.update(0)
        for (let i = 0; i < 4; ++i) {
            BackEnd.cycle_mixture()          // to SF6: every SF6, SO2 and H2O module chosen
            if (BackEnd.gasMixtureLabel === "SF6")
                break
        }
        compare(BackEnd.gasMixtureLabel, "SF6")
        compare(c.module_type, BackEnd.module_data[0].type)
        verify(c.module_selected.checked)
        compare(BackEnd.selected_mask(), 3)
        BackEnd.cycle_mixture()
        BackEnd.cycle_mixture()
        BackEnd.cycle_mixture()              // O2/N2: O2 and H2O only
        compare(BackEnd.gasMixtureLabel, "O2/N2")
        compare(BackEnd.selected_mask(), 1)
        BackEnd.cycle_mixture()
        c.destroy()
    }

    function test_scroller_debounce() {
        brightness.clear()
        const s = scroller.slider
        const h = s.handle
        mousePress(h, h.width / 2, h.height / 2)
        for (let i = 1; i <= 5; ++i)
            mouseMove(h, h.width / 2, h.height / 2 + i * 10)
        const last = s.value
        mouseRelease(h, h.width / 2, h.height / 2)
        verify(last < 1)
        compare(brightness.count, 0)  // nothing while it moves
        brightness.wait(2000)
        compare(brightness.count, 1)
        compare(brightness.signalArguments[0][0], s.value)
    }

    function test_popup_centring() {
        popup.okBtnText = "Dismiss"
        popup.dismissBtnText = ""
        verify(popup.okBtn.visible !== false)
        compare(popup.okBtn.x, 402)
        compare(popup.dismissBtn.visible, false)
        popup.okBtnText = ""
        popup.dismissBtnText = "Close"
        compare(popup.dismissBtn.x, 402)
        popup.okBtnText = "Yes"
        popup.dismissBtnText = "No"
        verify(popup.okBtn.x < 402 && popup.dismissBtn.x > 402)
        compare(popup.okBtn.x + popup.okBtn.width / 2 + popup.dismissBtn.x + popup.dismissBtn.width / 2, 1024)
    }

    function test_radial_bar_sweep() {
        const r = Qt.createQmlObject('import "qrc:/qml/widgets"; RadialBar { maxValue: 100; spanAngle: 360 }', this)
        r.value = 25
        compare(r.sweep, 90)
        r.value = 250
        compare(r.sweep, 360)
        r.value = -4
        compare(r.sweep, 0)
        r.destroy()
    }
}
