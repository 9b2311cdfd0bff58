// The confirm data: completion, the remaining time, the result texts and the JSON block.
#include <QtTest>

#include <nlohmann/json.hpp>

#include "gui_test_env.h"
#include "zul_clock.h"

namespace {

// Checks confirm_screen_t by feeding it prepared UI_DATA records and comparing its flags, texts
// and JSON. idle_after() gives the record of a function that has ended: idle now, with that
// function as the previous state. Some slots go through start() and repeated
// update_confirm_screen() polls under a fake clock, where the order of calls decides the outcome.
// Others call function_result_text() directly on an object that was never started. The last slot
// takes the same path through BackEnd, by way of Rig. The slots share no state, so each can run
// alone.
UI_DATA idle_after(int fn)
{
    UI_DATA d = Rig::record();
    d.prev_state = fn;
    d.cur_state = IDLE;
    return d;
}

// Parsing throws on malformed text, so a broken block fails the calling slot instead of passing as
// empty.
nlohmann::json parsed(const confirm_screen_t &c)
{
    return nlohmann::json::parse(c.csJson.toStdString());
}

}  // namespace

class TstConfirmScreen : public QObject {
    Q_OBJECT
private slots:
    void complete_only_after_the_function_was_shown()
    {
        zul::scoped_fake_clock clk;
        confirm_screen_t c;
        c.start(EVAC_HOSE);
        UI_DATA d = idle_after(EVAC_HOSE);  // the last run's result is still in the record
        d.state_results.press.success = true;
        // Polled twice, to show that repeating the old record does not count as the function
        // having run.
        c.update_confirm_screen(d);
        c.update_confirm_screen(d);
        QVERIFY(!c.complete);
        // The request shows up first as next_state, then as cur_state with next_state back at 0.
        // Neither step may complete the screen.
        d.next_state = EVAC_HOSE;
        c.update_confirm_screen(d);
        d.next_state = 0;
        d.cur_state = EVAC_HOSE;
        set_text(d.substate_name, sizeof d.substate_name, "EH_SETTLE");
        c.update_confirm_screen(d);
        QVERIFY(!c.complete);
        QCOMPARE(parsed(c)["progress_text"], "Checking Hose for Leaks");
        // Still in its last substate: the countdown, not a result.
        set_text(d.substate_name, sizeof d.substate_name, "EH_DONE");
        c.update_confirm_screen(d);
        QVERIFY(!c.complete);
        // Completion needs the return to IDLE after the function was seen. The success flag has
        // been true since the first poll and counts only now.
        d.cur_state = IDLE;
        d.prev_state = EVAC_HOSE;
        c.update_confirm_screen(d);
        QVERIFY(c.complete);
        QVERIFY(c.success);
        QCOMPARE(c.csElapsedTm, QString("-:--"));
        QCOMPARE(parsed(c)["result_text"], "Evac Hose Function Complete");
    }

    void a_refused_repeat_does_not_show_the_previous_result()
    {
        // Time moves only through advance_ms(), so the five second wait costs no real time and its
        // edge can be hit exactly.
        zul::scoped_fake_clock clk;
        confirm_screen_t c;
        // First run: succeeded.
        c.start(EVAC_BAG);
        UI_DATA d = Rig::record();
        d.cur_state = EVAC_BAG;
        c.update_confirm_screen(d);
        // This is a whole new record, so the success flag has to be set again. It stays set during
        // the refused repeat below, where believing the record would show a success.
        d = idle_after(EVAC_BAG);
        d.state_results.press.success = true;
        c.update_confirm_screen(d);
        QVERIFY(c.complete && c.success);
        // The same function again, refused by the controller: the record never changes.
        c.start(EVAC_BAG);
        // The wait counts from the first poll after the start: 20 polls span 4.75 s.
        for (int i = 0; i < 20; ++i) {
            clk.advance_ms(250);
            c.update_confirm_screen(d, "Unable to Run Function, Bag Full");
            QVERIFY2(!c.complete, qPrintable(QString::number(i)));
        }
        // This is the 21st poll, 20 x 250 = 5000 ms after the first, so the wait ends at exactly 5
        // s and not one poll later. The message passed in becomes the second line of the result.
        clk.advance_ms(250);
        c.update_confirm_screen(d, "Unable to Run Function, Bag Full");
        QVERIFY(c.complete);
        QVERIFY(!c.success);
        QCOMPARE(parsed(c)["result_text"],
                 "Error: Evac Bag Function could not be started\nUnable to Run Function, Bag Full");
        // It stays ended while the screen keeps polling.
        clk.advance_ms(250);
        // No message is passed this time and the record still claims success; neither may change
        // the run that has ended.
        c.update_confirm_screen(d);
        QVERIFY(c.complete && !c.success);
    }

