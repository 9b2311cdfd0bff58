import QtQuick
import QtQuick.Controls
import "../../designer"
import ".."

// The keyboard's layout: the caption, the input line with its validator, the error
// line and the pad that is shown. It raises the key signals; Keyboard acts on them.
Rectangle {
    id: root
    enum ValidatorType { DVAL, IVAL, RGXVAL }
    property string keyboardLabel: ""
    property string keyboardType: ""  // "number": the number pad first
    property string hintText: ""
    property int validatorState: KeyboardForm.RGXVAL
    property int intValidatorBottom: -10000
    property int intValidatorTop: 10000
    property real dubValidatorBottom: -10000
    property real dubValidatorTop: 10000
    property int dubValidatorDecimals: 11
    property int echoMode: TextInput.Normal
    property bool numberPadShown: keyboardType === "number"
    property bool shift: false
    property bool showErrText: false
    property string errText: ""
    property alias inputField: field
    property alias backBtn: nav.btn
    property alias letterPad: letters
    property alias numberPad: numbers
    readonly property Item saveBtn: numberPadShown ? numbers.saveKey : letters.saveKey
    signal keyPressed(string key)
    signal backspacePressed()
    signal clearPressed()
    signal swapPressed()
    signal shiftPressed()
    signal savePressed()
    signal backPressed()
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: root.keyboardLabel
        showTime: false
    }
    Connections {
        target: nav.btn
        function onClicked() { root.backPressed() }
    }
    Rectangle {
        id: frame
        x: Constants.leftMargin
        y: 76
        width: root.width - 2 * Constants.leftMargin
        height: 72
        radius: 8
        border.width: 4
        border.color: Constants.mainColor
        color: Constants.backgroundColor
        TextField {
            id: field
            objectName: "keyboardInput"
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.topMargin: 4
            anchors.bottomMargin: 4
            background: null
            padding: 0
            font: Constants.largeFont
            color: Constants.mainColor
            placeholderText: root.hintText
            placeholderTextColor: "#8C8782"
            verticalAlignment: TextInput.AlignVCenter
            echoMode: root.echoMode
            passwordCharacter: "\u2022"
            inputMethodHints: root.echoMode === TextInput.Password ? Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                              : Qt.ImhNone
            selectByMouse: false
            validator: root.validatorState === KeyboardForm.DVAL ? dval
                       : root.validatorState === KeyboardForm.IVAL ? ival : null
            onAccepted: root.savePressed()
        }
    }
    // The pads send "." whatever the locale, so the validators read with "C".
    DoubleValidator {
        id: dval
        bottom: root.dubValidatorBottom
        top: root.dubValidatorTop
        decimals: root.dubValidatorDecimals
        notation: DoubleValidator.StandardNotation
        locale: "C"
    }
    IntValidator {
        id: ival
        bottom: root.intValidatorBottom
        top: root.intValidatorTop
        locale: "C"
    }
    Text {
        id: error
        objectName: "keyboardError"
        x: Constants.leftMargin + 4
        y: frame.y + frame.height + 4
        width: frame.width
        height: 28
        visible: root.showErrText
        text: root.errText
        font: Constants.lessSmallFont
        color: Constants.errorTextColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    LetterKeyboard {
        id: letters
        x: (root.width - width) / 2
        y: root.height - height - 12
        visible: !root.numberPadShown
        shift: root.shift
        onKeyPressed: (key) => root.keyPressed(key)
        onShiftPressed: root.shiftPressed()
        onBackspacePressed: root.backspacePressed()
        onSwapPressed: root.swapPressed()
        onSavePressed: root.savePressed()
    }
    NumberKeyboard {
        id: numbers
        x: (root.width - width) / 2
        y: root.height - height - 12
        visible: root.numberPadShown
        onKeyPressed: (key) => root.keyPressed(key)
        onBackspacePressed: root.backspacePressed()
        onClearPressed: root.clearPressed()
        onSwapPressed: root.swapPressed()
        onSavePressed: root.savePressed()
    }
}
