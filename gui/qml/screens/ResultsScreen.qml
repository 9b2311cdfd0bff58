import QtQuick
import BackEnd 1.0
import "../designer"
import "../widgets"

// The log of the test just finished: label it, rename, save or delete it, and say
// whether to pump the gas back (resultsComplete).
Item {
    id: root
    enum MDFields { MDUsername, MDLocation, MDNotes, MDFilename }
    property alias module_data: form.rows
    property bool showPopup: false
    property string apb_state: BackEnd.apbModel.state
    property string apb_status: BackEnd.apbModel.status
    property alias logFilename: form.filename
    property alias newTestResults: form.newTestResults
    property alias userInput: form.userField.text
    property alias locationInput: form.locationField.text
    property alias notesInput: form.notesField.text
    property bool keyboardActive: false
    property int keyboardField: -1
    readonly property string savePopupTitle: "Save Test Results"
    readonly property string savePopupData: "Test Results successfully saved!"
    property alias form: form
    property alias popup: popup
    signal showMetadataKeyboard(string label, string input, int cmdEnum)
    signal resultsComplete(bool doPumpback)
    width: Constants.width
    height: Constants.height

    function reset() {
        logFilename = BackEnd.logModel.filename
        userInput = BackEnd.logModel.username
        locationInput = BackEnd.logModel.location
        notesInput = BackEnd.logModel.notes
        keyboardActive = false
        showPopup = false
    }
    // The log's rows, leaving out slots without a row.
    function loadRows() {
        const out = []
        const src = BackEnd.logModel.log_module_data
        for (let i = 0; i < src.length; ++i)
            if (src[i] && src[i].type !== undefined && src[i].type !== "")
                out.push(src[i])
        module_data = out
    }
    function openKeyboard(label, text, field) {
        keyboardActive = true
        keyboardField = field
        showMetadataKeyboard(label, text, field)
    }
    // The keyboard's answer for the field it was opened for.
    function keyboardAnswer(msg, cmdEnum) {
        switch (cmdEnum) {
        case ResultsScreen.MDFields.MDUsername:
            userInput = msg
            BackEnd.save_persistent_username(msg)
            break
        case ResultsScreen.MDFields.MDLocation:
            locationInput = msg
            BackEnd.save_persistent_location(msg)
            break
        case ResultsScreen.MDFields.MDNotes:
            notesInput = msg
            break
        case ResultsScreen.MDFields.MDFilename: {
            const n = BackEnd.rename_log(logFilename, msg)
            if (n !== "")
                logFilename = n
            break
        }
        case -1:
            break
        default:
            console.log("Invalid cmd enum")
        }
    }
    function save() {
        if (!BackEnd.save_log_metadata(logFilename, userInput, locationInput, notesInput, false)) {
            doPopup("Log Save", "Unable to save log data. ", false)
            return
        }
        const ok = BackEnd.save_log(logFilename)
        doPopup("Log Save", ok ? "Log successfully saved! " : "Failed to save test. ", ok)
    }
    function deleteLog() {
        if (logFilename === "") {
            doPopup("Log Delete", "Failed to delete test. ", false)
            return
        }
        const ok = BackEnd.do_delete_log(logFilename)
        doPopup("Log Delete", ok ? "Log successfully deleted! " : "Failed to delete test. ", ok)
    }
    function doPopup(title, text, ok) {
        popup.pageTitle = title
        popup.success = ok
        if (BackEnd.get_auto_pumpback()) {
            popup.popupString = text
            popup.okBtnText = "Dismiss"
            popup.dismissBtnText = ""
        } else {
            popup.popupString = text + "Would you like to pump back?"
            popup.okBtnText = "Yes"
            popup.dismissBtnText = "No"
        }
        showPopup = true
    }
    function endScreen(pump) {
        showPopup = false
        resultsComplete(pump)
    }

    ResultsScreenForm {
        id: form
        visible: !root.showPopup
        apbState: root.apb_state
        apbStatus: root.apb_status
        nav.btn.onClicked: root.endScreen(false)
        deleteBtn.onClicked: root.deleteLog()
        saveBtn.onClicked: root.save()
        renameBtn.onClicked: root.openKeyboard("Filename", root.logFilename, ResultsScreen.MDFields.MDFilename)
        userField.btn.onClicked: root.openKeyboard("User", root.userInput, ResultsScreen.MDFields.MDUsername)
        locationField.btn.onClicked: root.openKeyboard("Location", root.locationInput, ResultsScreen.MDFields.MDLocation)
        notesField.btn.onClicked: root.openKeyboard("Additional Notes", root.notesInput, ResultsScreen.MDFields.MDNotes)
        apbBar.iconBtn.onClicked: BackEnd.stop_auto_pumpback()
        apbBar.btn.onClicked: BackEnd.stop_auto_pumpback()
        onRowClicked: (i) => {
            const r = root.module_data[i]
            if (r && r.type === "H2O") {
                BackEnd.cycleUnits()
                BackEnd.reload_file()
                root.loadRows()
            }
        }
    }
    Popup {
        id: popup
        objectName: "resultsPopup"
        visible: root.showPopup
        backBtn.onClicked: root.endScreen(false)
        okBtn.onClicked: root.endScreen(okBtnText === "Yes")
        dismissBtn.onClicked: root.endScreen(false)
    }
}
