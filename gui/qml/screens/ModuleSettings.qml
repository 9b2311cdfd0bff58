import QtQuick
import BackEnd 1.0

// Module settings: the identity and calibration dates of each connected module,
// refreshed with every status record. A setting edit goes through the shell's
// keyboard (keyboardRequested) and reaches the controller as a module command.
ModuleSettingsForm {
    id: root
    signal backClicked()
    signal keyboardRequested(string label, string input, int cmdEnum, string validator, real bottom, real top)

    // The vessel-pressure row carries no type text of its own.
    function buttonLabel(row) {
        return row.type !== "" ? row.type : "PSI"
    }
    function rowOf(chan) {
        const rows = BackEnd.module_data
        for (let i = 0; i < rows.length; ++i)
            if (rows[i].chan === chan)
                return rows[i]
        return null
    }
    function refresh() {
        const rows = BackEnd.module_data
        const buttons = []
        const count = {}
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].is_visible && (rows[i].type !== "" || rows[i].chan === 9)) {
                const label = buttonLabel(rows[i])
                buttons.push({ chan: rows[i].chan, label: label, slot: rows[i].slot })
                count[label] = (count[label] || 0) + 1
            }
        }
        // Two modules of one type are told apart by their slot.
        for (const b of buttons)
            if (count[b.label] > 1 && b.slot !== "")
                b.label += " (Slot " + b.slot + ")"
        moduleButtons = buttons
        const r = rowOf(selectedChan)
        moduleTitle = r !== null && r.is_visible ? buttonLabel(r) : ""
        slotText = r !== null && r.slot !== "" ? "Slot " + r.slot : ""
        snText = r !== null ? r.sn : ""
        versionText = r !== null ? r.version : ""
        calDateText = r !== null ? r.calDate : ""
        calExpText = r !== null ? r.calDueDate : ""
    }
    function selectModule(chan) {
        selectedChan = chan
        refresh()
    }
    // On entry: the first module shown, slot 9 when none is.
    function reset_selected_module() {
        const rows = BackEnd.module_data
        let chan = 9
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i].is_visible) {
                chan = rows[i].chan
                break
            }
        }
        selectModule(chan)
    }
    // A setting's value pressed: its label without the colon names the keyboard.
    function setpointClicked(label, input, command, validator, bottom, top) {
        const name = label.endsWith(":") ? label.slice(0, -1) : label
        root.keyboardRequested(name, input, command, validator, bottom, top)
    }
    // The keyboard's answer: "" when it was left without saving.
    function keyboardAnswer(msg, cmdEnum) {
        if (msg === "" || cmdEnum < 0)
            return
        BackEnd.do_module_settings_cmd(msg, cmdEnum)
    }

    onModuleClicked: (chan) => selectModule(chan)
    identity.onSetpointClicked: (label, input, command, validator, bottom, top) =>
        setpointClicked(label, input, command, validator, bottom, top)
    Connections {
        target: root.backBtn
        function onClicked() { root.backClicked() }
    }
    Connections {
        target: BackEnd
        function onModuleDataChanged() { root.refresh() }
    }
    Component.onCompleted: refresh()
}
