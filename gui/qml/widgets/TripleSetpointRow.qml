import QtQuick
import "../designer"

// Three labelled value buttons in a row. labels and values hold up to three texts;
// a press on value i emits clicked(i).
Row {
    id: root
    property var labels: ["", "", ""]
    property var values: ["", "", ""]
    property int mode: SmallSetpoint.SetpointMode.Default
    property real itemWidth: (width - 2 * spacing) / 3
    property real itemHeight: 80
    property alias sp0: r0
    property alias sp1: r1
    property alias sp2: r2
    signal clicked(int index)
    width: 944
    height: itemHeight
    spacing: 10

    function textAt(list, i) { return list !== undefined && list !== null && i < list.length ? String(list[i]) : "" }

    SmallSetpoint {
        id: r0; objectName: "tripleSp0"
        width: root.itemWidth; height: root.itemHeight; mode: root.mode
        labelText: root.textAt(root.labels, 0); setpointText: root.textAt(root.values, 0)
        visible: root.labels.length > 0
        btn.onClicked: root.clicked(0)
    }
    SmallSetpoint {
        id: r1; objectName: "tripleSp1"
        width: root.itemWidth; height: root.itemHeight; mode: root.mode
        labelText: root.textAt(root.labels, 1); setpointText: root.textAt(root.values, 1)
        visible: root.labels.length > 1
        btn.onClicked: root.clicked(1)
    }
    SmallSetpoint {
        id: r2; objectName: "tripleSp2"
        width: root.itemWidth; height: root.itemHeight; mode: root.mode
        labelText: root.textAt(root.labels, 2); setpointText: root.textAt(root.values, 2)
        visible: root.labels.length > 2
        btn.onClicked: root.clicked(2)
    }
}