    void before_any_start_nothing_is_awaited()
    {
        zul::scoped_fake_clock clk;
        confirm_screen_t c;
        UI_DATA d = idle_after(EVAC_HOSE);
        c.update_confirm_screen(d);
        // 6000 ms is past the 5 s limit for a start, which must not apply when start() was never
        // called.
        clk.advance_ms(6000);
        c.update_confirm_screen(d);
        QVERIFY(QString::fromStdString(c.result_text).indexOf("could not be started") < 0);
    }

    void an_unsent_request_ends_at_once()
    {
        zul::scoped_fake_clock clk;
        confirm_screen_t c;
        c.start(PUMP_BACK);
        c.start_failed();
        UI_DATA d = idle_after(PUMP_BACK);
        // The old success in the record must lose to start_failed(). The clock is not advanced, so
        // the first poll alone has to end the run.
        d.state_results.press.success = true;
        c.update_confirm_screen(d);
        QVERIFY(c.complete);
        QVERIFY(!c.success);
        QCOMPARE(QString::fromStdString(c.result_text), QString("Error: Pump Back Function could not be started"));
    }

    void remaining_time()
    {
        UI_DATA d = Rig::record();
        d.cur_state = DRY_SYSTEM;
        // The remaining time is the maximum plus a 15 s margin minus the elapsed time: 60000 +
        // 15000 - 0 = 75000 ms gives 1:15. With 90000 elapsed the difference would be -15000,
        // which has to be held at zero. 4500000 + 15000 = 4515 s gives 75:15, as minutes are not
        // carried into hours.
        struct { uint32_t max, elapsed; const char *text; } cases[] = {
            {60000, 0, "1:15"},
            {60000, 75000, "0:00"},
            {60000, 90000, "0:00"},       // past the end: zero, not a wrapped number
            {4500000, 0, "75:15"},        // total minutes past the hour
            {0, 0, "0:15"},
        };
        for (const auto &k : cases) {
            d.state_max_runtime_ms = k.max;
            d.state_elapsed_ms = k.elapsed;
            QCOMPARE(confirm_screen_t::time_text(confirm_screen_t::remaining_time_ms(d)), QString(k.text));
        }
    }

    // QtTest finds this table by the _data suffix and runs result_texts() once per row, so the two
    // names must change together. The column names must also match the QFETCH names there.
    void result_texts_data()
    {
        QTest::addColumn<int>("fn");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("err");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("text");
        // In the rows below this hint follows codes 12, 49, 50 and 51. Codes such as 37, 41 and 62
        // end without it.
        const QString hint = "Please Try Restarting your System. If Errors Persist Contact Support";
        QTest::newRow("hose ok") << int(EVAC_HOSE) << true << 0 << false << "Evac Hose Function Complete";
        QTest::newRow("hose 37") << int(EVAC_HOSE) << false << 37 << false << "Error: Unable to Completely Evacuate Hose";
        QTest::newRow("hose 59") << int(EVAC_HOSE) << false << 59 << false << "Error: Unable to Completely Evacuate Hose";
        QTest::newRow("hose 65") << int(EVAC_HOSE) << false << 65 << false
                                 << "Error: Leak Rate was Greater than Allowed Threshold";
        QTest::newRow("hose cancelled") << int(EVAC_HOSE) << false << 0 << true << "Evac Hose Function Cancelled";
        QTest::newRow("bag ok") << int(EVAC_BAG) << true << 0 << false << "Evac Bag Function Complete";
        QTest::newRow("bag 40") << int(EVAC_BAG) << false << 40 << false << "Error: Unable to Completely Evacuate Bag";
        // The number itself appears in this message, along with the function name, unlike the rows
        // whose text describes the cause.
        QTest::newRow("bag 12") << int(EVAC_BAG) << false << 12 << false
                                << "Error: Evac Bag Function Failed Due to Internal Error 12. " + hint;
        QTest::newRow("pump 41") << int(PUMP_BACK) << false << 41 << false << "Error: Unable to Complete Pump Back";
        QTest::newRow("pump 62") << int(PUMP_BACK) << false << 62 << false
                                 << "Error: Unable to Pump Back, Vessel Pressure too High";
        QTest::newRow("pump 49") << int(PUMP_BACK) << false << 49 << false
                                 << "Error: Unable to Control Solenoids Required by the Pump Back Function. " + hint;
        QTest::newRow("pump 50") << int(PUMP_BACK) << false << 50 << false
                                 << "Error: Unable to Control the Pump, which is Required by the Pump Back Function. " + hint;
        QTest::newRow("bag 51") << int(EVAC_BAG) << false << 51 << false
                                << "Error: Unable to Communicate with the Bag Pressure Sensor, which is Required by the "
                                   "Evac Bag Function. " + hint;
        // An error code outranks the cancel flag: with both set, code 41 picks the text. The "hose
        // cancelled" row has the flag with code 0 and gets the cancelled text.
        QTest::newRow("cancel with error") << int(PUMP_BACK) << false << 41 << true
                                           << "Error: Unable to Complete Pump Back";
        QTest::newRow("leak ok") << int(LEAK_CHECK) << true << 0 << false << "Leak Check Function Complete. No Leaks Found";
        QTest::newRow("dry ok") << int(DRY_SYSTEM) << true << 0 << false << "Dry System Function Successful";
        // The list after the colon is empty because result_texts() marks every slot as passed. The
        // trailing space belongs to the expected text.
        QTest::newRow("dry 47 all passed") << int(DRY_SYSTEM) << false << 47 << false
                                           << "Error: Unable to Completely Dry Out the System.\nModule Slots Failed: ";
        QTest::newRow("zero 39") << int(ZERO_SF6) << false << 39 << false
                                 << "Error: Adjust SF6 Failed. Bag needs to be Emptied.\n";
        // result_texts() writes no history file, so the fallback text is expected, yet the run
        // still counts as a success.
        QTest::newRow("zero ok, no history") << int(ZERO_SF6) << true << 0 << false << "\nNo valid key in history file";
    }

