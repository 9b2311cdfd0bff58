import QtQuick
import BackEnd 1.0
import "../designer"
import "../widgets"

// The saved test logs: browse, export or delete the checked ones; open one to see its
// results, label, rename, save or delete it. The shell shows the pop-ups
// (popupSignal) and the text keyboard (showLogRenameKeyboard, answered through
// keyboardAnswer).
Item {
    id: root
    // Keyboard commands of the viewing state: the three labels, then the file name.
    enum LogCommands { LogUser = 0, LogLocation = 1, LogNotes = 2, LogRename = 4 }
    property string logFilename: ""
    property string savedFolder: BackEnd.logModel.savedFolder
    property string unsavedFolder: BackEnd.logModel.unsavedFolder
    // The login level (0 Default, 1 Admin, 2 Debug): the debug login exports JSON.
    property int currentUser: 0
    readonly property int debugLogin: 2
    property var lsBackClicked: function() { root.backClicked() }
    property alias fileSelector: selector
    property alias resultsView: view
    property alias navBar: nav
    property alias backBtn: nav.btn
    signal backClicked()
    signal update()
    signal showLogRenameKeyboard(string label, string input, int cmdEnum)
    signal popupSignal(string title, string data, string okText, string dismissText, bool success)
    width: Constants.width
    height: Constants.height
    state: "logBrowsing"

    // Back to the list, as the screen opens from the settings.
    function reset_page() {
        state = "logBrowsing"
    }
    function popup(title, text, ok) {
        popupSignal(title, text, "", "Dismiss", ok)
    }
    // Runs act on each checked file; the pop-up counts those it did and those it did not.
    function eachChecked(names, act, title, doneText, failedText) {
        if (names.length === 0)
            return
        let ok = 0
        for (const n of names)
            if (act(n))
                ++ok
        const failed = names.length - ok
        let text = ok + doneText
        if (failed > 0)
            text += "\n" + failed + failedText
        popup(title, text, failed === 0)
    }
    // Each checked file to the stick: JSON for the debug login, else CSV.
    function exportChecked(names) {
        eachChecked(names, n => currentUser === debugLogin ? BackEnd.export_log_json(n) : BackEnd.export_log_csv(n),
                    "Export Log Files", " File(s) successfully exported", " File(s) failed to export")
    }
    function deleteChecked(names) {
        eachChecked(names, function(n) {
            if (!BackEnd.do_delete_log(n))
                return false
            selector.setChecked(n, false)
            return true
        }, "Delete Log Files", " File(s) successfully deleted", " File(s) failed to be deleted")
    }
    // The loaded log's rows, leaving out slots without a row.
    function loadRows() {
        const out = []
        const src = BackEnd.logModel.log_module_data
        for (let i = 0; i < src.length; ++i)
            if (src[i] && src[i].type !== undefined && src[i].type !== "")
                out.push(src[i])
        view.rows = out
    }
    // The results view afresh from the loaded log.
    function resetView() {
        view.rows = []
        view.userField.text = BackEnd.logModel.username
        view.locationField.text = BackEnd.logModel.location
        view.notesField.text = BackEnd.logModel.notes
        loadRows()
    }
    function openLog(name) {
        BackEnd.get_log_file(name)
        update()
        logFilename = name
        resetView()
        state = "logViewing"
    }
    function saveLog() {
        const ok = BackEnd.save_log_metadata(logFilename, view.userField.text, view.locationField.text,
                                             view.notesField.text, true)
        popup("Log Save", ok ? "Log data successfully saved!" : "Unable to save log data.", ok)
        BackEnd.get_log_file(logFilename)
        resetView()
    }
    function deleteLog() {
        if (logFilename === "") {
            popup("Log Delete", "Failed to delete test.", false)
            return
        }
        if (BackEnd.do_delete_log(logFilename)) {
            popup("Log Delete", "Log successfully deleted!", true)
            logFilename = ""
            state = "logBrowsing"
        } else {
            popup("Log Delete", "Failed to delete test log.", false)
        }
    }
    function openKeyboard(label, text, cmd) {
        showLogRenameKeyboard(label, text, cmd)
    }
    // The keyboard's answer for the field it was opened for; -1 is a cancel.
    function keyboardAnswer(msg, cmdEnum) {
        switch (cmdEnum) {
        case LogScreen.LogCommands.LogUser:
            view.userField.text = msg
            break
        case LogScreen.LogCommands.LogLocation:
            view.locationField.text = msg
            break
        case LogScreen.LogCommands.LogNotes:
            view.notesField.text = msg
            break
        case LogScreen.LogCommands.LogRename: {
            if (msg === "")
                break
            // The log's name afterwards: the old one when the rename was refused.
            const n = BackEnd.rename_log(logFilename, msg)
            if (n !== "" && n !== logFilename)
                logFilename = n
            else
                popup("Log Rename", "Unable to rename the log to \"" + msg + "\".\nA name may not start with \".\", "
                      + "hold / ? \\ : * \" < > | or be taken by another log.", false)
            break
        }
        default:
            break
        }
    }

    Rectangle {
        id: browse
        objectName: "logBrowse"
        anchors.fill: parent
        color: Constants.backgroundColor
        TopNavBar {
            id: nav
            state: "title"
            pageTitle: "Log Files"
            btn.onClicked: root.lsBackClicked()
        }
        FileSelector {
            id: selector
            y: nav.height
            folder: "file://" + root.savedFolder
            onExportFiles: (names) => root.exportChecked(names)
            onDeleteFiles: (names) => root.deleteChecked(names)
            onFileSelected: (name) => root.openLog(name)
        }
    }
    ResultsScreenForm {
        id: view
        objectName: "logView"
        anchors.fill: parent
        newTestResults: false
        filename: root.logFilename
        nav.btn.onClicked: root.state = "logBrowsing"
        deleteBtn.onClicked: root.deleteLog()
        saveBtn.onClicked: root.saveLog()
        renameBtn.onClicked: root.openKeyboard("Filename", root.logFilename, LogScreen.LogCommands.LogRename)
        userField.btn.onClicked: root.openKeyboard("User", view.userField.text, LogScreen.LogCommands.LogUser)
        locationField.btn.onClicked: root.openKeyboard("Location", view.locationField.text, LogScreen.LogCommands.LogLocation)
        notesField.btn.onClicked: root.openKeyboard("Additional Notes", view.notesField.text, LogScreen.LogCommands.LogNotes)
        // An H2O row shows its result in the next unit.
        onRowClicked: (i) => {
            const r = view.rows[i]
            if (r && r.type === "H2O") {
                BackEnd.cycleUnits()
                BackEnd.reload_file()
                root.loadRows()
            }
        }
    }

    states: [
        State {
            name: "logBrowsing"
            PropertyChanges { target: browse; visible: true }
            PropertyChanges { target: view; visible: false }
        },
        State {
            name: "logViewing"
            PropertyChanges { target: browse; visible: false }
            PropertyChanges { target: view; visible: true }
        }
    ]
}
