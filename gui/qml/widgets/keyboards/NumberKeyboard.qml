import QtQuick
import "../../designer"

// The number pad: 1-9, "-", 0, "." on the left; backspace, Clear, abc and Save beside them.
Item {
    id: root
    property alias saveKey: save
    signal keyPressed(string key)
    signal backspacePressed()
    signal clearPressed()
    signal swapPressed()
    signal savePressed()
    readonly property int keyW: 200
    readonly property int keyH: 90
    readonly property int gap: 12
    readonly property var keys: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "-", "0", "."]
    width: 3 * keyW + 2 * gap + 40 + 260
    height: 4 * keyH + 3 * gap

    Grid {
        columns: 3
        spacing: root.gap
        Repeater {
            model: root.keys
            KeyboardKey {
                required property string modelData
                objectName: "nkey_" + modelData
                width: root.keyW
                height: root.keyH
                keyText: modelData
                onClicked: root.keyPressed(modelData)
            }
        }
    }
    Column {
        x: 3 * root.keyW + 2 * root.gap + 40
        spacing: root.gap
        KeyboardKey {
            objectName: "nbackspaceKey"
            width: 260
            height: root.keyH
            iconName: "backspace"
            onClicked: root.backspacePressed()
        }
        KeyboardKey {
            objectName: "clearKey"
            width: 260
            height: root.keyH
            keyText: "Clear"
            onClicked: root.clearPressed()
        }
        KeyboardKey {
            objectName: "nswapKey"
            width: 260
            height: root.keyH
            keyText: "abc"
            onClicked: root.swapPressed()
        }
        KeyboardKey {
            id: save
            objectName: "nsaveKey"
            width: 260
            height: root.keyH
            keyText: "Save"
            onClicked: root.savePressed()
        }
    }
}
