import QtQuick
import QtTest
import BackEnd 1.0
import ZULEnums 1.0
import ui_common 1.0
import MODULE_COMMON 1.0

TestCase {
    name: "BackEndFromQml"

    SignalSpy {
        id: bagSpy
        target: BackEnd
        signalName: "bagCfgChanged"
    }

    function refusal(source) {
        try {
            Qt.createQmlObject(source, this, "refusal")
        } catch (e) {
            return e.qmlErrors.length > 0 ? e.qmlErrors[0].message : String(e)
        }
        return "created"
    }

    function test_enumeration_holders() {
        compare(ZULEnums.MainScreen, 0)
        compare(ZULEnums.Farenheit, 1)
        compare(UI.CF4_GAIN, 1)
        compare(MODULE_COMMON.PPMV, 2)
        verify(refusal("import ZULEnums 1.0; ZULEnums {}").indexOf("Error: only enums") >= 0)
        verify(refusal("import ui_common 1.0; UI {}").indexOf("Error: Meant for just enums not creation") >= 0)
        verify(refusal("import MODULE_COMMON 1.0; MODULE_COMMON {}").indexOf("Error: Meant for just enums not creation") >= 0)
    }

    function test_one_instance() {
        verify(BackEnd === nativeBackEnd)
        var other = Qt.createQmlObject("import QtQml; import BackEnd 1.0; QtObject { property var be: BackEnd }", this, "second")
        verify(other.be === nativeBackEnd)
        other.destroy()
    }

    function test_nested_gadgets() {
        compare(BackEnd.m_state_cfg.bag.external_bag_capacity_l, 52)
        compare(BackEnd.m_state_cfg.bag.bag_fill_persistent_ms, 33000)
        compare(BackEnd.m_state_cfg.module_cfg[2].avg_min, 97)
        compare(BackEnd.test_limit_cfg.length, 6)
        compare(BackEnd.test_limit_cfg[3].avg_max, 12)
        compare(BackEnd.module_data.length, 10)
        compare(BackEnd.module_data[0].is_visible, true)
        compare(BackEnd.ms_data.bag_perc, "0")
        compare(BackEnd.syscfg.version, "1.0.0")
        compare(BackEnd.selectedTempUnitLabel, "°C")
        compare(BackEnd.m_bag_cfg_setter.internal_bag_capacity_l, 10)
    }

    function test_write_bag_setter_from_qml() {
        var sent = fileProbe.commandsSent()
        var bag = BackEnd.m_bag_cfg_setter
        bag.external_bag_enabled = 1
        bag.external_bag_capacity_l = 60
        BackEnd.m_bag_cfg_setter = bag
        // A gadget read from a property writes back on each member assignment as well.
        verify(bagSpy.count >= 1)
        compare(fileProbe.fileBagEnabled(), 1)
        compare(fileProbe.fileBagFillMs(), 33000)
        compare(BackEnd.m_state_cfg.bag.external_bag_enabled, 1)
        compare(BackEnd.m_state_cfg.bag.external_bag_capacity_l, 60)
        verify(fileProbe.commandsSent() > sent)
    }

    function test_units_from_qml() {
        BackEnd.selectedTempUnit = ZULEnums.Farenheit
        compare(BackEnd.selectedTempUnitLabel, "°F")
        compare(BackEnd.convertTemp(-40, ZULEnums.Farenheit, 1), "-40.0")
        BackEnd.selectedTempUnit = ZULEnums.Celcius
        compare(BackEnd.selectedTempUnitLabel, "°C")
    }
}
