import QtQuick
import QtQuick.Controls
import BackEnd 1.0
import TestLimitModel 1.0
import "../designer"
import "../widgets"

// The pass limits of the four judged module types and their presets. A limit opens the
// number keyboard with its bounds (showKeyboard, answered through keyboardAnswer); a
// hand change clears the loaded preset, whose button is no longer highlighted.
Rectangle {
    id: root
    enum LimitCommands { SO2Max = 0, SF6Min = 1, H2OMax = 2, O2Max = 3, SavePreset = 4 }
    // module_t indexes of test_limit_cfg
    readonly property int h2oIdx: 1
    readonly property int sf6Idx: 2
    readonly property int so2Idx: 3
    readonly property int o2Idx: 5
    readonly property int ppmv: 2
    property int currentUser: 0
    property alias backBtn: nav.btn
    property alias navBar: nav
    property alias h2oUnitsSelector: h2oUnitBtn
    property alias sf6CarrierSelector: carrierBtn
    property alias so2Setpoint: so2Sp
    property alias sf6Setpoint: sf6Sp
    property alias h2oSetpoint: h2oSp
    property alias o2Setpoint: o2Sp
    property alias presetList: presets
    property alias saveBtn: saveBtn
    property alias deleteBtn: deleteBtn
    property alias errorLine: errorLine
    // Why the last save, delete or limit entry changed nothing; "" after one that worked.
    property string errorText: ""
    readonly property string so2Text: fmt(limit(so2Idx, "avg_max")) + " PPMV"
    readonly property string sf6Text: fmt(limit(sf6Idx, "avg_min")) + "%"
    // The unit is on the button beside it.
    readonly property string h2oText: h2oValue(BackEnd.m_h2o_max, BackEnd.selectedH2OLimitUnit)
    readonly property string o2Text: fmt(limit(o2Idx, "avg_max")) + "%"
    signal backClicked()
    signal showKeyboard(string label, string input, int command, string validatorType, real min, real max)
    width: Constants.width
    height: Constants.height
    color: Constants.backgroundColor

    function limit(idx, field) {
        const l = BackEnd.test_limit_cfg
        return l !== undefined && idx < l.length ? l[idx][field] : NaN
    }
    // A bound that is not set (the largest double) or not a number reads "N/A".
    function unset(v) { return !isFinite(v) || Math.abs(v) > 1e300 }
    function fmt(v) { return unset(v) ? "N/A" : String(Number(v.toFixed(2))) }
    function h2oValue(v, unit) { return unset(v) ? "N/A" : v.toFixed(unit === root.ppmv ? 0 : 2) }
    // The first word of a shown value ("12 PPMV" -> "12"), or all but its unit sign ("97%" -> "97").
    function firstWord(t) { const i = t.indexOf(" "); return i < 0 ? t : t.substring(0, i) }
    function dropLast(t) { return t.substring(0, t.length - 1) }

    // The keyboard for one limit, with the bounds an entry must keep.
    function setpointClicked(command) {
        switch (command) {
        case TestLimitsScreen.LimitCommands.SO2Max:
            showKeyboard("SO2 Max (PPMV)", firstWord(so2Text), command, "IVAL", 1, 499)
            break
        case TestLimitsScreen.LimitCommands.SF6Min:
            showKeyboard("SF6 Min (%)", dropLast(sf6Text), command, "DVAL", 2, 99)
            break
        case TestLimitsScreen.LimitCommands.H2OMax:
            if (BackEnd.selectedH2OLimitUnit === root.ppmv)
                showKeyboard("H2O Max (PPMV)", firstWord(h2oText), command, "DVAL", 0, 10000)
            else
                showKeyboard("H2O Max (" + BackEnd.selectedH2OLimitUnitLabel + ")", firstWord(h2oText), command,
                             "DVAL", BackEnd.h2oLimitInputMin, BackEnd.h2oLimitInputMax)
            break
        case TestLimitsScreen.LimitCommands.O2Max:
            showKeyboard("O2 Max (%)", dropLast(o2Text), command, "DVAL", 0, 99.9)
            break
        }
    }
    function saveNewPreset() {
        showKeyboard("Save Preset As", "", TestLimitsScreen.LimitCommands.SavePreset, "RGXVAL", 0, 0)
    }
    // The keyboard's answer; an empty entry or a cancel (-1) changes nothing.
    function keyboardAnswer(msg, command) {
        if (msg === "" || command < 0)
            return
        if (command === TestLimitsScreen.LimitCommands.SavePreset) {
            const saved = TestLimitModel.save_limit_preset(msg, firstWord(so2Text), dropLast(sf6Text),
                                                           firstWord(h2oText), dropLast(o2Text))
            root.errorText = saved ? "" : TestLimitModel.error_text
            return
        }
        const v = Number(msg)
        let refused = ""
        switch (command) {
        case TestLimitsScreen.LimitCommands.SO2Max:
            refused = BackEnd.set_so2_max(v)
            break
        case TestLimitsScreen.LimitCommands.SF6Min:
            refused = BackEnd.set_sf6_min(v)
            break
        case TestLimitsScreen.LimitCommands.H2OMax:
            if (BackEnd.selectedH2OLimitUnit === root.ppmv) {
                // No dew point at or below 0 PPMV: nothing to store.
                const dp = BackEnd.ppmv_to_dpatm(v)
                if (!isFinite(dp)) {
                    root.errorText = "Limit not changed: H2O Max must be above 0 PPMV"
                    return
                }
                refused = BackEnd.set_h2o_max(dp)
            } else {
                refused = BackEnd.set_h2o_max(Number(BackEnd.convertTempToCelcius(v, BackEnd.selectedTempUnit, 1, false)))
            }
            break
        case TestLimitsScreen.LimitCommands.O2Max:
            refused = BackEnd.set_o2_max(v)
            break
        default:
            return
        }
        // A refused entry changes nothing else: the loaded preset stays highlighted.
        if (refused !== "") {
            root.errorText = refused
            return
        }
        root.errorText = ""
        TestLimitModel.clearLoadedPreset()
    }
    // None -> CF4 -> N2 -> None.
    function cycleCarrier() {
        BackEnd.selectedSF6Carrier = (BackEnd.selectedSF6Carrier + 1) % 3
        TestLimitModel.clearLoadedPreset()
    }
    // DPATM -> DPVESS -> PPMV -> DPATM.
    function cycleH2OUnit() {
        BackEnd.selectedH2OLimitUnit = (BackEnd.selectedH2OLimitUnit + 1) % 3
        BackEnd.update_h2o_max()
        TestLimitModel.clearLoadedPreset()
    }

    TopNavBar {
        id: nav
        state: "title"
        pageTitle: "Dorn Test Limits"
        btn.onClicked: root.backClicked()
    }

    Column {
        id: limits
        x: Constants.leftMargin
        y: 70
        spacing: 4
        component GroupTitle: Text {
            height: 32
            font: Constants.semiLargeFont
            color: Constants.mainColor
            verticalAlignment: Text.AlignVCenter
        }
        GroupTitle { text: "SO2 Limit" }
        SmallSetpoint {
            id: so2Sp
            objectName: "so2Setpoint"
            width: 290
            height: 80
            setpointWidth: 180
            labelText: "Max"
            setpointText: root.so2Text
            btn.onClicked: root.setpointClicked(TestLimitsScreen.LimitCommands.SO2Max)
        }
        GroupTitle { text: "SF6 Limit" }
        Row {
            spacing: 10
            SmallSetpoint {
                id: sf6Sp
                objectName: "sf6Setpoint"
                width: 290
                height: 80
                setpointWidth: 180
                labelText: "Min"
                setpointText: root.sf6Text
                btn.onClicked: root.setpointClicked(TestLimitsScreen.LimitCommands.SF6Min)
            }
            SmallWideBtn {
                id: carrierBtn
                objectName: "carrierBtn"
                width: 200
                height: 80
                btnText: BackEnd.selectedSF6CarrierLabel
                onClicked: root.cycleCarrier()
            }
        }
        GroupTitle { text: "H2O Limit" }
        Row {
            spacing: 10
            SmallSetpoint {
                id: h2oSp
                objectName: "h2oSetpoint"
                width: 290
                height: 80
                setpointWidth: 180
                labelText: "Max"
                setpointText: root.h2oText
                btn.onClicked: root.setpointClicked(TestLimitsScreen.LimitCommands.H2OMax)
            }
            SmallWideBtn {
                id: h2oUnitBtn
                objectName: "h2oUnitBtn"
                width: 200
                height: 80
                btnText: BackEnd.selectedH2OLimitUnitLabel
                onClicked: root.cycleH2OUnit()
            }
        }
        GroupTitle { text: "O2 Limit" }
        SmallSetpoint {
            id: o2Sp
            objectName: "o2Setpoint"
            width: 290
            height: 80
            setpointWidth: 180
            labelText: "Max"
            setpointText: root.o2Text
            btn.onClicked: root.setpointClicked(TestLimitsScreen.LimitCommands.O2Max)
        }
    }

    // The presets, the loaded one highlighted.
    ListView {
        id: presets
        objectName: "presetList"
        x: root.width - Constants.leftMargin - 450
        y: 72.5
        width: 450 - 20
        height: 4 * 110 + 3 * spacing
        spacing: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: TestLimitModel.preset_model
        ScrollBar.vertical: ZULScrollbar {
            parent: presets.parent
            x: presets.x + presets.width + 6
            y: presets.y
            height: presets.height
            containerHeight: presets.height
            visible: presets.count > 4
        }
        delegate: RoundButton {
            id: presetBtn
            required property string modelData
            readonly property bool loaded: modelData === TestLimitModel.loaded_preset_model
            objectName: "preset_" + modelData
            width: presets.width
            height: 110
            radius: 12
            background: Rectangle {
                radius: 12
                color: presetBtn.pressed || presetBtn.loaded ? Constants.activeColor : Constants.mainColor
                border.width: 4
                border.color: Constants.mainColor
            }
            contentItem: Text {
                text: presetBtn.modelData
                font: Constants.semiLargeFont
                color: presetBtn.pressed || presetBtn.loaded ? Constants.fontActiveColor : Constants.fontDefaultColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
            }
            onClicked: {
                root.errorText = ""
                TestLimitModel.load_limit_preset(modelData)
            }
        }
    }
    SmallWideBtn {
        id: deleteBtn
        objectName: "presetDeleteBtn"
        x: presets.x
        y: root.height - height - Constants.bottomMargin
        width: (presets.width - 10) / 2
        btnText: "Delete"
        onClicked: root.errorText = TestLimitModel.deletePreset() ? "" : TestLimitModel.error_text
    }
    SmallWideBtn {
        id: saveBtn
        objectName: "presetSaveBtn"
        x: deleteBtn.x + deleteBtn.width + 10
        y: deleteBtn.y
        width: deleteBtn.width
        btnText: "Save"
        onClicked: root.saveNewPreset()
    }
    Text {
        id: errorLine
        objectName: "limitsErrorLine"
        x: Constants.leftMargin
        y: limits.y + limits.height + 4
        width: presets.x - x - 16
        height: root.height - y - Constants.bottomMargin
        text: root.errorText
        visible: text !== ""
        font: Constants.lessSmallFont
        color: Constants.errorTextColor
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