    void result_texts()
    {
        QFETCH(int, fn);
        QFETCH(bool, ok);
        QFETCH(int, err);
        QFETCH(bool, cancelled);
        QFETCH(QString, text);
        GuiTestEnv env;
        // There is no start() in this slot, so the function can only be taken from the record,
        // where idle_after() put it in prev_state.
        UI_DATA d = idle_after(fn);
        auto &s = d.state_results;
        // Each function reports in its own part of the results: module for the leak check and
        // drying, zero for ZERO_SF6, press for the hose, bag and pump rows. Filling the wrong part
        // would leave the tested one at its defaults.
        if (fn == LEAK_CHECK || fn == DRY_SYSTEM) {
            s.module.success = ok;
            s.module.err = uint32_t(err);
            s.module.cancelled = cancelled;
            // A failed slot can turn a successful drying into a failure, so all slots pass here
            // and a row depends on its flags and code alone.
            for (auto &p : s.module.module_result)
                p = true;
        } else if (fn == ZERO_SF6) {
            s.zero.success = ok;
            s.zero.err = uint32_t(err);
            s.zero.cancelled = cancelled;
        } else {
            s.press.success = ok;
            s.press.err = uint32_t(err);
            s.press.cancelled = cancelled;
        }
        confirm_screen_t c;
        QCOMPARE(c.function_result_text(d), ok);
        QCOMPARE(QString::fromStdString(c.result_text), text);
    }

