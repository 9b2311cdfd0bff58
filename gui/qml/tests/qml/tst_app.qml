import QtQuick
import QtTest
import BackEnd 1.0

// The application shell: start-up pop-up, poll, navigation, keyboards, test end.
TestCase {
    id: tc
    name: "App"
    when: windowShown
    property var app: null

    function makeApp(bootArgs) {
        probe.setBoot(bootArgs)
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
    function cleanup() {
        if (app !== null) {
            app.destroy()
            app = null
        }
        probe.clearSent()
        probe.setSendResult(0)
        probe.setUpdate(false, false)
        if (BackEnd.get_auto_pumpback())
            BackEnd.set_auto_pumpback()
    }
    function clickItem(item) {
        verify(item.visible, "clicked item is visible")
        mouseClick(item, item.width / 2, item.height / 2)
    }
    function findByName(parent, name) {
        if (parent.objectName === name)
            return parent
        const kids = parent.children
        for (let i = 0; i < kids.length; ++i) {
            const r = findByName(kids[i], name)
            if (r !== null)
                return r
        }
        return null
    }

    function test_boot_popup_data() {
        return [
            { tag: "count at limit", args: ["-b", "3", "-l", "3", "-s", "0"], title: "Update Failed", success: false },
            { tag: "no options", args: [], title: "Update Failed", success: false },
            { tag: "update failed", args: ["-b", "1", "-l", "3", "-s", "3"], title: "Update Failed", success: false },
            { tag: "update took", args: ["-b", "1", "-l", "3", "-s", "2"], title: "Update Successful", success: true },
            { tag: "ordinary start", args: ["-b", "1", "-l", "3", "-s", "0"], title: "", success: true },
        ]
    }
    function test_boot_popup(row) {
        app = makeApp(row.args)
        if (row.title === "") {
            compare(app.stack.depth, 1)
            verify(app.stack.currentItem === app.mainScreen)
            return
        }
        compare(app.stack.depth, 2)
        verify(app.stack.currentItem === app.popupScreen)
        compare(app.popupScreen.pageTitle, row.title)
        compare(app.popupScreen.success, row.success)
        compare(app.popupScreen.okBtnText, "Dismiss")
        verify(!app.popupScreen.dismissBtn.visible)
        clickItem(app.popupScreen.okBtn)
        verify(app.stack.currentItem === app.mainScreen)
    }

    // Counts the firmware screen's looks at the stick.
    QtObject {
        id: firmwareLooks
        property int looks: 0
        function device_connected() { looks++; return false }
        function detect_firmware() { return false }
    }
    function test_firmware_screen_is_not_polled() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        compare(app.pollTimer.interval, 250)
        app.show(app.firmwareUpdate)
        compare(app.pollTimer.interval, 1000)
        const reads = probe.reads()
        app.firmwareUpdate.backEnd = firmwareLooks
        firmwareLooks.looks = 0
        for (let i = 0; i < 3; ++i)
            app.updateScreenData()
        compare(probe.reads(), reads)
        compare(firmwareLooks.looks, 3)
        app.show(app.mainSettings)
        compare(app.pollTimer.interval, 250)
        app.show(app.mainScreen)
        app.updateScreenData()
        compare(probe.reads(), reads + 1)
    }

    function test_firmware_update_through_the_back_end() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        app.showFirmwareUpdate()
        const fw = app.firmwareUpdate
        probe.setUpdate(true, false)
        app.updateScreenData()
        compare(fw.firmwareState, "USBConnected")
        probe.setUpdate(true, true)
        app.updateScreenData()
        compare(fw.firmwareState, "USBDetected")
        const before = probe.handOvers()
        clickItem(findByName(fw, "fwUpdateBtn"))
        compare(fw.firmwareState, "Updating")
        // No way back while the update is handed over.
        mouseClick(fw.backBtn, fw.backBtn.width / 2, fw.backBtn.height / 2)
        verify(app.stack.currentItem === fw)
        tryVerify(function() { return probe.handOvers() === before + 1 }, 2000, "handed over")
        compare(fw.firmwareState, "Updating")
    }

    function test_popup_over_results_gives_fresh_stack() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        app.show(app.resultsScreen)
        app.showPopup("Title", "Text", "OK", "Cancel", true)
        compare(app.stack.depth, 2)
        clickItem(app.popupScreen.okBtn)
        compare(app.stack.depth, 1)
        verify(app.stack.currentItem === app.mainScreen)
        // Elsewhere a pop-up just closes.
        app.show(app.mainSettings)
        app.showPopup("Title", "Text", "OK", "Cancel", true)
        clickItem(app.popupScreen.dismissBtn)
        verify(app.stack.currentItem === app.mainSettings)
    }

    function test_confirm_and_cancel() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        clickItem(app.mainScreen.navBar.evacHoseBtn)
        verify(app.stack.currentItem === app.confirmScreen)
        compare(app.confirmScreen.csScreenType, "hose")
        compare(app.confirmScreen.screenState, "start")
        clickItem(findByName(app.confirmScreen, "yesBtn"))
        compare(probe.sentCount(), 1)
        compare(probe.sentId(0), probe.cmd("hose"))
        compare(app.confirmScreen.screenState, "progress_hose")
        clickItem(findByName(app.confirmScreen, "cancelBtn"))
        compare(probe.sentCount(), 2)
        compare(probe.sentId(1), probe.cmd("cancel"))
        verify(app.stack.currentItem === app.mainScreen)
        // "No" leaves without sending anything.
        app.pump_back()
        clickItem(findByName(app.confirmScreen, "noBtn"))
        compare(probe.sentCount(), 2)
        verify(app.stack.currentItem === app.mainScreen)
    }

    function test_function_texts_data() {
        return [
            { tag: "pump_back", type: "pumpback", progress: "Pump Back in Progress",
              text: "Are You Sure You Want to Pumpback? Please Confirm that a Vessel is Connected, or You Risk Damaging the Unit." },
            { tag: "evac_hose", type: "hose", progress: "Evac Hose in Progress",
              text: "Are You Sure You Want to Evac Your Hose? Please Confirm that there is No Vessel Connected, or You Will Pump All Your Gas to Atmosphere." },
            { tag: "leak_check", type: "leakcheck", progress: "Leak Check in Progress",
              text: "Are You Sure You Want to Run a Leak Check?" },
            { tag: "evac_bag", type: "bag", progress: "Evac Bag in Progress",
              text: "Are You Sure You Want to Evac Your Bag? This will Pump All Bag Contents to Atmosphere." },
            { tag: "dry_system", type: "dry", progress: "Dry System Function in Progress",
              text: "Are You Sure You Want to Run the Dry System Function?" },
            { tag: "zero_sf6", type: "zsf6", progress: "SF6 Adjusting Function in Progress",
              text: "Are You Sure You Want to Adjust Your SF6 Module Using 100% Pure SF6 Gas?\n\nBy clicking Yes, you confirm that: \n- You are Connected to 100% Pure SF6 Gas.\n- You have Evacuated the Hose and Internal Bag before Hooking up to the Gas." },
            { tag: "zero_sf6_at_0", type: "zsf6_zero", progress: "SF6 Adjusting Function in Progress",
              text: "Are You Sure You Want to Adjust Your SF6 Module Using Pure N2 Gas?\n\nBy clicking Yes, you confirm that: \n- You are connected to Pure N2 Gas.\n- You have Evacuated the Hose and Internal Bag before Hooking up to the Gas." },
        ]
    }
    function test_function_texts(row) {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        app[row.tag]()
        verify(app.stack.currentItem === app.confirmScreen)
        compare(app.confirmScreen.csScreenType, row.type)
        compare(app.confirmScreen.csConfirmText, row.text)
        compare(app.confirmScreen.csProgressText, row.progress)
        compare(app.confirmScreen.csState, "")
    }

    // The shell polls once as it starts: a waiting record shows on the first frame.
    function test_first_poll_at_start() {
        probe.push({0: 1, 1: 2}, 0, 20.5)
        const before = probe.reads()
        const c = Qt.createComponent("qrc:/qml/App.qml")
        verify(c.status === Component.Ready, c.errorString())
        app = c.createObject(null)
        verify(app !== null)
        app.pollTimer.stop()
        compare(probe.reads(), before + 1)
        compare(app.mainScreen.guage.vesselReading, "20.50")
    }

    function test_keyboard_handler_runs_once() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        app.show(app.resultsScreen)
        app.resultsScreen.userInput = "old"
        app.resultsScreen.openKeyboard("User", "old", 0)
        verify(app.stack.currentItem === app.keyboard)
        app.keyboard.input.text = "Ann"
        clickItem(app.keyboard.saveBtn)
        verify(app.stack.currentItem === app.resultsScreen)
        compare(app.resultsScreen.userInput, "Ann")
        // Coming back from the keyboard keeps what was typed (no reset).
        // A later answer meant for someone else does not reach the results screen.
        app.keyboardSignal("Bob", 0)
        compare(app.resultsScreen.userInput, "Ann")
    }

    // A limit keyboard replaced by the results of a finished test: what is typed on the
    // results screen goes to its own field only, never to the limit (the field numbers overlap).
    function test_stranded_keyboard_answer_changes_nothing() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        probe.writeCtrlCfg()
        probe.clearSaved()
        probe.writeRunLog("t1.log")
        const sf6Min = probe.ctrlLimit(2, "avg_min")
        const h2oMax = probe.ctrlLimit(1, "avg_max")
        app.show(app.testLimitsScreen)
        app.testLimitsScreen.setpointClicked(1)          // SF6 Min
        verify(app.stack.currentItem === app.keyboard)
        BackEnd.get_log_file("t1.log")
        BackEnd.testComplete()
        verify(app.stack.currentItem === app.resultsScreen)
        probe.clearSent()
        app.resultsScreen.openKeyboard("Location", "", 1)
        verify(app.stack.currentItem === app.keyboard)
        app.keyboard.input.text = "12"
        clickItem(app.keyboard.saveBtn)
        verify(app.stack.currentItem === app.resultsScreen)
        compare(app.resultsScreen.locationInput, "12")
        app.resultsScreen.openKeyboard("Additional Notes", "", 2)
        app.keyboard.input.text = "3"
        clickItem(app.keyboard.saveBtn)
        compare(app.resultsScreen.notesInput, "3")
        compare(probe.ctrlLimit(2, "avg_min"), sf6Min)
        compare(probe.ctrlLimit(1, "avg_max"), h2oMax)
        for (let i = 0; i < probe.sentCount(); ++i)
            verify(probe.sentId(i) !== probe.cmd("state_cfg"), "no limit change sent")
    }

    // An answer for another field of the same screen is not taken for this one.
    function test_keyboard_answer_bound_to_its_field() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        let got = []
        app.expectKeyboardAnswer(app.mainScreen, 3, function(msg, cmd) { got.push([msg, cmd]) })
        app.showStringKeyboard("Label", "", 2)
        app.keyboard.input.text = "x"
        clickItem(app.keyboard.saveBtn)
        compare(got.length, 0)
        // A second answer finds nothing pending.
        app.keyboardDone("y", 3)
        compare(got.length, 0)
    }

    function test_keyboard_refuses_bad_numbers() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        let got = []
        app.onNextKeyboardAnswer(function(msg, cmd) { got.push([msg, cmd]) })
        app.showDubKeyboard("Limit", "1.5", 7, -10, 10)
        for (const bad of ["-", ".", "1e", "11", "abc"]) {
            app.keyboard.input.text = bad
            clickItem(app.keyboard.saveBtn)
            verify(app.stack.currentItem === app.keyboard, bad)
            verify(app.keyboard.errorVisible)
        }
        app.keyboard.input.text = "-2.5"
        clickItem(app.keyboard.saveBtn)
        compare(got.length, 1)
        compare(got[0][0], "-2.5")
        compare(got[0][1], 7)
    }

    function test_settings_hooks() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        app.firmwareUpdate.firmwareState = "USBDetected"
        app.firmwareUpdate.detectAttempts = 4
        app.showFirmwareUpdate()
        verify(app.stack.currentItem === app.firmwareUpdate)
        compare(app.firmwareUpdate.firmwareState, "USBMissing")
        compare(app.firmwareUpdate.detectAttempts, 0)
        app.show(app.systemSettings)
        app.resetSf6ZeroPoints()
        compare(probe.sentCount(), 1)
        compare(app.popupScreen.pageTitle, "Reset SF6 0 Points")
        compare(app.popupScreen.popupString, "All SF6 Module Zero Points have been Reset")
        clickItem(app.popupScreen.okBtn)
        verify(app.stack.currentItem === app.systemSettings)
    }

    function test_navigation_data() {
        return [
            { tag: "system", btn: "systemBtn", to: "systemSettings" },
            { tag: "user", btn: "userBtn", to: "advancedLogin" },
            { tag: "log", btn: "logBtn", to: "logScreen" },
            { tag: "modules", btn: "modulesBtn", to: "moduleSettings" },
            { tag: "limits", btn: "testLimitsBtn", to: "testLimitsScreen" },
            { tag: "notices", btn: "infoBtn", to: "licenseScreen" },
        ]
    }
    function test_navigation(row) {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        clickItem(app.mainScreen.navBar.btn)
        verify(app.stack.currentItem === app.mainSettings)
        clickItem(app.mainSettings[row.btn])
        verify(app.stack.currentItem === app[row.to])
        compare(app.stack.depth, 1)
        clickItem(app[row.to].backBtn)
        // Every screen of the settings, the notices too, goes back to the settings.
        verify(app.stack.currentItem === app.mainSettings)
    }

    function test_get_json_val() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        const j = '{"a": 1, "b": {"c": "x"}, "e": ""}'
        compare(app.getJsonVal(j, "a", 5), 1)
        compare(app.getJsonVal(j, "z", 5), 5)
        compare(app.getJsonVal(j, "b", 5, "c"), "x")
        compare(app.getJsonVal(j, "e", "default"), "")
        compare(app.getJsonVal("not json", "a", 5), 5)
    }

    function test_results_yes_starts_pump_back() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        probe.writeLog("t1.log")
        BackEnd.get_log_file("t1.log")
        BackEnd.testComplete()
        verify(app.stack.currentItem === app.resultsScreen)
        compare(probe.sentId(0), probe.cmd("clear_test"))
        clickItem(findByName(app.resultsScreen, "saveBtn"))
        verify(app.resultsScreen.showPopup)
        compare(app.resultsScreen.popup.popupString, "Log successfully saved! Would you like to pump back?")
        clickItem(app.resultsScreen.popup.okBtn)
        // The pump-back confirm screen stays: the shell's pop-up rule does not replace it by main.
        verify(app.stack.currentItem === app.confirmScreen)
        compare(app.confirmScreen.csScreenType, "pumpback")
        compare(app.confirmScreen.csState, "progress")
        compare(probe.sentId(probe.sentCount() - 1), probe.cmd("pumpback"))
    }

    // The end of a test whose log is missing or does not parse: the results screen says
    // so and shows nothing of the test before it.
    function test_unreadable_log_never_shows_the_previous_results_data() {
        return [
            { tag: "no log written", log: "", text: "Test Log could not be Read" },
            { tag: "malformed", log: "bad.log", text: "Test Log could not be Read: bad.log" },
            { tag: "missing", log: "gone.log", text: "Test Log could not be Read: gone.log" },
        ]
    }
    function test_unreadable_log_never_shows_the_previous_results(row) {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        probe.clearSaved()
        probe.writeRunLog("good.log")
        probe.writeSaved("bad.log", '{"Metadata": {"user": "zed", "location": "')
        const res = app.resultsScreen
        // The previous test: its log shows.
        BackEnd.do_sample_clicked(1)
        probe.pushComplete("good.log")
        app.updateScreenData()
        verify(app.stack.currentItem === res)
        verify(res.module_data.length > 0)
        compare(res.userInput, "ann")
        compare(res.logFilename, "good.log")
        verify(findByName(res, "logTime").text !== "")
        verify(!res.form.loadErrorLine.visible)
        app.resultsDone(false)
        verify(app.stack.currentItem === app.mainScreen)
        // The next test's log cannot be read.
        BackEnd.do_sample_clicked(1)
        probe.pushComplete(row.log)
        app.updateScreenData()
        verify(app.stack.currentItem === res)
        compare(res.module_data.length, 0)
        compare(res.form.rowRepeater.count, 0)
        compare(res.userInput, "")
        compare(res.locationInput, "")
        compare(res.notesInput, "")
        compare(res.logFilename, "")
        compare(findByName(res, "logTime").text, "")
        verify(res.form.loadErrorLine.visible)
        compare(res.form.loadErrorLine.text, row.text)
    }

    // A function whose controller stops answering ends as failed after the grace time,
    // and the operator can leave the screen.
    function test_confirm_ends_when_the_controller_stops_answering() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        app.evac_hose()
        clickItem(findByName(app.confirmScreen, "yesBtn"))
        probe.push({}, 2)
        app.updateScreenData()
        compare(app.confirmScreen.screenState, "progress_hose")
        probe.advanceMs(4000)
        app.updateScreenData()
        compare(app.confirmScreen.screenState, "progress_hose")
        probe.advanceMs(7000)
        app.updateScreenData()
        compare(app.confirmScreen.screenState, "complete")
        verify(!app.confirmScreen.success)
        compare(app.confirmScreen.resultText, "Error: Controller not Answering. Evac Hose Function Result Unknown")
        // Records that come back do not turn it into a result.
        probe.push({}, 0, 14.5, 2)
        app.updateScreenData()
        compare(app.confirmScreen.resultText, "Error: Controller not Answering. Evac Hose Function Result Unknown")
        clickItem(findByName(app.confirmScreen, "dismissBtn"))
        verify(app.stack.currentItem === app.mainScreen)
        app.updateScreenData()
        verify(!app.mainScreen.errorBar.visible || app.mainScreen.errorBar.errText !== "Controller Not Answering")
    }

    function test_reopened_confirm_asks_again() {
        app = makeApp(["-b", "0", "-l", "3", "-s", "0"])
        app.evac_hose()
        clickItem(findByName(app.confirmScreen, "yesBtn"))
        probe.push({}, 2)
        app.updateScreenData()
        probe.push({}, 0, 14.5, 2)
        app.updateScreenData()
        compare(app.confirmScreen.screenState, "complete")
        clickItem(findByName(app.confirmScreen, "dismissBtn"))
        verify(app.stack.currentItem === app.mainScreen)
        app.evac_hose()
        compare(app.confirmScreen.screenState, "start")
    }
}
