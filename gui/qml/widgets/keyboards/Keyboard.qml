import QtQuick
import QtQuick.Controls

// All text and number entry: the shell opens it with a caption, a start text or hint,
// the caller's command number and bounds; a valid entry leaves through saved().
KeyboardForm {
    id: root
    property string validatorType: "RGXVAL"  // as the shell sets it: "DVAL", "IVAL" or "RGXVAL"
    property string inputText: ""
    property int maxLen: 200
    property int cmdEnum: -1
    readonly property Item input: inputField
    readonly property bool errorVisible: showErrText
    signal saved(string text, int cmdEnum)
    signal cancelled()
    validatorState: validatorType === "DVAL" ? KeyboardForm.DVAL
                    : validatorType === "IVAL" ? KeyboardForm.IVAL : KeyboardForm.RGXVAL

    onKeyPressed: (key) => keyClicked(key)
    onBackspacePressed: backspaceClicked()
    onClearPressed: clearClicked()
    onSwapPressed: swapKeyboard()
    onShiftPressed: shift = !shift
    onSavePressed: saveClicked()
    onBackPressed: backBtnClicked()
    // However it leaves the screen, a secret does not stay behind in the line.
    onVisibleChanged: if (!visible) forget()

    // Fresh each time it opens: the start text, the cursor at its end, the shell's pad.
    function reset() {
        showErrText = false
        shift = false
        numberPadShown = keyboardType === "number"
        inputField.text = inputText
        inputField.cursorPosition = inputField.length
        inputField.forceActiveFocus()
    }
    function showError(text) {
        errText = text
        showErrText = true
    }
    // Inserts at the cursor; the line's validator refuses what cannot form a value.
    function keyClicked(key) {
        if (inputField.length + key.length > maxLen)
            return
        const pos = inputField.cursorPosition
        const before = inputField.text
        inputField.insert(pos, key)
        if (inputField.text !== before)
            inputField.cursorPosition = pos + key.length
        inputField.cursorVisible = true
        showErrText = false
    }
    // Removes the character left of the cursor.
    function backspaceClicked() {
        const pos = inputField.cursorPosition
        if (pos > 0)
            inputField.remove(pos - 1, pos)
        inputField.cursorVisible = true
        showErrText = false
    }
    function clearClicked() {
        inputField.clear()
        showErrText = false
    }
    function swapKeyboard() {
        numberPadShown = !numberPadShown
    }
    function forget() {
        // A secret does not stay in the line after it has gone to its caller.
        if (echoMode === TextInput.Password) {
            inputField.clear()
            echoMode = TextInput.Normal
        }
    }
    function backBtnClicked() {
        forget()
        cancelled()
    }
    function saveClicked() {
        if (!validateInput())
            return
        const text = inputField.text
        forget()
        saved(text, cmdEnum)
    }
    function formatted(v) {
        return validatorState === KeyboardForm.IVAL ? String(v) : Number(v).toString()
    }
    // A finite number (a whole one for IVAL) inside the bounds; one outside is replaced
    // by the bound it passed and refused, so the operator sees what would be taken.
    function validateInput() {
        if (validatorState === KeyboardForm.RGXVAL)
            return true
        const text = inputField.text.trim()
        const isInt = validatorState === KeyboardForm.IVAL
        const pattern = isInt ? /^[-+]?\d+$/ : /^[-+]?(\d+\.?\d*|\.\d+)$/
        const v = Number(text)
        if (!pattern.test(text) || !isFinite(v)) {
            showError(isInt ? "Enter a whole number" : "Enter a number")
            return false
        }
        const bottom = isInt ? intValidatorBottom : dubValidatorBottom
        const top = isInt ? intValidatorTop : dubValidatorTop
        if (v > top || v < bottom) {
            inputField.text = formatted(v > top ? top : bottom)
            inputField.cursorPosition = inputField.length
            showError("Allowed range: " + formatted(bottom) + " to " + formatted(top))
            return false
        }
        return true
    }
}