    void slot_lists_and_leak_debug()
    {
        UI_DATA d = idle_after(LEAK_CHECK);
        auto &m = d.state_results.module;
        // All slots pass first, so that just the three cleared below can appear in the lists.
        for (auto &p : m.module_result)
            p = true;
        m.err = 48;
        m.type[0] = MODULE_COMMON::H2O;
        m.type[2] = MODULE_COMMON::SO2;
        m.type[8] = 7;  // unknown type
        // A label is the type name with the index plus one: slot 0 is H2O(S1) and slot 8 is S9.
        // Type 7 has no name and prints as DC.
        m.module_result[0] = m.module_result[2] = m.module_result[8] = false;
        // Readings print with three significant digits, so 12.3456 becomes 12.3 and 1234.5 becomes
        // 1.23e+03. Slot 8 is given no readings and shows 0 for both.
        m.module_initial_reading[0] = 12.3456;
        m.module_final_reading[0] = 1234.5;
        m.module_initial_reading[2] = 0.5;
        m.module_final_reading[2] = 0.25;
        confirm_screen_t c;
        QVERIFY(!c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text),
                 QString("Error: Leak Check Failed. Module Slots Failed: \nH2O(S1) SO2(S3) DC(S9) "));
        QCOMPARE(QString::fromStdString(c.debug_text),
                 QString("H2O(S1) Init: 12.3, Final: 1.23e+03\nSO2(S3) Init: 0.5, Final: 0.25\nDC(S9) Init: 0, Final: 0\n"));
    }

    void drying_that_left_a_wet_cell_fails()
    {
        UI_DATA d = idle_after(DRY_SYSTEM);
        auto &m = d.state_results.module;
        for (auto &p : m.module_result)
            p = true;
        m.success = true;  // timed out: the code stays 0
        // Slot 1, an SF6 cell, fails the run although success is true. Slot 4 passes for now and
        // matters in the last case.
        m.type[1] = MODULE_COMMON::SF6;
        m.type[4] = MODULE_COMMON::SO2;
        m.module_result[1] = false;
        confirm_screen_t c;
        QVERIFY(!c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text),
                 QString("Error: Unable to Completely Dry Out the System.\nModule Slots Failed: SF6(S2) "));
        // Cancelled by the operator: no failure about slots.
        m.cancelled = true;
        // Slot 1 is still marked as failed here, so the text proves that a cancel comes before the
        // slot list.
        m.success = false;
        QVERIFY(!c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text), QString("Dry System Function Cancelled"));
        // An SO2 slot reported 0 is no reason to fail a successful drying.
        m.cancelled = false;
        m.success = true;
        // Slot 1 has to pass again, or it would fail the run by itself and hide what the SO2 slot
        // does. The leak check differs: slot_lists_and_leak_debug() expects a failed SO2 slot to
        // be listed.
        m.module_result[1] = true;
        m.module_result[4] = false;
        QVERIFY(c.function_result_text(d));
    }

    void zero_history_picks_the_newest_run()
    {
        GuiTestEnv env;
        auto entry = [](const char *sn) {
            return nlohmann::json{{"sn", sn}, {"initial_psi", 1}, {"initial_raw", 1}, {"initial_pcomp", 1},
                                  {"final_psi", 1}, {"final_raw", 1}, {"final_pcomp", 1}, {"old_zero", 0},
                                  {"new_zero", 1}};
        };
        // The history is an array of pairs, each a numeric key and a list of entries. The pair
        // with key 1767225600 must win over 1700000000 and -5, and both of its entries must give a
        // line of their own.
        const nlohmann::json h = nlohmann::json::array(
            {nlohmann::json::array({-5, nlohmann::json::array({entry("NEG")})}),
             nlohmann::json::array({1700000000, nlohmann::json::array({entry("OLD")})}),
             nlohmann::json::array({1767225600, nlohmann::json::array({entry("SF6-1"), entry("SF6-2")})})});
        UI_DATA d = idle_after(ZERO_SF6);
        d.state_results.zero.success = true;
        confirm_screen_t c;
        // The file has to be in place before function_result_text() runs. The same object is used
        // for the three contents in turn, so each call must read the file again.
        env.write("/data/cfg/zero_sf6_history.json", QByteArray::fromStdString(h.dump()));
        QVERIFY(c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text),
                 QString("SF6 Module SF6-1 Successfully Adjusted\nSF6 Module SF6-2 Successfully Adjusted\n"));
        // Keys 0 and -3, both with empty lists, lead to the fallback text. The return value stays
        // true because it follows the record's success flag, not the history.
        env.write("/data/cfg/zero_sf6_history.json", "[[0, []], [-3, []]]");
        QVERIFY(c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text), QString("\nNo valid key in history file"));
        // Text that does not parse must end in the same fallback, without an exception reaching
        // the caller.
        env.write("/data/cfg/zero_sf6_history.json", "not json");
        QVERIFY(c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text), QString("\nNo valid key in history file"));
    }

    void hose_pressures_for_an_advanced_user()
    {
        Rig rig;
        rig.be->set_pressure_unit(ZUL_ENUMS::Bar);
        UI_DATA d = idle_after(EVAC_HOSE);
        d.state_results.press.success = true;
        // 14.50377 psi is 1 bar, so the two readings should come out as 1.00 and -1.00, with the
        // sign kept.
        d.state_results.press.press_start = 14.50377;
        d.state_results.press.press_reading = -14.50377;
        confirm_screen_t c = rig.be->get_cs_data();
        QVERIFY(c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text), QString("Evac Hose Function Complete"));
        rig.be->upgrade_user();
        // c is a copy, so it is fetched again after upgrade_user(); the earlier one was taken for
        // an ordinary user, who sees no pressures.
        c = rig.be->get_cs_data();
        QVERIFY(c.function_result_text(d));
        QCOMPARE(QString::fromStdString(c.result_text),
                 QString("Evac Hose Function Complete\nStart Pressure: 1.00 " + rig.be->get_pressure_label() +
                         ", End Pressure: -1.00 " + rig.be->get_pressure_label()));
    }

    void json_block()
    {
        zul::scoped_fake_clock clk;
        confirm_screen_t c;
        // Before the first poll the block is an empty object, so a reader can parse it at any
        // time.
        QCOMPARE(c.csJson, QString("{}"));
        c.start(PUMP_BACK);
        UI_DATA d = Rig::record();
        d.cur_state = PUMP_BACK;
        d.state_results.press.press_start = 20;
        d.state_results.press.err = 0;
        c.update_confirm_screen(d);
        // Comparing the whole string also fixes the key order, which is alphabetical, and the
        // number format: pressures keep a decimal, as in 20.0, while err is a plain 0. bag_press
        // and vessel_press are not set in this slot and come from Rig::record().
        QCOMPARE(c.csJson,
                 QString(R"({"bag_press":25.0,"complete":false,"debug_text":"","progress_text":"","result_text":"",)"
                         R"("results":{"cancelled":false,"err":0,"max_runtime":0.0,"min_runtime":0.0,)"
                         R"("press_reading":0.0,"press_start":20.0,"press_thresh":0.0,"runtime":0.0,"success":false},)"
                         R"("run_state":"ST_PUMP_BACK","success":false,"vessel_press":14.5})"));
        // The same object is started again for another function, so the results must change from
        // the press fields to the module arrays.
        c.start(LEAK_CHECK);
        d.cur_state = LEAK_CHECK;
        d.state_results.module.type[0] = MODULE_COMMON::O2;
        // 9 is a type without a name and becomes DC, like type 7 in the slot lists.
        d.state_results.module.type[1] = 9;
        d.state_results.module.module_result[0] = true;
        c.update_confirm_screen(d);
        const auto j = parsed(c);
        QCOMPARE(j["run_state"], "ST_LEAK_CHECK");
        QCOMPARE(j["results"]["type"][0], "O2");
        QCOMPARE(j["results"]["type"][1], "DC");
        QCOMPARE(j["results"]["module_result"].size(), size_t(9));
        QCOMPARE(j["results"]["module_result"][0], true);
        QCOMPARE(j["results"]["module_initial_reading"].size(), size_t(9));
        c.start(ZERO_SF6);
        d.cur_state = ZERO_SF6;
        // For this function the block has no state name and no results: run_state falls back to
        // "Unknown" with a number, and results is null rather than left out.
        c.update_confirm_screen(d);
        QCOMPARE(parsed(c)["run_state"], "Unknown 8");
        QVERIFY(parsed(c)["results"].is_null());
    }

    void back_end_names_an_error_that_came_after_the_start()
    {
        zul::scoped_fake_clock clk;
        Rig rig;
        UI_DATA d = idle_after(EVAC_HOSE);
        _tav_err_t old{};
        old.code = 12;
        d.error = old;
        // Polling before the start lets the back end see error 12 early. The first result below
        // must therefore not mention it.
        rig.poll(d);  // an error from before the start
        d.error = {};
        rig.be->do_run_operation("hose");
        QCOMPARE(rig.link.sent.size(), size_t(1));
        // The wait starts with this poll, not with do_run_operation(), so the 5000 ms step has to
        // come after it.
        rig.poll(d, ZUL_ENUMS::ConfirmScreen);
        clk.advance_ms(5000);
        rig.poll(d, ZUL_ENUMS::ConfirmScreen);
        QCOMPARE(QString::fromStdString(rig.be->get_cs_data().result_text),
                 QString("Error: Evac Hose Function could not be started"));
        // Again, and now the controller refuses with an error of its own.
        rig.be->do_run_operation("hose");
        _tav_err_t e{};
        e.code = 44;
        d.error = e;
        // Error 44 is present in this poll alone and is cleared before the wait runs out. The
        // result still names it, so the back end has to remember an error that arrives during the
        // wait.
        rig.poll(d, ZUL_ENUMS::ConfirmScreen);
        clk.advance_ms(5000);
        d.error = {};
        rig.poll(d, ZUL_ENUMS::ConfirmScreen);
        QCOMPARE(rig.be->get_cs_data().result_text,
                 "Error: Evac Hose Function could not be started\n" + BackEnd::error_text(44, 0).toStdString());
        // A send that fails ends on the next poll.
        rig.link.send_result = ERR_QUEUE_SOFT_FAIL;
        rig.be->do_run_operation("bag");
        rig.poll(d, ZUL_ENUMS::ConfirmScreen);
        QVERIFY(rig.be->get_cs_data().complete);
        QCOMPARE(QString::fromStdString(rig.be->get_cs_data().result_text),
                 QString("Error: Evac Bag Function could not be started"));
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TstConfirmScreen)
#include "tst_confirm_screen.moc"
