import QtQuick
import QtTest
import BackEnd 1.0
import TestLimitModel 1.0

// The log model and the presets as the log and limits screens bind to them.
TestCase {
    name: "LogsAndLimitsFromQml"

    function test_log_rows_and_labels() {
        fileProbe.writeSavedLog("q.log", '{"Metadata": {"user": "ann"}, "Starting Time": "23/05/04/T10:11:12",'
                                + ' "Results": [{"Module Type": "SF6", "Test Result": "Sample failed to stay within threshold values"},'
                                + ' {"Module Type": "SO2", "Test Result": "Sample Passed", "Sensor Reading": 3.5}]}')
        BackEnd.get_log_file("q.log")
        var m = BackEnd.logModel
        compare(m.filename, "q.log")
        compare(m.username, "ann")
        compare(m.logTime, "2023/05/04T10:11:12")
        compare(m.log_module_data.length, 2)
        compare(m.log_module_data[0].type, "SO2")
        compare(m.log_module_data[0].runstate, "pass")
        compare(m.log_module_data[0].reading, "3.5 PPMV (±10 PPMV)")
        compare(m.log_module_data[1].type, "SF6")
        compare(m.log_module_data[1].runstate, "fail")
        verify(BackEnd.save_log_metadata("q.log", "bob", "bay 4", "ok"))
        compare(BackEnd.logModel.username, "bob")
        compare(BackEnd.rename_log("q.log", "bay 4"), "bay 4.log")
        compare(BackEnd.rename_log("bay 4.log", "a?b"), "bay 4.log")
        verify(!BackEnd.export_log_json("bay 4.log"))  // no stick
        verify(BackEnd.do_delete_log("bay 4.log"))
    }

    function test_presets() {
        verify(TestLimitModel.preset_model.indexOf("Defaults") >= 0)
        verify(TestLimitModel.preset_model.indexOf("REUSE SF6 \u2013 IEC 60480") >= 0)
        compare(TestLimitModel.limits_interface.length, 0)
        TestLimitModel.save_limit_preset("mine", "5", "97", "100", "21")
        compare(TestLimitModel.loaded_preset_model, "mine")
        verify(TestLimitModel.preset_model.indexOf("mine") >= 0)
        TestLimitModel.deletePreset()
        compare(TestLimitModel.preset_model.indexOf("mine"), -1)
        compare(TestLimitModel.loaded_preset_model, "")
        TestLimitModel.load_limit_preset("NEW SF6 - IEC 60376")
        compare(TestLimitModel.loaded_preset_model, "NEW SF6 - IEC 60376")
    }
}
