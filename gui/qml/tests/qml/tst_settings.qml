import QtQuick
import QtTest
import BackEnd 1.0
import ZULEnums 1.0

// The system and module settings screens inside the shell: keyboards, the clock
// seam, units, the external bag, brightness, module selection.
TestCase {
    id: tc
    name: "Settings"
    when: windowShown
    property var app: null
    // Command codes of the controller link.
    readonly property int cmdModuleAvgCount: 10
    readonly property int cmdResetBagFill: 15
    readonly property int cmdStateCfgChanged: 16
    readonly property int cmdResetSf6Zero: 20

    function makeApp() {
        probe.setBoot(["-b", "0", "-l", "3", "-s", "0"])
        const c = Qt.createComponent("qrc:/qml/App.qml")
        verify(c.status === Component.Ready, c.errorString())
        const a = c.createObject(null)
        verify(a !== null)
        a.pollTimer.stop()  // the tests poll by hand
        probe.push({0: 1, 1: 2})
        a.updateScreenData()
        probe.clearSent()
        return a
    }
    function init() {
        probe.setClock("2026-03-04T15:07:09Z")
        probe.clearClockSets()
        probe.clearRunner()
        probe.writeCtrlCfg()
        app = makeApp()
    }
    function cleanup() {
        if (app !== null) {
            app.destroy()
            app = null
        }
        probe.clearSent()
        BackEnd.selectedTempUnit = ZULEnums.Celcius
        BackEnd.selectedPressureUnit = ZULEnums.PSI
    }
    // Scrolls the settings so that item shows, then taps it.
    function clickItem(item) {
        const flick = app.systemSettings.flick
        const p = item.mapToItem(flick, 0, 0)
        if (item !== null && (p.y < 0 || p.y + item.height > flick.height) && flick.contentItem.children.length > 0) {
            const inContent = item.mapToItem(flick.contentItem, 0, 0)
            flick.contentY = Math.min(Math.max(0, inContent.y - 10), flick.contentHeight - flick.height)
        }
        verify(item.visible, "clicked item is visible")
        mouseClick(item, item.width / 2, item.height / 2)
    }
    function openSystem() {
        app.show(app.systemSettings)
        app.updateScreenData()
        verify(app.stack.currentItem === app.systemSettings)
    }
    function saveKeyboard(text) {
        verify(app.stack.currentItem === app.keyboard)
        app.keyboard.input.text = text
        mouseClick(app.keyboard.saveBtn, app.keyboard.saveBtn.width / 2, app.keyboard.saveBtn.height / 2)
    }
    function epoch(iso) { return Date.parse(iso) / 1000 }

    // The seconds are kept: an edit of one field moves no other, seconds included.
    function test_clock_fields_through_the_keyboard_data() {
        return [
            { tag: "year", btn: "yearBtn", label: "YY", entry: "27", set: "2027-03-04T15:07:09Z" },
            { tag: "month", btn: "monthBtn", label: "MM", entry: "11", set: "2026-11-04T15:07:09Z" },
            { tag: "day", btn: "dayBtn", label: "DD", entry: "30", set: "2026-03-30T15:07:09Z" },
            { tag: "hour PM", btn: "hourBtn", label: "hh", entry: "9", set: "2026-03-04T21:07:09Z" },
            { tag: "12 PM", btn: "hourBtn", label: "hh", entry: "12", set: "2026-03-04T12:07:09Z" },
            { tag: "minute", btn: "minuteBtn", label: "mm", entry: "45", set: "2026-03-04T15:45:09Z" },
        ]
    }
    function test_clock_fields_through_the_keyboard(row) {
        openSystem()
        compare(app.systemSettings.hourSp.setpointText, "03")
        compare(app.systemSettings.ampmSp.setpointText, "PM")
        clickItem(app.systemSettings[row.btn])
        compare(app.keyboard.keyboardLabel, row.label)
        saveKeyboard(row.entry)
        verify(app.stack.currentItem === app.systemSettings)
        compare(probe.clockSets(), [epoch(row.set)])
        compare(probe.runnerCalls(), ["hwclock --systohc"])
    }

    // The lower half is reached by dragging the groups themselves, upright and in the turned
    // stack, also when the drag starts on a button; a tap on a button still is a tap.
    function test_drag_moves_the_groups_data() {
        return [ { tag: "upright", flipped: false }, { tag: "turned", flipped: true } ]
    }
    function test_drag_moves_the_groups(row) {
        app.flipped = row.flipped
        openSystem()
        const flick = app.systemSettings.flick
        verify(flick.contentHeight > flick.height + 100, "content " + flick.contentHeight + " in " + flick.height)
        compare(flick.contentY, 0)
        // From a free spot between the groups, then from a button.
        mouseDrag(flick, flick.width / 2 + 5, flick.height - 20, 0, -150, Qt.LeftButton, Qt.NoModifier, 10)
        tryVerify(() => flick.contentY > 100, 2000, "moved " + flick.contentY)
        const moved = flick.contentY
        const btn = app.systemSettings.resetBagFillBtn
        const p = btn.mapToItem(flick, btn.width / 2, btn.height / 2)
        mouseDrag(flick, p.x, Math.max(p.y, 10), 0, 400, Qt.LeftButton, Qt.NoModifier, 10)
        tryVerify(() => flick.contentY < moved, 2000, "back " + flick.contentY)
        compare(flick.contentY, 0)
        compare(probe.sentCount(), 0)
        // As far as the bottom and no further.
        mouseDrag(flick, flick.width / 2 + 5, flick.height - 10, 0, -(flick.height - 20), Qt.LeftButton, Qt.NoModifier, 10)
        mouseDrag(flick, flick.width / 2 + 5, flick.height - 10, 0, -(flick.height - 20), Qt.LeftButton, Qt.NoModifier, 10)
        compare(flick.contentY, flick.contentHeight - flick.height)
        // A plain tap on a button of the lower half still reaches it.
        mouseClick(app.systemSettings.systemResetBtn)
        verify(app.stack.currentItem !== app.systemSettings)
        app.flipped = false
    }

    function test_keyboard_bounds_of_the_clock() {
        openSystem()
        clickItem(app.systemSettings.yearBtn)
        saveKeyboard("2026")  // two digits only
        verify(app.stack.currentItem === app.keyboard)
        verify(app.keyboard.errorVisible)
        mouseClick(app.keyboard.backBtn, 5, 5)
        verify(app.stack.currentItem === app.systemSettings)
        clickItem(app.systemSettings.hourBtn)
        saveKeyboard("13")
        verify(app.stack.currentItem === app.keyboard)
        mouseClick(app.keyboard.backBtn, 5, 5)
        compare(probe.clockSets(), [])
    }

    function test_am_pm_button() {
        openSystem()
        clickItem(app.systemSettings.ampmBtn)
        compare(probe.clockSets(), [epoch("2026-03-04T03:07:09Z")])
        probe.clearClockSets()
        probe.setClock("2026-03-04T00:30:00Z")
        app.updateScreenData()
        compare(app.systemSettings.hourSp.setpointText, "12")
        compare(app.systemSettings.ampmSp.setpointText, "AM")
        clickItem(app.systemSettings.ampmBtn)
        compare(probe.clockSets(), [epoch("2026-03-04T12:30:00Z")])
    }

    function test_no_such_date_changes_nothing() {
        probe.setClock("2026-02-10T08:00:00Z")
        openSystem()
        clickItem(app.systemSettings.dayBtn)
        verify(!app.systemSettings.errorLine.visible)
        saveKeyboard("31")
        verify(app.stack.currentItem === app.systemSettings)
        compare(probe.clockSets(), [])
        compare(probe.runnerCalls(), [])
        verify(app.systemSettings.errorLine.visible)
        compare(app.systemSettings.errorLine.text, "Date not changed: no such day")
        clickItem(app.systemSettings.dayBtn)
        saveKeyboard("28")
        compare(probe.clockSets(), [epoch("2026-02-28T08:00:00Z")])
        verify(!app.systemSettings.errorLine.visible)
    }

    function test_empty_or_cancelled_entry_changes_nothing() {
        openSystem()
        const bag = probe.ctrlBag()
        for (const k of [ZULEnums.Year, ZULEnums.Month, ZULEnums.Day, ZULEnums.Hour, ZULEnums.Minute,
                         ZULEnums.EXTBAG_EN, ZULEnums.EXTBAG_CAPL, ZULEnums.BAG_OVERRIDE])
            app.systemSettings.keyboardAnswer("", k)
        clickItem(app.systemSettings.minuteBtn)
        mouseClick(app.keyboard.backBtn, 5, 5)  // the keyboard answers ("", -1)
        verify(app.stack.currentItem === app.systemSettings)
        compare(probe.clockSets(), [])
        compare(probe.sentCount(), 0)
        compare(probe.ctrlBag(), bag)
    }

    function test_temperature_units_cycle() {
        openSystem()
        const btn = app.systemSettings.tempUnitBtn
        const sp = app.systemSettings.tempUnitSp
        compare(sp.setpointText, "°C")
        const seen = []
        for (let i = 0; i < 3; ++i) {
            clickItem(btn)
            seen.push([BackEnd.selectedTempUnit, sp.setpointText])
        }
        compare(seen, [[ZULEnums.Farenheit, "°F"], [ZULEnums.Kelvin, "K"], [ZULEnums.Celcius, "°C"]])
    }

    function test_pressure_units_cycle() {
        openSystem()
        const btn = app.systemSettings.pressureUnitBtn
        const sp = app.systemSettings.pressureUnitSp
        compare(sp.setpointText, "PSI")
        const seen = []
        for (let i = 0; i < 4; ++i) {
            clickItem(btn)
            seen.push([BackEnd.selectedPressureUnit, sp.setpointText])
        }
        compare(seen, [[ZULEnums.Bar, "Bar"], [ZULEnums.KPascals, "KPa"], [ZULEnums.MPascals, "MPa"],
                       [ZULEnums.PSI, "PSI"]])
    }

    function test_h2o_unit_and_mixture_buttons() {
        openSystem()
        const h2o = BackEnd.selectedH2ODisplayUnit
        clickItem(app.systemSettings.h2oUnitBtn)
        compare(BackEnd.selectedH2ODisplayUnit, (h2o + 1) % 3)
        compare(app.systemSettings.h2oUnitSp.setpointText, BackEnd.selectedH2ODisplayUnitLabel)
        const seen = []
        for (let i = 0; i < 4; ++i) {
            clickItem(app.systemSettings.mixtureBtn)
            seen.push(app.systemSettings.mixtureSp.setpointText)
        }
        // Four mixtures, back to the first.
        compare(seen.length, 4)
        compare(new Set(seen).size, 4)
        clickItem(app.systemSettings.h2oUnitBtn)
        clickItem(app.systemSettings.h2oUnitBtn)
        compare(BackEnd.selectedH2ODisplayUnit, h2o)
    }

    function test_sf6_carrier_step() {
        const start = BackEnd.selectedSF6Carrier
        const seen = []
        for (let i = 0; i < 3; ++i) {
            app.systemSettings.cycleSf6Carrier()
            seen.push(BackEnd.selectedSF6CarrierLabel)
        }
        compare(BackEnd.selectedSF6Carrier, start)
        const order = ["None", "CF4", "N2"]
        compare(seen, [order[(start + 1) % 3], order[(start + 2) % 3], order[start]])
    }

    function test_external_bag_reaches_the_controller_file() {
        openSystem()
        const s = app.systemSettings
        verify(!s.extBagCheck.checked)
        clickItem(s.extBagCheck)
        compare(probe.ctrlBag().enabled, 1)
        verify(s.extBagCheck.checked)
        compare(BackEnd.m_bag_cfg_setter.external_bag_enabled, 1)
        compare(probe.sentCount(), 1)
        compare(probe.sentId(0), cmdStateCfgChanged)
        clickItem(s.extBagCheck)
        compare(probe.ctrlBag().enabled, 0)
        verify(!s.extBagCheck.checked)

        probe.clearSent()
        clickItem(s.capacityBtn)
        compare(app.keyboard.keyboardLabel, "Capacity")
        saveKeyboard("150")  // 5 to 100 L
        verify(app.stack.currentItem === app.keyboard)
        saveKeyboard("42.5")
        verify(app.stack.currentItem === s)
        compare(probe.ctrlBag().capacity, 42.5)
        compare(probe.ctrlBag().enabled, 0)
        app.updateScreenData()
        compare(s.capacitySp.setpointText, "42.5 L")
        compare(probe.sentCount(), 1)

        probe.clearSent()
        clickItem(s.resetBagFillBtn)
        compare(probe.sentCount(), 1)
        compare(probe.sentId(0), cmdResetBagFill)
    }

    function test_external_bag_box_follows_the_file() {
        openSystem()
        probe.removeCtrlCfg()  // the write fails
        const s = app.systemSettings
        clickItem(s.extBagCheck)
        verify(!s.extBagCheck.checked)
        compare(probe.sentCount(), 0)
    }

    function test_buttons_reach_the_shell() {
        openSystem()
        const s = app.systemSettings
        clickItem(s.systemResetBtn)
        verify(app.stack.currentItem === app.resetSystem)
        app.show(s)
        clickItem(s.updateBtn)
        verify(app.stack.currentItem === app.firmwareUpdate)
        compare(app.firmwareUpdate.firmwareState, "USBMissing")
        app.show(s)
        clickItem(s.adjustSf6Btn)
        verify(app.stack.currentItem === app.confirmScreen)
        compare(app.confirmScreen.csScreenType, "zsf6")
        app.show(s)
        clickItem(s.adjustSf6ZeroBtn)
        compare(app.confirmScreen.csScreenType, "zsf6_zero")
        app.show(s)
        probe.clearSent()
        clickItem(s.resetSf6Btn)
        compare(probe.sentCount(), 1)
        compare(probe.sentId(0), cmdResetSf6Zero)
        verify(app.stack.currentItem === app.popupScreen)
        compare(probe.sentCount(), 1)
    }

    function test_shown_values() {
        openSystem()
        const s = app.systemSettings
        compare(s.yearSp.setpointText, "26")
        compare(s.monthSp.setpointText, "03")
        compare(s.daySp.setpointText, "04")
        compare(s.minuteSp.setpointText, "07")
        compare(s.sN, BackEnd.syscfg.sn)
        compare(s.firmware, BackEnd.syscfg.version)
        verify(s.firmware !== "")
    }

    // Drags the brightness handle through the given fractions of the track (from the top).
    function drag(slider, fractions) {
        const x = slider.width / 2
        const y0 = slider.visualPosition * (slider.height - 50) + 25
        mousePress(slider, x, y0)
        for (const f of fractions)
            mouseMove(slider, x, f * slider.height, -1, Qt.LeftButton)
        mouseRelease(slider, x, fractions[fractions.length - 1] * slider.height)
    }
    function test_brightness_once_per_settled_move() {
        openSystem()
        const s = app.systemSettings
        s.brightnessSettleMs = 20
        const slider = s.scroller.slider
        drag(slider, [0.2, 0.4, 0.5])
        compare(probe.runnerCalls(), [])  // still moving
        tryVerify(function() { return probe.runnerCalls().length === 1 })
        const level = Math.floor(slider.value * 255)
        verify(slider.value < 0.7 && slider.value > 0.3, "value " + slider.value)
        compare(probe.runnerCalls(), ["viz_adav --backlightset " + level])
        wait(60)
        compare(probe.runnerCalls().length, 1)
        drag(slider, [0.9])
        tryVerify(function() { return probe.runnerCalls().length === 2 })
    }

    // ---- module settings
    function openModules(modules) {
        probe.pushIdentities(modules)
        app.updateScreenData()
        app.show(app.moduleSettings)
        verify(app.stack.currentItem === app.moduleSettings)
    }
    function buttons() {
        return app.moduleSettings.moduleButtons.map(function(b) { return b.label + "@" + b.chan })
    }

    function test_first_shown_module_is_selected() {
        openModules([{ slot: 0, type: 1, sn: "H2O-100", version: "2.1", caldate: "250110" },
                     { slot: 2, type: 3, sn: "SO2-300", version: "1.4", caldate: "241201" },
                     { slot: 4, type: 2, sn: "SF6-500", version: "3.0", caldate: "250301" }])
        const m = app.moduleSettings
        // The rows' own order: SO2, SF6, H2O, then the vessel-pressure row.
        compare(buttons(), ["SO2@2", "SF6@4", "H2O@0", "PSI@9"])
        compare(m.selectedChan, 2)
        compare(m.moduleTitle, "SO2")
        compare(m.snText, "SO2-300")
        compare(m.versionText, "1.4")
        compare(m.calDateText, "01Dec24")
        compare(m.calExpText, "Dec 2025")
        compare(m.slotText, "Slot 3")

        // A tap on another module, then a new record refreshes what is shown.
        const list = m.moduleList
        let sf6 = null
        for (let i = 0; i < list.contentItem.children.length; ++i)
            if (list.contentItem.children[i].btnText === "SF6")
                sf6 = list.contentItem.children[i]
        verify(sf6 !== null)
        mouseClick(sf6, sf6.width / 2, sf6.height / 2)
        compare(m.snText, "SF6-500")
        compare(m.calExpText, "Mar 2027")  // SF6 modules: two years
        probe.pushIdentities([{ slot: 0, type: 1, sn: "H2O-100", version: "2.1", caldate: "250110" },
                              { slot: 4, type: 2, sn: "SF6-501", version: "3.1", caldate: "250301" }])
        app.updateScreenData()
        compare(m.snText, "SF6-501")
        compare(m.versionText, "3.1")
        compare(buttons(), ["SF6@4", "H2O@0", "PSI@9"])
    }

    function test_no_module_selects_slot_9() {
        openModules([])
        const m = app.moduleSettings
        compare(m.selectedChan, 9)
        compare(m.moduleTitle, "PSI")
        compare(m.snText, "PSI-9009")
        compare(m.calExpText, "N/A")
        // On the next entry the first module shown is chosen again.
        app.show(app.mainScreen)
        openModules([{ slot: 5, type: 5, sn: "O2-600", version: "1", caldate: "" }])
        compare(m.selectedChan, 5)
        compare(m.calDateText, "N/A")
    }

    function test_modules_of_one_type_show_their_slot() {
        openModules([{ slot: 0, type: 3, sn: "A", version: "1", caldate: "" },
                     { slot: 6, type: 3, sn: "B", version: "1", caldate: "" },
                     { slot: 2, type: 1, sn: "C", version: "1", caldate: "" }])
        compare(buttons(), ["SO2 (Slot 1)@0", "SO2 (Slot 7)@6", "H2O@2", "PSI@9"])
        compare(app.moduleSettings.moduleTitle, "SO2")
    }

    function test_setting_label_loses_its_colon() {
        openModules([{ slot: 1, type: 2, sn: "SF6-1", version: "1", caldate: "" }])
        const m = app.moduleSettings
        m.identity.setpointClicked("Avg Count:", "5", ZULEnums.SF6AvgCount, "IVAL", 1, 100)
        verify(app.stack.currentItem === app.keyboard)
        compare(app.keyboard.keyboardLabel, "Avg Count")
        compare(app.keyboard.hintText, "5")
        saveKeyboard("7")
        verify(app.stack.currentItem === m)
        compare(probe.sentCount(), 1)
        compare(probe.sentId(0), cmdModuleAvgCount)
        compare(probe.sentArg(0), 7)
        // Cancelled: nothing sent.
        m.setpointClicked("Avg Band", "", ZULEnums.SF6AvgBand, "DVAL", 0, 10)
        compare(app.keyboard.keyboardLabel, "Avg Band")
        mouseClick(app.keyboard.backBtn, 5, 5)
        verify(app.stack.currentItem === m)
        m.keyboardAnswer("", ZULEnums.SF6AvgBand)
        compare(probe.sentCount(), 1)
    }
}
