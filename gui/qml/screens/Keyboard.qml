import QtQuick
import QtQuick.Controls
import "../designer"
import "../widgets"

// Stands in for the on-screen keyboards: a text line (typed on a real keyboard),
// the validation the shell relies on, save and back.
Rectangle {
    id: root
    property string keyboardLabel: ""
    property string keyboardType: ""
    property string hintText: ""
    property string inputText: ""
    property int cmdEnum: -1
    property string validatorType: "RGXVAL"
    property real dubValidatorBottom: -1e300
    property real dubValidatorTop: 1e300
    property int intValidatorBottom: -2147483647
    property int intValidatorTop: 2147483647
    property string errorText: "Invalid Input"
    property bool errorVisible: false
    property alias input: field
    property alias saveBtn: save
    property alias backBtn: nav.btn
    signal saved(string text, int cmdEnum)
    signal cancelled()
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    // A finite number inside the bounds (whole for IVAL); any text for RGXVAL.
    function valid(text) {
        if (validatorType === "RGXVAL")
            return true
        if (!/^\s*[-+]?(\d+\.?\d*|\.\d+)\s*$/.test(text))
            return false
        const v = Number(text)
        if (!isFinite(v))
            return false
        if (validatorType === "IVAL")
            return Number.isInteger(v) && v >= intValidatorBottom && v <= intValidatorTop
        return v >= dubValidatorBottom && v <= dubValidatorTop
    }
    function reset() {
        errorVisible = false
        field.text = inputText
        field.cursorPosition = field.text.length
    }
    function trySave() {
        if (!valid(field.text)) {
            errorVisible = true
            return
        }
        root.saved(field.text, cmdEnum)
    }

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: root.keyboardLabel
        showTime: false
    }
    Connections {
        target: nav.btn
        function onClicked() { root.cancelled() }
    }
    TextField {
        id: field
        objectName: "keyboardInput"
        x: 60
        y: 150
        width: root.width - 120
        height: 70
        font: Constants.largeFont
        placeholderText: root.hintText
        inputMethodHints: root.keyboardType === "number" ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
        onAccepted: root.trySave()
    }
    Text {
        x: 60
        y: 230
        visible: root.errorVisible
        text: root.errorText
        font: Constants.regularFont
        color: Constants.failColor
    }
    SmallWideBtn {
        id: save
        objectName: "keyboardSave"
        x: root.width - width - 60
        y: 300
        btnText: "Save"
        onClicked: root.trySave()
    }
}
