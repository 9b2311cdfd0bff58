import QtQuick
import QtTest
import QtQuick.Window
import BackEnd 1.0
import "qrc:/qml/screens"

// The results screen's pop-ups and the confirm screen's states.
TestCase {
    name: "ResultsConfirm"
    when: windowShown
    width: 1024
    height: 600

    ResultsScreen { id: results; visible: false }
    Window {
        width: 1024
        height: 600
        visible: true
        ConfirmScreen { id: confirm }
    }
    SignalSpy { id: done; target: results; signalName: "resultsComplete" }

    function cleanup() {
        if (BackEnd.get_auto_pumpback())
            BackEnd.set_auto_pumpback()
        done.clear()
    }

    function test_save_and_delete_texts() {
        BackEnd.get_log_file("missing.log")  // nothing loaded
        results.logFilename = "missing.log"
        results.save()
        verify(results.showPopup)
        compare(results.popup.pageTitle, "Log Save")
        compare(results.popup.popupString, "Unable to save log data. Would you like to pump back?")
        compare(results.popup.okBtnText, "Yes")
        compare(results.popup.dismissBtnText, "No")
        results.logFilename = ""
        results.deleteLog()
        compare(results.popup.pageTitle, "Log Delete")
        compare(results.popup.popupString, "Failed to delete test. Would you like to pump back?")
        probe.writeLog("d1.log")
        results.logFilename = "d1.log"
        results.deleteLog()
        compare(results.popup.popupString, "Log successfully deleted! Would you like to pump back?")
        // With auto pump-back on: the text alone and one button.
        BackEnd.set_auto_pumpback()
        probe.writeLog("s1.log")
        BackEnd.get_log_file("s1.log")
        results.logFilename = "s1.log"
        results.save()
        compare(results.popup.popupString, "Log successfully saved! ")
        compare(results.popup.okBtnText, "Dismiss")
        compare(results.popup.dismissBtnText, "")
        results.endScreen(results.popup.okBtnText === "Yes")
        compare(done.count, 1)
        compare(done.signalArguments[0][0], false)
    }

    function test_refused_rename_keeps_title() {
        probe.writeLog("r1.log")
        probe.writeLog("r2.log")
        BackEnd.get_log_file("r1.log")
        results.reset()
        compare(results.logFilename, "r1.log")
        results.keyboardAnswer("r2", 3)  // taken
        compare(results.logFilename, "r1.log")
        compare(results.form.nav.pageTitle, "r1.log")
        results.keyboardAnswer("r3", 3)
        compare(results.logFilename, "r3.log")
        compare(results.form.nav.pageTitle, "r3.log")
    }

    function test_confirm_states_data() {
        return [
            { tag: "question", type: "hose", st: "", json: '{"complete": true}', want: "start" },
            { tag: "hose", type: "hose", st: "progress", json: '{"complete": false}', want: "progress_hose" },
            { tag: "bag", type: "bag", st: "progress", json: '{}', want: "progress_bag" },
            { tag: "pumpback", type: "pumpback", st: "progress", json: '{}', want: "progress_pumpback" },
            { tag: "leak", type: "leakcheck", st: "progress", json: '{}', want: "progress_leakcheck" },
            { tag: "dry", type: "dry", st: "progress", json: '{}', want: "progress_dry_system" },
            { tag: "zero", type: "zsf6", st: "progress", json: '{}', want: "progress_dry_system" },
            { tag: "complete", type: "pumpback", st: "progress", json: '{"complete": true}', want: "complete" },
        ]
    }
    function test_confirm_states(row) {
        confirm.csScreenType = row.type
        confirm.csState = row.st
        confirm.csJson = row.json
        compare(confirm.screenState, row.want)
        compare(confirm.countdown.visible, row.st === "progress")
        compare(confirm.startArea.visible, row.want === "start")
        compare(confirm.resultArea.visible, row.want === "complete")
        compare(confirm.progressArea.visible, row.want.indexOf("progress_") === 0)
    }

    function test_confirm_texts_from_json() {
        confirm.csState = "progress"
        confirm.csProgressText = "Evac Hose in Progress"
        confirm.csJson = '{"complete": true}'
        compare(confirm.resultText, "Operation Complete")
        compare(confirm.progressText, "Evac Hose in Progress")
        confirm.csJson = '{"complete": true, "result_text": "", "success": true}'
        compare(confirm.resultText, "")
        verify(confirm.success)
        confirm.csJson = '{"complete": false, "progress_text": "Checking Hose for Leaks"}'
        compare(confirm.progressText, "Checking Hose for Leaks")
    }

    function test_debug_view_keeps_arrays_on_one_line() {
        const t = confirm.formatJson('{"b": [1, 2, 3], "a": {"c": true}}')
        compare(t, '{\n  "b": [1, 2, 3],\n  "a": {\n    "c": true\n  }\n}')
    }
}
