import QtQuick
import QtQuick.Controls
import BackEnd 1.0
import "../designer"

// One module tile. With autoUpdate it follows row idx of BackEnd.module_data.
Rectangle {
    id: root
    objectName: "mwidg"
    property string units: ""
    property string module_type: ""
    property alias module_state: root.state
    property alias unitsSelector: toggleUnits
    property int idx: 0
    property int chan: 0
    property string reading: ""
    property string testRsn: ""
    property real barPerc: 0
    property real maxBarPerc: 0.99
    property string sensErr: ""
    property string run_state: "select"
    property alias module_selected: check
    property bool largeUnitButton: false
    property bool autoUpdate: false
    property alias statusText: status.text
    signal tileClicked()
    width: 730
    height: 137.5
    radius: 12
    border.width: 4
    border.color: Constants.mainColor
    color: Constants.mainColor
    state: run_state === "select" ? (check.checked ? "selected" : "select") : run_state

    function copyRow() {
        const rows = BackEnd.module_data
        if (idx < 0 || idx >= rows.length)
            return
        const r = rows[idx]
        reading = r.reading
        testRsn = r.test_rsn
        barPerc = r.progress
        sensErr = r.sens_err
        run_state = r.runstate
        visible = r.is_visible
        units = r.units
        module_type = r.type
        chan = r.chan
        largeUnitButton = r.type === "H2O"
        check.checked = r.selected
    }
    // A tile of the main screen asks the back end, which keeps the choice with the module.
    function choose(on) {
        if (autoUpdate) {
            BackEnd.select_module(chan, on)
            copyRow()
        } else {
            check.checked = on
        }
    }
    Component.onCompleted: if (autoUpdate) copyRow()
    Connections {
        target: BackEnd
        enabled: root.autoUpdate
        function onModuleDataChanged() { root.copyRow() }
    }

    // Tapping the tile toggles its selection while tiles can be chosen.
    MouseArea {
        anchors.fill: parent
        enabled: root.run_state === "select"
        onClicked: { root.choose(!check.checked); root.tileClicked() }
    }

    Text {
        id: unitsText
        x: 20
        y: 12
        text: root.units
        font: Constants.lessSmallFont
        color: status.color
    }
    Text {
        id: typeText
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: 8
        text: root.module_type
        font: Constants.semiLargeFont
        color: status.color
    }
    Rectangle {
        id: track
        x: 20
        y: 40
        width: root.width - 40
        height: 12
        radius: 6
        color: Constants.mainColor
        visible: false
        Rectangle {
            id: fill
            height: parent.height
            radius: 6
            width: parent.width * Math.max(0, Math.min(root.barPerc, root.maxBarPerc))
            color: "#99d8e5"
        }
    }
    Text {
        id: status
        x: 20
        y: 52
        width: root.width - 40 - (check.visible ? check.width + 10 : 0) - (mark.visible ? mark.width + 10 : 0)
                 - (toggleUnits.visible ? toggleUnits.width + 10 : 0)
        height: 48
        verticalAlignment: Text.AlignVCenter
        font: Constants.largeFont
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 18
        elide: Text.ElideRight
        color: Constants.fontDefaultColor
        text: ""
    }
    Text {
        id: reason
        x: 20
        y: 102
        width: root.width - 40
        text: root.testRsn
        font: Constants.smallFont
        color: status.color
        visible: false
        elide: Text.ElideRight
    }
    Image {
        id: mark
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 8
        width: 56
        height: 56
        sourceSize.width: 56
        sourceSize.height: 56
        visible: false
        source: root.state === "pass" ? "assets/checkmark_dark.svg" : "assets/appbar.axis.x.letter.svg"
    }
    ZULCheckBox {
        id: check
        objectName: "moduleCheck"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 8
        checked: false
        visible: false
        btnColorUnchecked: Constants.mainColor
        borderColorUnchecked: Constants.backgroundColor
        btnColorChecked: Constants.mainColor
        borderColorChecked: Constants.mainColor
        onToggled: root.choose(checked)
    }
    SmallWideBtn {
        id: toggleUnits
        objectName: "toggleUnits"
        width: 170
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 8
        btnText: "Toggle Units"
        visible: root.largeUnitButton && root.run_state === "run"
        onClicked: BackEnd.cycleUnits(root.chan)
    }

    states: [
        State {
            name: "disconnected"
            PropertyChanges { target: root; color: Constants.activeColor }
            PropertyChanges { target: status; text: "D/C"; color: Constants.fontActiveColor }
        },
        State {
            name: "waiting"
            PropertyChanges { target: root; color: Constants.activeColor }
            PropertyChanges { target: status; text: "Preparing test..."; color: Constants.fontActiveColor }
        },
        State {
            name: "run"
            PropertyChanges { target: root; color: Constants.activeColor }
            PropertyChanges { target: status; text: root.reading; color: Constants.fontActiveColor }
            PropertyChanges { target: track; visible: true; color: Constants.backgroundColor }
            PropertyChanges { target: fill; color: Constants.mainColor }
        },
        State {
            name: "norun"
            PropertyChanges { target: root; color: Constants.mainColor }
            PropertyChanges { target: status; text: "Disabled"; color: Constants.fontDefaultColor }
        },
        State {
            name: "pass"
            PropertyChanges { target: root; color: Constants.passColor }
            PropertyChanges { target: status; text: root.reading; color: Constants.fontActiveColor; font: Constants.moduleInfoFont }
            PropertyChanges { target: reason; visible: true }
            PropertyChanges { target: mark; visible: true }
        },
        State {
            name: "fail"
            PropertyChanges { target: root; color: Constants.failColor }
            PropertyChanges { target: status; text: root.reading; color: Constants.fontActiveColor; font: Constants.moduleInfoFont }
            PropertyChanges { target: reason; visible: true }
            PropertyChanges { target: mark; visible: true }
        },
        State {
            name: "select"
            PropertyChanges { target: root; color: Constants.mainColor }
            PropertyChanges { target: status; text: "Select to Use"; color: Constants.fontDefaultColor }
            PropertyChanges { target: check; visible: true }
        },
        State {
            name: "selected"
            PropertyChanges { target: root; color: Constants.activeColor }
            PropertyChanges { target: status; text: "Selected"; color: Constants.fontActiveColor }
            PropertyChanges { target: check; visible: true }
        }
    ]
}
