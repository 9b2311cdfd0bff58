import QtQuick
import QtTest
import QtQuick.Window
import BackEnd 1.0
import "qrc:/qml/screens"

// The log screen: the list of saved logs, export and delete of the checked ones, and
// the viewing state (save, delete, rename).
TestCase {
    id: tc
    name: "LogScreen"
    when: windowShown
    width: 1024
    height: 600

    Window {
        width: 1024
        height: 600
        visible: true
        LogScreen { id: logs }
    }
    SignalSpy { id: popups; target: logs; signalName: "popupSignal" }
    SignalSpy { id: keyboards; target: logs; signalName: "showLogRenameKeyboard" }
    SignalSpy { id: backs; target: logs; signalName: "backClicked" }

    property var app: null
    readonly property string saved: "/var/opt/zor-udadezu-vezozuvi/saved/"
    property var sel: logs.fileSelector

    // Three logs, a.log oldest and b.log newest, and a file that is no log.
    function init() {
        logs.reset_page()
        logs.currentUser = 0
        probe.unplugStick()
        probe.clearSaved()
        probe.writeRunLog("a.log", 300)
        probe.writeRunLog("b.log", 100)
        probe.writeRunLog("c.log", 200)
        probe.writeRunLog("notes.txt", 50)
        sel.clearChecks()
        // The list follows the folder a moment later.
        tryVerify(() => sel.allNames().join("|") === "b.log|c.log|a.log", 5000, "the three logs listed")
        popups.clear()
        keyboards.clear()
        backs.clear()
    }
    // The row of a listed file, once the list has laid it out.
    function cleanup() {
        if (app !== null) {
            app.destroy()
            app = null
        }
    }
    // A save on either keyboard (the stand-in or the on-screen one).
    function keyboardSave(k) {
        if (typeof k.saveClicked === "function")
            k.saveClicked()
        else
            k.trySave()
    }
    function row(name) {
        tryVerify(() => findChild(sel.list, "fileRow_" + name) !== null, 5000, "no row for " + name)
        return findChild(sel.list, "fileRow_" + name)
    }
    function lastPopup() {
        verify(popups.count > 0, "no pop-up")
        return Array.from(popups.signalArguments[popups.count - 1])
    }

    function test_list_newest_first_without_other_files() {
        compare(sel.allNames(), ["b.log", "c.log", "a.log"])
        compare(logs.navBar.pageTitle, "Log Files")
        mouseClick(logs.navBar.btn)
        compare(backs.count, 1)
    }

    function test_check_and_select_all() {
        mouseClick(findChild(row("c.log"), "fileCheck"))
        compare(sel.selectedNames(), ["c.log"])
        mouseClick(sel.selectAllBtn)
        compare(sel.selectedNames(), ["b.log", "c.log", "a.log"])
        mouseClick(sel.selectAllBtn)        // all were checked: clears them
        compare(sel.selectedNames(), [])
    }

    function test_export_data() {
        return [
            { tag: "no stick", stick: false, user: 0,
              text: "0 File(s) successfully exported\n3 File(s) failed to export", ok: false, files: [] },
            { tag: "csv", stick: true, user: 0, text: "3 File(s) successfully exported", ok: true,
              files: ["a.csv", "b.csv", "c.csv"] },
            { tag: "admin csv", stick: true, user: 1, text: "3 File(s) successfully exported", ok: true,
              files: ["a.csv", "b.csv", "c.csv"] },
            { tag: "debug json", stick: true, user: 2, text: "3 File(s) successfully exported", ok: true,
              files: ["a.log", "b.log", "c.log"] },
        ]
    }
    function test_export(data) {
        if (data.stick)
            probe.plugStick()
        logs.currentUser = data.user
        mouseClick(sel.selectAllBtn)
        mouseClick(sel.exportBtn)
        compare(popups.count, 1)
        compare(lastPopup(), ["Export Log Files", data.text, "", "Dismiss", data.ok])
        compare(probe.stickFiles(), data.files)
    }

    function test_export_counts_each_failure() {
        // JSON copies never replace a file on the stick: the second export of b.log fails.
        probe.plugStick()
        logs.currentUser = 2
        logs.exportChecked(["b.log"])
        logs.exportChecked(["a.log", "b.log"])
        compare(lastPopup()[1], "1 File(s) successfully exported\n1 File(s) failed to export")
    }

    function test_nothing_checked_does_nothing() {
        probe.plugStick()
        mouseClick(sel.exportBtn)
        mouseClick(sel.deleteBtn)
        compare(popups.count, 0)
        compare(probe.stickFiles(), [])
        compare(sel.count, 3)
    }

    function test_delete_leaves_the_list() {
        mouseClick(findChild(row("a.log"), "fileCheck"))
        mouseClick(findChild(row("b.log"), "fileCheck"))
        mouseClick(sel.deleteBtn)
        compare(lastPopup(), ["Delete Log Files", "2 File(s) successfully deleted", "", "Dismiss", true])
        tryCompare(sel, "count", 1)
        compare(sel.allNames(), ["c.log"])
        compare(sel.selectedNames(), [])
        verify(probe.exists("/tmp/a.log"))
        verify(!probe.exists(saved + "a.log"))
        // A name that is gone already counts as a failure.
        logs.deleteChecked(["c.log", "gone.log"])
        compare(lastPopup()[1], "1 File(s) successfully deleted\n1 File(s) failed to be deleted")
        compare(lastPopup()[4], false)
    }

    function openB() {
        mouseClick(findChild(row("b.log"), "fileView"))
        compare(logs.state, "logViewing")
        compare(logs.logFilename, "b.log")
    }

    function test_view_shows_the_log_and_goes_back() {
        openB()
        verify(logs.resultsView.visible)
        compare(logs.resultsView.nav.pageTitle, "b.log")
        compare(logs.resultsView.rows.map(r => r.type), ["SO2", "H2O", "SF6"])
        compare(logs.resultsView.userField.text, "ann")
        compare(logs.resultsView.locationField.text, "bay 4")
        verify(!logs.resultsView.apbBar.visible)
        mouseClick(logs.resultsView.nav.btn)
        compare(logs.state, "logBrowsing")
        verify(!logs.resultsView.visible)
    }

    // A log that does not parse after a good one: the view shows the error line, none of b.log.
    function test_view_of_a_malformed_log_shows_nothing_stale() {
        openB()
        verify(!logs.resultsView.loadErrorLine.visible)
        mouseClick(logs.resultsView.nav.btn)
        probe.writeSaved("d.log", '{"Metadata": {"user": "zed"')
        mouseClick(findChild(row("d.log"), "fileView"))
        compare(logs.state, "logViewing")
        compare(logs.resultsView.rows.length, 0)
        compare(logs.resultsView.userField.text, "")
        compare(logs.resultsView.locationField.text, "")
        compare(findChild(logs.resultsView, "logTime").text, "")
        verify(logs.resultsView.loadErrorLine.visible)
        compare(logs.resultsView.loadErrorLine.text, "Test Log could not be Read: d.log")
        // The operator can still delete it.
        mouseClick(logs.resultsView.deleteBtn)
        compare(lastPopup(), ["Log Delete", "Log successfully deleted!", "", "Dismiss", true])
    }

    function test_view_save_labels() {
        openB()
        mouseClick(logs.resultsView.notesField.btn)
        compare(Array.from(keyboards.signalArguments[0]), ["Additional Notes", "", 2])
        logs.keyboardAnswer("valve, north side", 2)
        logs.keyboardAnswer("", -1)             // a cancelled keyboard changes nothing
        mouseClick(logs.resultsView.saveBtn)
        compare(lastPopup(), ["Log Save", "Log data successfully saved!", "", "Dismiss", true])
        verify(JSON.parse(probe.readFile(saved + "b.log"))["Metadata"]["notes"] === "valve, north side")
        // Loaded again: the field shows what the file holds.
        compare(logs.resultsView.notesField.text, "valve, north side")
        compare(logs.state, "logViewing")
    }

    function test_view_save_failure() {
        openB()
        logs.logFilename = "gone.log"
        mouseClick(logs.resultsView.saveBtn)
        compare(lastPopup(), ["Log Save", "Unable to save log data.", "", "Dismiss", false])
    }

    function test_view_delete() {
        openB()
        logs.logFilename = "gone.log"
        mouseClick(logs.resultsView.deleteBtn)
        compare(lastPopup(), ["Log Delete", "Failed to delete test log.", "", "Dismiss", false])
        compare(logs.state, "logViewing")
        logs.logFilename = ""
        logs.deleteLog()
        compare(lastPopup(), ["Log Delete", "Failed to delete test.", "", "Dismiss", false])
        logs.logFilename = "b.log"
        mouseClick(logs.resultsView.deleteBtn)
        compare(lastPopup(), ["Log Delete", "Log successfully deleted!", "", "Dismiss", true])
        compare(logs.state, "logBrowsing")
        tryCompare(sel, "count", 2)
        verify(probe.exists("/tmp/b.log"))
    }

    function test_rename_data() {
        return [
            { tag: "empty entry", entry: "", want: "b.log", refused: false },
            { tag: "new name", entry: "bay 4 check", want: "bay 4 check.log", refused: false },
            { tag: "taken", entry: "a", want: "b.log", refused: true },
            { tag: "character a stick refuses", entry: "what?", want: "b.log", refused: true },
            { tag: "other folder", entry: "../b2", want: "b.log", refused: true },
            { tag: "hidden by the list", entry: ".log", want: "b.log", refused: true },
        ]
    }
    function test_rename(data) {
        openB()
        mouseClick(logs.resultsView.renameBtn)
        compare(Array.from(keyboards.signalArguments[0]), ["Filename", "b.log", 4])
        popups.clear()
        logs.keyboardAnswer(data.entry, 4)
        // A refused name says so; the log keeps its name.
        compare(popups.count, data.refused ? 1 : 0)
        if (data.refused) {
            compare(popups.signalArguments[0][0], "Log Rename")
            verify(popups.signalArguments[0][1].indexOf("Unable to rename") === 0, popups.signalArguments[0][1])
            compare(popups.signalArguments[0][4], false)
        }
        compare(logs.logFilename, data.want)
        compare(logs.resultsView.nav.pageTitle, data.want)
        verify(probe.exists(saved + data.want))
        mouseClick(logs.resultsView.nav.btn)
        tryVerify(() => sel.allNames().indexOf(data.want) >= 0, 5000, "the renamed log listed")
    }

    // The shell shows the screen's pop-ups and keyboard and comes back to it.
    function test_through_the_shell() {
        const c = Qt.createComponent("qrc:/qml/App.qml")
        verify(c.status === Component.Ready, c.errorString())
        app = c.createObject(null)
        app.pollTimer.stop()
        const screen = app.logScreen
        screen.state = "logViewing"            // left open earlier: the settings open the list
        app.show(app.mainSettings)
        mouseClick(app.mainSettings.logBtn)
        verify(app.stack.currentItem === screen)
        compare(screen.state, "logBrowsing")
        let r = null
        tryVerify(() => (r = findChild(screen.fileSelector.list, "fileRow_b.log")) !== null, 5000)
        mouseClick(findChild(r, "fileView"))
        compare(screen.state, "logViewing")
        mouseClick(screen.resultsView.renameBtn)
        verify(app.stack.currentItem === app.keyboard)
        compare(app.keyboard.input.text, "b.log")
        app.keyboard.input.text = "renamed"
        keyboardSave(app.keyboard)
        verify(app.stack.currentItem === screen)
        compare(screen.logFilename, "renamed.log")
        mouseClick(screen.resultsView.deleteBtn)
        verify(app.stack.currentItem === app.popupScreen)
        compare(app.popupScreen.pageTitle, "Log Delete")
        compare(app.popupScreen.popupString, "Log successfully deleted!")
        verify(!app.popupScreen.okBtn.visible)
        mouseClick(app.popupScreen.dismissBtn)
        verify(app.stack.currentItem === screen)
        compare(screen.state, "logBrowsing")
        verify(!probe.exists(saved + "renamed.log"))
    }
}
