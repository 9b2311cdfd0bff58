import QtQuick
import QtTest
import QtQuick.Window
import BackEnd 1.0
import TestLimitModel 1.0
import "qrc:/qml/screens"

// The test limits screen: the shown limits, the keyboard's bounds, what an entry
// stores, the unit buttons, and the presets (load, save, delete, highlight).
TestCase {
    id: tc
    name: "TestLimits"
    when: windowShown
    width: 1024
    height: 600
    property var app: null

    Window {
        width: 1024
        height: 600
        visible: true
        TestLimitsScreen { id: limits }
    }
    SignalSpy { id: keyboards; target: limits; signalName: "showKeyboard" }

    readonly property int h2o: 1
    readonly property int sf6: 2
    readonly property int so2: 3
    readonly property int o2: 5

    // The controller's built-in limits, shown in °C dew point at 1 bar, no carrier.
    function init() {
        probe.writeCtrlCfg()
        BackEnd.selectedTempUnit = 0
        BackEnd.selectedH2OLimitUnit = 0
        BackEnd.selectedSF6Carrier = 0
        TestLimitModel.load_limit_preset("Defaults")
        BackEnd.update_h2o_max()
        compare(TestLimitModel.loaded_preset_model, "Defaults")
        keyboards.clear()
    }
    function cleanup() {
        if (app !== null) {
            app.destroy()
            app = null
        }
        BackEnd.selectedTempUnit = 0
        BackEnd.selectedH2OLimitUnit = 0
        BackEnd.selectedSF6Carrier = 0
    }
    // The other screens' tests run without a controller file.
    function cleanupTestCase() {
        probe.removeFile("/data/cfg/ctrl_cfg.json")
    }
    function bound(idx, field) { return BackEnd.test_limit_cfg[idx][field] }
    function presetButton(name) {
        tryVerify(() => findChild(limits.presetList, "preset_" + name) !== null, 5000, "no button " + name)
        return findChild(limits.presetList, "preset_" + name)
    }
    function lastKeyboard() { return Array.from(keyboards.signalArguments[keyboards.count - 1]) }
    // A save on either keyboard (the stand-in or the on-screen one).
    function keyboardSave(k) {
        if (typeof k.saveClicked === "function")
            k.saveClicked()
        else
            k.trySave()
    }

    function test_shows_the_limits() {
        compare(limits.navBar.pageTitle, "Dorn Test Limits")
        compare(limits.so2Setpoint.setpointText, "12 PPMV")
        compare(limits.sf6Setpoint.setpointText, "97%")
        compare(limits.h2oSetpoint.setpointText, "-36.00")
        compare(limits.o2Setpoint.setpointText, "22%")
        compare(limits.sf6CarrierSelector.btnText, "None")
        compare(limits.h2oUnitsSelector.btnText, "DP °C atm")
        verify(presetButton("Defaults").loaded)
    }

    function test_keyboard_bounds_data() {
        return [
            { tag: "SO2", sp: "so2Setpoint", unit: 0, want: ["SO2 Max (PPMV)", "12", 0, "IVAL", 1, 499] },
            { tag: "SF6", sp: "sf6Setpoint", unit: 0, want: ["SF6 Min (%)", "97", 1, "DVAL", 2, 99] },
            { tag: "H2O ppmv", sp: "h2oSetpoint", unit: 2, want: ["H2O Max (PPMV)", null, 2, "DVAL", 0, 10000] },
            { tag: "H2O dew point", sp: "h2oSetpoint", unit: 0, want: ["H2O Max (DP °C atm)", "-36.00", 2, "DVAL", -55, 0] },
            { tag: "O2", sp: "o2Setpoint", unit: 0, want: ["O2 Max (%)", "22", 3, "DVAL", 0, 99.9] },
        ]
    }
    function test_keyboard_bounds(data) {
        BackEnd.selectedH2OLimitUnit = data.unit
        BackEnd.update_h2o_max()
        mouseClick(findChild(limits, data.sp).setpoint)
        compare(keyboards.count, 1)
        const got = lastKeyboard()
        const want = data.want.slice()
        if (want[1] === null)
            want[1] = got[1]             // the ppmv of -36 °C, checked elsewhere
        if (data.tag === "H2O dew point") {
            want[4] = BackEnd.h2oLimitInputMin
            want[5] = BackEnd.h2oLimitInputMax
        }
        compare(got, want)
    }

    function test_so2_500_refused_by_the_keyboard() {
        const c = Qt.createComponent("qrc:/qml/App.qml")
        verify(c.status === Component.Ready, c.errorString())
        app = c.createObject(null)
        app.pollTimer.stop()
        app.show(app.testLimitsScreen)
        mouseClick(app.testLimitsScreen.so2Setpoint.setpoint)
        verify(app.stack.currentItem === app.keyboard)
        compare(app.keyboard.validatorType, "IVAL")
        compare(app.keyboard.intValidatorBottom, 1)
        compare(app.keyboard.intValidatorTop, 499)
        app.keyboard.input.text = "500"
        keyboardSave(app.keyboard)
        verify(app.stack.currentItem === app.keyboard)
        verify(app.keyboard.errorVisible)
        compare(bound(so2, "avg_max"), 12)
        compare(TestLimitModel.loaded_preset_model, "Defaults")
        app.keyboard.input.text = "499"
        keyboardSave(app.keyboard)
        verify(app.stack.currentItem === app.testLimitsScreen)
        compare(bound(so2, "avg_max"), 499)
        compare(app.testLimitsScreen.so2Setpoint.setpointText, "499 PPMV")
        compare(TestLimitModel.loaded_preset_model, "")
    }

    function test_entry_stores_data() {
        return [
            { tag: "SO2", cmd: 0, entry: "20", unit: 0, temp: 0, idx: 3, field: "avg_max", want: 20 },
            { tag: "SF6", cmd: 1, entry: "96.5", unit: 0, temp: 0, idx: 2, field: "avg_min", want: 96.5 },
            { tag: "O2", cmd: 3, entry: "19.5", unit: 0, temp: 0, idx: 5, field: "avg_max", want: 19.5 },
            { tag: "H2O ppmv", cmd: 2, entry: "200", unit: 2, temp: 0, idx: 1, field: "avg_max", want: "ppmv" },
            { tag: "H2O °C", cmd: 2, entry: "-30", unit: 0, temp: 0, idx: 1, field: "avg_max", want: -30 },
            { tag: "H2O °F vessel", cmd: 2, entry: "-22", unit: 1, temp: 1, idx: 1, field: "avg_max", want: -30 },
            { tag: "H2O K", cmd: 2, entry: "243.15", unit: 0, temp: 2, idx: 1, field: "avg_max", want: -30 },
        ]
    }
    function test_entry_stores(data) {
        BackEnd.selectedTempUnit = data.temp
        BackEnd.selectedH2OLimitUnit = data.unit
        limits.keyboardAnswer(data.entry, data.cmd)
        const want = data.want === "ppmv" ? BackEnd.ppmv_to_dpatm(200) : data.want
        fuzzyCompare(bound(data.idx, data.field), want, 1e-9)
        compare(TestLimitModel.loaded_preset_model, "")
        verify(!presetButton("Defaults").loaded)
    }

    // 0 PPMV has no dew point: refused with a line, the loaded preset stays highlighted.
    function test_refused_entry_says_so_and_keeps_the_preset() {
        BackEnd.selectedH2OLimitUnit = 2
        BackEnd.update_h2o_max()
        const before = bound(h2o, "avg_max")
        verify(!limits.errorLine.visible)
        limits.keyboardAnswer("0", 2)
        compare(bound(h2o, "avg_max"), before)
        compare(TestLimitModel.loaded_preset_model, "Defaults")
        verify(presetButton("Defaults").loaded)
        verify(limits.errorLine.visible)
        compare(limits.errorLine.text, "Limit not changed: H2O Max must be above 0 PPMV")
        // Without a controller file nothing can be stored either.
        probe.removeCtrlCfg()
        limits.keyboardAnswer("20", 0)
        compare(TestLimitModel.loaded_preset_model, "Defaults")
        compare(limits.errorLine.text, "Limit not changed: the controller settings cannot be read")
        probe.writeCtrlCfg()
        limits.keyboardAnswer("20", 0)
        verify(!limits.errorLine.visible)
        compare(TestLimitModel.loaded_preset_model, "")
    }

    function test_empty_entry_or_cancel_changes_nothing() {
        limits.keyboardAnswer("", 0)
        limits.keyboardAnswer("", -1)
        compare(bound(so2, "avg_max"), 12)
        compare(TestLimitModel.loaded_preset_model, "Defaults")
    }

    function test_unit_buttons_cycle_and_clear_the_preset() {
        const carriers = ["CF4", "N2", "None"]
        for (const want of carriers) {
            TestLimitModel.loaded_preset_model = "Defaults"
            mouseClick(limits.sf6CarrierSelector)
            compare(limits.sf6CarrierSelector.btnText, want)
            compare(TestLimitModel.loaded_preset_model, "")
        }
        const units = [["DP °C vessel", /^-36\.00$/], ["PPMV", /^\d+$/], ["DP °C atm", /^-36\.00$/]]
        for (const u of units) {
            TestLimitModel.loaded_preset_model = "Defaults"
            mouseClick(limits.h2oUnitsSelector)
            compare(limits.h2oUnitsSelector.btnText, u[0])
            verify(u[1].test(limits.h2oSetpoint.setpointText), limits.h2oSetpoint.setpointText)
            compare(TestLimitModel.loaded_preset_model, "")
        }
    }

    function test_preset_button_loads_and_highlights() {
        mouseClick(presetButton("NEW SF6 - IEC 60376"))
        compare(TestLimitModel.loaded_preset_model, "NEW SF6 - IEC 60376")
        compare(limits.so2Setpoint.setpointText, "7 PPMV")
        compare(limits.sf6Setpoint.setpointText, "98.5%")
        verify(presetButton("NEW SF6 - IEC 60376").loaded)
        verify(!presetButton("Defaults").loaded)
    }

    function test_save_and_delete_a_preset_data() {
        return [
            { tag: "ppmv", unit: 2, temp: 0 },
            { tag: "dew point in °F", unit: 0, temp: 1 },
        ]
    }
    function test_save_and_delete_a_preset(data) {
        BackEnd.selectedTempUnit = data.temp
        BackEnd.selectedH2OLimitUnit = data.unit
        BackEnd.update_h2o_max()
        limits.keyboardAnswer("20", 0)
        limits.keyboardAnswer("96.5", 1)
        const shownH2O = limits.h2oSetpoint.setpointText
        mouseClick(limits.saveBtn)
        compare(lastKeyboard(), ["Save Preset As", "", 4, "RGXVAL", 0, 0])
        limits.keyboardAnswer("Bay 4", 4)
        compare(TestLimitModel.loaded_preset_model, "Bay 4")
        verify(TestLimitModel.preset_model.indexOf("Bay 4") >= 0)
        verify(presetButton("Bay 4").loaded)
        const saved = JSON.parse(probe.readFile("/data/cfg/test_limit_presets.json"))["Bay 4"]
        compare(saved["limits"]["SO2"]["avg_max"], 20)
        compare(saved["limits"]["SF6"]["avg_min"], 96.5)
        compare(saved["limits"]["O2"]["avg_max"], 22)
        // The shown H2O value goes in as the dew point in °C.
        const v = Number(shownH2O)
        const wantH2O = data.unit === 2 ? BackEnd.ppmv_to_dpatm(v) : (v - 32) / 1.8
        fuzzyCompare(saved["limits"]["H2O"]["avg_max"], wantH2O, 1e-6)
        fuzzyCompare(saved["limits"]["H2O"]["avg_max"], -36, 0.2)
        mouseClick(limits.deleteBtn)
        verify(TestLimitModel.preset_model.indexOf("Bay 4") < 0)
        compare(TestLimitModel.loaded_preset_model, "")
    }

    function test_built_in_presets_stay() {
        mouseClick(limits.deleteBtn)   // "Defaults" is loaded
        verify(TestLimitModel.preset_model.indexOf("Defaults") >= 0)
        verify(limits.errorLine.visible)
        verify(limits.errorLine.text.indexOf("built-in") >= 0, limits.errorLine.text)
        limits.keyboardAnswer("Defaults", 4)
        compare(TestLimitModel.preset_model.length, 3)
        verify(limits.errorLine.visible)
        mouseClick(presetButton("Defaults"))
        verify(!limits.errorLine.visible)
    }

    // A dew point this dry shows as "0" PPMV, which has no dew point to store.
    function test_save_of_a_ppmv_limit_without_a_dew_point_is_refused() {
        BackEnd.set_h2o_max(-100)
        BackEnd.selectedH2OLimitUnit = 2
        BackEnd.update_h2o_max()
        compare(limits.h2oSetpoint.setpointText, "0")
        limits.keyboardAnswer("Dry", 4)
        verify(TestLimitModel.preset_model.indexOf("Dry") < 0)
        verify(limits.errorLine.visible)
        verify(limits.errorLine.text.indexOf("H2O") >= 0, limits.errorLine.text)
        const stored = JSON.parse(probe.readFile("/data/cfg/test_limit_presets.json"))
        verify(stored["Dry"] === undefined)
    }
}
