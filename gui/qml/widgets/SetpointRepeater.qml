import QtQuick
import "../designer"

// Labelled value buttons laid out in nColumn columns. Each entry of limitLabels is
// either a label text or an object { label, command, validator, min, max } telling
// the keyboard what the value takes (defaults: the entry's index, "DVAL",
// -10000, 10000); spText holds the values shown, one per entry. A press emits
// setpointClicked(label, input, command, validatorType, min, max).
Grid {
    id: root
    property var limitLabels: []
    property var spText: []
    property int nColumn: 3
    property int mode: SmallSetpoint.SetpointMode.Default
    property real itemWidth: (width - (nColumn - 1) * columnSpacing) / nColumn
    property real itemHeight: 80
    signal setpointClicked(string label, string input, int command, string validatorType, real min, real max)
    width: 944
    columns: nColumn
    columnSpacing: 10
    rowSpacing: 10

    // The description of entry i with its defaults filled in.
    function entry(i) {
        const e = limitLabels[i]
        const o = (e !== null && typeof e === "object") ? e : { label: String(e) }
        return {
            label: o.label !== undefined ? String(o.label) : "",
            command: o.command !== undefined ? o.command : i,
            validator: o.validator !== undefined ? o.validator : "DVAL",
            min: o.min !== undefined ? o.min : -10000,
            max: o.max !== undefined ? o.max : 10000
        }
    }
    function valueAt(i) { return spText !== undefined && spText !== null && i < spText.length ? String(spText[i]) : "" }

    Repeater {
        id: rep
        model: root.limitLabels.length
        SmallSetpoint {
            required property int index
            objectName: "repeaterSp" + index
            width: root.itemWidth
            height: root.itemHeight
            mode: root.mode
            labelText: root.entry(index).label
            setpointText: root.valueAt(index)
            btn.onClicked: {
                const e = root.entry(index)
                root.setpointClicked(e.label, setpointText, e.command, e.validator, e.min, e.max)
            }
        }
    }
}
