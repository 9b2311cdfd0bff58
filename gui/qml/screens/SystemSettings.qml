import QtQuick
import "../designer"
import BackEnd 1.0
import ZULEnums 1.0

// System settings: the clock, the external bag, units, mixture, SF6 zero, reset,
// update and brightness. Keyboards, other screens and the SF6 functions belong to
// the shell, which listens to the signals below.
SystemSettingsForm {
    id: root
    // The shell opens the keyboard and hands its answer to keyboardAnswer.
    signal keyboardRequested(string label, string input, int cmdEnum, string validator, real bottom, real top)
    signal backClicked()
    signal systemResetClicked()
    signal updateClicked()
    signal adjustSf6Clicked()
    signal adjustSf6ZeroClicked()
    signal resetSf6Clicked()
    // How long the brightness slider must rest before its position is sent (ms).
    property int brightnessSettleMs: 300
    scroller.settleMs: brightnessSettleMs

    year: BackEnd.syscfg.year
    month: BackEnd.syscfg.month
    day: BackEnd.syscfg.day
    hour: BackEnd.syscfg.hour
    minute: BackEnd.syscfg.minute
    ampm: BackEnd.syscfg.ampm
    ipAddr: BackEnd.syscfg.ip
    bagCapacity: BackEnd.syscfg.bag_capacity
    extBagEnabled: BackEnd.m_bag_cfg_setter.external_bag_enabled !== 0
    firmware: BackEnd.syscfg.version
    sN: BackEnd.syscfg.sn
    tempUnitLabel: BackEnd.selectedTempUnitLabel
    pressureUnitLabel: BackEnd.selectedPressureUnitLabel
    h2oUnitLabel: BackEnd.selectedH2ODisplayUnitLabel
    gasMixtureLabel: BackEnd.gasMixtureLabel

    function showKeyboard(label, input, cmdEnum, validator, bottom, top) {
        root.keyboardRequested(label, input, cmdEnum, validator, bottom, top)
    }
    // The keyboard's answer: "" when it was left without saving.
    function keyboardAnswer(msg, cmdEnum) {
        if (msg === "")
            return
        if (cmdEnum === ZULEnums.EXTBAG_EN || cmdEnum === ZULEnums.EXTBAG_CAPL || cmdEnum === ZULEnums.BAG_OVERRIDE)
            setExtBag(msg, cmdEnum)
        else
            setSystemTime(msg, cmdEnum)
    }
    function setExtBag(msg, cmdEnum) {
        if (cmdEnum === ZULEnums.BAG_OVERRIDE) {
            BackEnd.reset_bag_manual_override()
            return
        }
        const v = Number(msg)
        if (msg === "" || !isFinite(v))
            return
        // Each write goes back to the controller file once, through the property.
        if (cmdEnum === ZULEnums.EXTBAG_EN)
            BackEnd.m_bag_cfg_setter.external_bag_enabled = Math.trunc(v) !== 0 ? 1 : 0
        else if (cmdEnum === ZULEnums.EXTBAG_CAPL)
            BackEnd.m_bag_cfg_setter.external_bag_capacity_l = v
    }
    // A clock field from the keyboard, or the AM/PM button (msg ignored).
    function setSystemTime(msg, cmdEnum) {
        if (cmdEnum !== ZULEnums.AMPM && msg === "")
            return false
        const ok = BackEnd.set_clock_field(cmdEnum, msg)
        root.errorText = ok ? "" : BackEnd.clock_field_error()
        return ok
    }
    function cycleTempUnit() {
        BackEnd.selectedTempUnit = (BackEnd.selectedTempUnit + 1) % ZULEnums.TempUnitsSize
    }
    function cyclePressureUnit() {
        BackEnd.selectedPressureUnit = (BackEnd.selectedPressureUnit + 1) % ZULEnums.PressUnitsSize
    }
    // None, CF4, N2, None: for the shell; the mixture button sets the carrier itself.
    function cycleSf6Carrier() {
        BackEnd.selectedSF6Carrier = (BackEnd.selectedSF6Carrier + 1) % 3
    }

    Connections {
        target: root.backBtn
        function onClicked() { root.backClicked() }
    }
    Connections {
        target: root.scroller
        function onBrightnessChanged(value) { BackEnd.set_brightness(value) }
    }
    Connections {
        target: root.extBagCheck
        function onClicked() {
            // The box shows what the file holds, also when the write fails.
            const want = root.extBagCheck.checked
            root.extBagCheck.checked = Qt.binding(function() { return root.extBagEnabled })
            root.setExtBag(want ? "1" : "0", ZULEnums.EXTBAG_EN)
        }
    }
    capacityBtn.onClicked: showKeyboard("Capacity", BackEnd.syscfg.bag_capacity, ZULEnums.EXTBAG_CAPL, "DVAL", 5, 100)
    resetBagFillBtn.onClicked: setExtBag("1", ZULEnums.BAG_OVERRIDE)
    dateRow.onClicked: (i) => {
        if (i === 0) showKeyboard("YY", year, ZULEnums.Year, "IVAL", 0, 99)
        else if (i === 1) showKeyboard("MM", month, ZULEnums.Month, "IVAL", 1, 12)
        else showKeyboard("DD", day, ZULEnums.Day, "IVAL", 1, 31)
    }
    timeRow.onClicked: (i) => {
        if (i === 0) showKeyboard("hh", hour, ZULEnums.Hour, "IVAL", 0, 12)
        else if (i === 1) showKeyboard("mm", minute, ZULEnums.Minute, "IVAL", 0, 59)
        else setSystemTime("", ZULEnums.AMPM)
    }
    tempUnitBtn.onClicked: cycleTempUnit()
    pressureUnitBtn.onClicked: cyclePressureUnit()
    h2oUnitBtn.onClicked: BackEnd.cycleUnits()
    mixtureBtn.onClicked: BackEnd.cycle_mixture()
    systemResetBtn.onClicked: root.systemResetClicked()
    adjustSf6Btn.onClicked: root.adjustSf6Clicked()
    adjustSf6ZeroBtn.onClicked: root.adjustSf6ZeroClicked()
    resetSf6Btn.onClicked: root.resetSf6Clicked()
    updateBtn.onClicked: root.updateClicked()
}
