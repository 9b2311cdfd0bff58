import QtQuick
import "../../designer"

// The letter pad: q-p, a-l, shift z-m "," and backspace, then ". ? .123 space Save".
// Letters show (and type) their upper-case form while shift is on.
Item {
    id: root
    property bool shift: false
    property alias saveKey: save
    property alias shiftKey: shiftKey
    signal keyPressed(string key)
    signal shiftPressed()
    signal backspacePressed()
    signal swapPressed()
    signal savePressed()
    readonly property int keyW: 88
    readonly property int keyH: 88
    readonly property int gap: 10
    readonly property int rowGap: 12
    readonly property var rows: [["q", "w", "e", "r", "t", "y", "u", "i", "o", "p"],
                                 ["a", "s", "d", "f", "g", "h", "j", "k", "l"],
                                 ["z", "x", "c", "v", "b", "n", "m"]]
    width: 10 * keyW + 9 * gap
    height: 4 * keyH + 3 * rowGap

    function shown(k) { return root.shift ? k.toUpperCase() : k }

    Column {
        spacing: root.rowGap
        Repeater {
            model: 2
            Row {
                id: letterRow
                required property int index
                x: (root.width - width) / 2
                spacing: root.gap
                Repeater {
                    model: root.rows[letterRow.index]
                    KeyboardKey {
                        required property string modelData
                        height: root.keyH
                        objectName: "lkey_" + modelData
                        keyText: root.shown(modelData)
                        onClicked: root.keyPressed(root.shown(modelData))
                    }
                }
            }
        }
        Row {
            spacing: root.gap
            KeyboardKey {
                id: shiftKey
                height: root.keyH
                objectName: "shiftKey"
                keyText: "^"
                active: root.shift
                onClicked: root.shiftPressed()
            }
            Repeater {
                model: root.rows[2]
                KeyboardKey {
                    required property string modelData
                    height: root.keyH
                    objectName: "lkey_" + modelData
                    keyText: root.shown(modelData)
                    onClicked: root.keyPressed(root.shown(modelData))
                }
            }
            KeyboardKey { objectName: "lkey_,"; height: root.keyH; keyText: ","; onClicked: root.keyPressed(",") }
            KeyboardKey {
                objectName: "lbackspaceKey"
                height: root.keyH
                iconName: "backspace"
                onClicked: root.backspacePressed()
            }
        }
        Row {
            spacing: root.gap
            KeyboardKey { objectName: "lkey_."; height: root.keyH; keyText: "."; onClicked: root.keyPressed(".") }
            KeyboardKey { objectName: "lkey_?"; height: root.keyH; keyText: "?"; onClicked: root.keyPressed("?") }
            KeyboardKey {
                objectName: "lswapKey"
                height: root.keyH
                width: 137
                keyText: ".123"
                onClicked: root.swapPressed()
            }
            KeyboardKey {
                objectName: "spaceKey"
                height: root.keyH
                width: root.width - 2 * root.keyW - 137 - save.width - 4 * root.gap
                keyText: ""
                onClicked: root.keyPressed(" ")
            }
            KeyboardKey {
                id: save
                objectName: "lsaveKey"
                height: root.keyH
                width: 186
                keyText: "Save"
                onClicked: root.savePressed()
            }
        }
    }
}
