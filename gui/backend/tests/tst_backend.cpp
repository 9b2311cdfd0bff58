// The back end over a fake link: texts of the status records, commands, settings, files.
#include <QtTest>

#include <cfloat>
#include <cmath>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "gui_test_env.h"
#include "startup.h"
#include "tav_cfg.h"
#include "water_vapour.h"
#include "zul_clock.h"
#include "zul_ctrl_cfg.h"

// std::function is not a type Qt's meta-type system knows by itself. commands_data() adds a column
// of this type and commands() fetches it back, so it has to be declared here, at global scope and
// ahead of the class that uses it.
Q_DECLARE_METATYPE(std::function<void(BackEnd &)>)

namespace {

using MODULE_COMMON::H2O;
using MODULE_COMMON::O2;
using MODULE_COMMON::SF6;
using MODULE_COMMON::SO2;

// Builds the record of one slot. The progress of 0.5 is the same for each block made here because
// module_row() checks it on every one of its rows, the empty slot included.
ui_module_block_t block(int type, double reading, int sample_state, bool connected = true)
{
    // The empty braces give the members not set below a defined start value, so a test that cares
    // about a share, a serial number or a date sets just that one afterwards.
    ui_module_block_t b{};
    b.connected = connected;
    b.type = type;
    b.reading = reading;
    b.sample_state = sample_state;
    b.progress = 0.5;
    return b;
}

// Prints the whole record byte by byte, padding included. commands() compares with memcmp, so a
// difference in a byte that belongs to no field still shows up in the failure text.
QString hex(const UI_CMD &c)
{
    return QByteArray(reinterpret_cast<const char *>(&c), sizeof c).toHex(' ');
}

// Makes an expected command in which the bytes not set by the caller are zero. memset reaches the
// padding between the fields too, and commands() needs that because it compares whole records.
// Fields are added to the result one at a time, as with arg for the zero point command.
UI_CMD cmd(int id)
{
    UI_CMD c;
    std::memset(&c, 0, sizeof c);
    c.id = id;
    return c;
}

// Stands in for the controller saving its own file. QCOMPARE returns from the function it stands
// in, so on a failed write this helper ends, the test is marked as failed, and the calling test
// still runs on.
void write_ctrl_cfg(const GuiTestEnv &env, const ZUL_CTRL_CFG &c)
{
    QCOMPARE(TAV_CFG::write_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), c, true), 0);
}

// Reads the file from disk on each call, so a test sees what was really stored and not what the
// back end holds in memory. limit_edit_keeps_the_controllers_fields() depends on this to tell the
// two apart.
ZUL_CTRL_CFG read_ctrl_cfg(const GuiTestEnv &env)
{
    ZUL_CTRL_CFG c;
    TAV_CFG::read_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), &c);
    return c;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name without the ending. A typical test builds a fresh Rig, changes fields
// of Rig::record(), hands the record over with rig.poll() and reads the texts through the getters.
// In the other direction a call on rig.be leaves its command in rig.link.sent. Calling rig.make()
// builds the back end again over the same files, which is how the tests imitate a restart.
class TestBackEnd : public QObject {
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------- module rows

    void module_row_data()
    {
        // Enumerations travel as plain int and are cast back in module_row(). The slot record
        // travels as raw bytes in a QByteArray, so its struct needs no meta-type declaration.
        QTest::addColumn<int>("carrier");
        QTest::addColumn<int>("h2o_unit");
        QTest::addColumn<int>("cur_state");
        QTest::addColumn<QByteArray>("blk");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QString>("sens_err");
        QTest::addColumn<QString>("runstate");
        QTest::addColumn<QString>("test_rsn");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("units");

        // Copies the bytes at the moment of the call. The rows below go on changing cf4 and h
        // after adding them, and the rows already in the table are not affected.
        auto raw = [](const ui_module_block_t &b) {
            return QByteArray(reinterpret_cast<const char *>(&b), sizeof b);
        };
        // The most water vapour the display is expected to show, in parts per million: the share
        // at a frost point of 0 °C under one bar. The vapour pressure there is about 611 Pa, which
        // against 100000 Pa makes roughly 6100, so the range check below catches a wrong unit or
        // pressure before the table uses the value.
        const double p0 = FP2VR(0.0, BackEnd::one_bar_pa) * 1e6;
        QVERIFY(p0 > 6000 && p0 < 6200);

        // The reading of 50.0 must not appear in the result. With carrier 1 the SF6 share is what
        // the CF4 leaves over, 100 - 12.3 = 87.7, and although state 4 counts as a pass in the
        // plain SF6 row, 87.7 is under 97 and the row has to fail.
        ui_module_block_t cf4 = block(SF6, 50.0, 4);
        cf4.sens_data.sf6.cf4 = 12.3;
        QTest::newRow("SF6/CF4 12.3: balance, share, re-judged below the 97 % limit")
            << 1 << 2 << 4 << raw(cf4) << "SF6/CF4" << "87.7% (± 0.5 %) | 12.3% CF4" << " (± 0.5 %) | 12.3% CF4"
            << "fail" << "Below 97.0%" << true << "Vol %";
        // The plain balance would be 100 - 90 = 10, but above 85 % CF4 neither number is given:
        // the share reads >85% and the balance 0.0.
        cf4.sens_data.sf6.cf4 = 90.0;
        QTest::newRow("SF6/CF4 90: balance 0 and >85")
            << 1 << 2 << 4 << raw(cf4) << "SF6/CF4" << "0.0% (± 0.5 %) | >85% CF4" << " (± 0.5 %) | >85% CF4"
            << "fail" << "Below 97.0%" << true << "Vol %";
        // 85.0 itself still counts as measured, so both numbers show, 100 - 85 = 15.0. The cut-off
        // must be strictly greater than 85 for the balance and for the share alike.
        cf4.sens_data.sf6.cf4 = 85.0;
        QTest::newRow("SF6/CF4 exactly 85: one boundary for value and text")
            << 1 << 2 << 4 << raw(cf4) << "SF6/CF4" << "15.0% (± 0.5 %) | 85.0% CF4" << " (± 0.5 %) | 85.0% CF4"
            << "fail" << "Below 97.0%" << true << "Vol %";
        // The opposite of the first case: state 6 is a fail for a plain module, but 100 - 1.5 =
        // 98.5 lies above 97 and the judgement turns to pass.
        cf4.sens_data.sf6.cf4 = 1.5;
        cf4.sample_state = 6;
        QTest::newRow("SF6/CF4 1.5: out of threshold re-judged as passed")
            << 1 << 2 << 4 << raw(cf4) << "SF6/CF4" << "98.5% (± 0.5 %) | 1.5% CF4" << " (± 0.5 %) | 1.5% CF4"
            << "pass" << "Above 97.0%" << true << "Vol %";
        // With carrier 2 no balance is formed: 100 - 3.4 would give 96.6, and the expected text
        // keeps the measured 96.1. State 2 is still running, so the reason stays empty even though
        // 96.1 is below the limit.
        ui_module_block_t n2 = block(SF6, 96.1, 2);
        n2.sens_data.sf6.n2 = 3.4;
        QTest::newRow("SF6/N2 keeps the reading and shows the N2 share")
            << 2 << 2 << 4 << raw(n2) << "SF6/N2" << "96.1% (± 0.5 %) | 3.4% N2" << " (± 0.5 %) | 3.4% N2" << "run"
            << "" << true << "Vol %";
        QTest::newRow("SF6 pass") << 0 << 2 << 4 << raw(block(SF6, 99.6, 4)) << "SF6" << "99.6% (± 0.5 %)"
                                  << " (± 0.5 %)" << "pass" << "Above 97.0%" << true << "Vol %";
        // State 5 fails for its own reason. The value of 99.6 is above the limit, so the text must
        // come from the state and not from comparing the value.
        QTest::newRow("SF6 contaminants") << 0 << 2 << 4 << raw(block(SF6, 99.6, 5)) << "SF6" << "99.6% (± 0.5 %)"
                                          << " (± 0.5 %)" << "fail" << "Contaminants Failed" << true << "Vol %";
        // State 1 replaces the reading by the warm-up text and drops the accuracy text, while the
        // run state and the units are filled as usual.
        QTest::newRow("SF6 warming up") << 0 << 2 << 4 << raw(block(SF6, 99.6, 1)) << "SF6" << "Warming up sensor..."
                                        << "" << "run" << "" << true << "Vol %";
        // The H2O rows share one block that changes from row to row. Its reading picks the
        // accuracy text, ±3 °C at -48, ±5 °C at -60 and ±2 °C at -30, even where the number shown
        // is a ppmv value.
        ui_module_block_t h = block(H2O, -48.0, 1);
        h.sens_data.h2o.ppmv = 9000;
        QTest::newRow("H2O warming up") << 0 << 2 << 4 << raw(h) << "H2O" << "Warming up sensor..." << "" << "run"
                                        << "" << true << "PPMV";
        // 9000 ppmv is more than p0, so p0 is shown. The verdict and its accuracy still follow the
        // reading of -48, and the -36 °C limit appears converted to about 200 PPMV.
        h.sample_state = 4;
        QTest::newRow("H2O PPMV above p0 shows p0")
            << 0 << 2 << 4 << raw(h) << "H2O" << QString::number(p0, 'f', 0) + " PPMV (±3 °C)" << " (±3 °C)"
            << "pass" << "Below 200 PPMV" << true << "PPMV";
        // 120.4 is rounded to 120. State 6 says that a limit was broken; -60 is not above the -36
        // maximum, so the minimum is named, and since that side is open its text is N/A.
        h.sens_data.h2o.ppmv = 120.4;
        h.reading = -60;
        h.sample_state = 6;
        QTest::newRow("H2O PPMV below p0, below the open minimum")
            << 0 << 2 << 4 << raw(h) << "H2O" << "120 PPMV (±5 °C)" << " (±5 °C)" << "fail" << "Below N/A" << true
            << "PPMV";
        // The value shown and the value judged differ here: -42.26 is displayed as -42.3, yet the
        // reason says above -36.0 because it follows the reading of -30.
        h.sens_data.h2o.fp_ambient = -42.26;
        h.reading = -30;
        QTest::newRow("H2O dew point at atmosphere, above the limit")
            << 0 << 0 << 4 << raw(h) << "H2O" << "-42.3 DP °C atm (±2 °C)" << " (±2 °C)" << "fail"
            << "Above -36.0°C atm" << true << "DP °C atm";
        // The dew point is held at 0 °C just as the ppmv value is held at p0; both stand for the
        // same point.
        h.sens_data.h2o.fp_ambient = 3.0;
        h.sample_state = 2;
        QTest::newRow("H2O dew point above 0 shows 0") << 0 << 0 << 4 << raw(h) << "H2O" << "0.0 DP °C atm (±2 °C)"
                                                      << " (±2 °C)" << "run" << "" << true << "DP °C atm";
        QTest::newRow("SO2 running") << 0 << 2 << 4 << raw(block(SO2, 0.3, 2)) << "SO2" << "0.3 PPMV (±10 PPMV)"
                                     << " (±10 PPMV)" << "run" << "" << true << "PPMV";
        QTest::newRow("SO2 above") << 0 << 2 << 4 << raw(block(SO2, 15.0, 6)) << "SO2" << "15.0 PPMV (±10 PPMV)"
                                   << " (±10 PPMV)" << "fail" << "Above 12.0 PPMV" << true << "PPMV";
        QTest::newRow("O2 pass") << 0 << 2 << 4 << raw(block(O2, 20.9, 4)) << "O2" << "20.9% (± 1 %)" << " (± 1 %)"
                                 << "pass" << "Below 22.0 %" << true << "Vol %";
        QTest::newRow("O2 internal error") << 0 << 2 << 4 << raw(block(O2, 20.9, 7)) << "O2" << "20.9% (± 1 %)"
                                           << " (± 1 %)" << "fail" << "Internal Error" << true << "Vol %";
        // With the system idle the run state is "select" whatever the sample state says, while the
        // reason of the last verdict stays on the row.
        QTest::newRow("not running: select") << 0 << 2 << 0 << raw(block(SO2, 0.3, 4)) << "SO2"
                                             << "0.3 PPMV (±10 PPMV)" << " (±10 PPMV)" << "select"
                                             << "Below 12.0 PPMV" << true << "PPMV";
        // The same module during a run: sample state 0 means that it takes no part, so the run
        // state becomes "norun" and no reason is given.
        QTest::newRow("not in the run: norun") << 0 << 2 << 4 << raw(block(SO2, 0.3, 0)) << "SO2"
                                               << "0.3 PPMV (±10 PPMV)" << " (±10 PPMV)" << "norun" << "" << true
                                               << "PPMV";
        // A lost connection takes precedence over the state and hides the row, but the reading,
        // the reason and the units are still filled in.
        QTest::newRow("disconnected") << 0 << 2 << 4 << raw(block(SO2, 0.3, 4, false)) << "SO2"
                                      << "0.3 PPMV (±10 PPMV)" << " (±10 PPMV)" << "disconnected"
                                      << "Below 12.0 PPMV" << false << "PPMV";
        // Type 0 decides here, not the connection flag: connected is true and the row is hidden
        // all the same, with "DC" as its type and empty texts.
        QTest::newRow("empty slot") << 0 << 2 << 4 << raw(block(0, 0, 0, true)) << "DC" << "" << "" << "norun" << ""
                                    << false << "";
    }

    // Puts one block into slot 3 of an otherwise ordinary record and compares the finished row.
    // The limits in the expected texts, such as 97.0 for SF6 and 12.0 for SO2, are the built-in
    // defaults, because no controller configuration is written for this Rig.
    void module_row()
    {
        QFETCH(int, carrier);
        QFETCH(int, h2o_unit);
        QFETCH(int, cur_state);
        QFETCH(QByteArray, blk);
        Rig rig;
        // Carrier and unit are set before the poll, since the row texts are made from the record
        // and these settings together.
        rig.be->set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t(carrier));
        rig.be->set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits(h2o_unit));
        UI_DATA d = Rig::record();
        d.cur_state = cur_state;
        // The bytes come from the raw() helper of the data function and have exactly the size of
        // the block, so the copy fills the slot completely.
        std::memcpy(&d.modules[3], blk.constData(), sizeof(ui_module_block_t));
        rig.poll(d);
        const module_data_t &r = rig.row(3);
        QTEST(r.type, "type");
        QTEST(r.reading, "reading");
        QTEST(r.sens_err, "sens_err");
        QTEST(r.runstate, "runstate");
        QTEST(r.test_rsn, "test_rsn");
        QTEST(r.is_visible, "visible");
        QTEST(r.units, "units");
        QCOMPARE(r.progress, 0.5);
        QCOMPARE(r.chan, 3);
    }

    // Checks the descriptive fields of a row. An open limit is shown as N/A, and the slot text
    // counts from 1 while the index counts from 0.
    void module_info_limits_and_versions()
    {
        Rig rig;
        UI_DATA d = Rig::record();
        d.modules[0] = block(SF6, 99, 0);
        set_text(d.modules[0].version, sizeof d.modules[0].version, "1.2.3-rc4-abcdef");
        set_text(d.modules[0].sn, sizeof d.modules[0].sn, "SN0123456789ABCD");  // fills the field
        d.modules[1] = block(H2O, -50, 0);
        set_text(d.modules[1].version, sizeof d.modules[1].version, "2.0.11");
        rig.poll(d);
        const auto &sf6 = rig.row(0);
        QCOMPARE(sf6.testMin, QString("97.0"));
        QCOMPARE(sf6.testMax, QString("N/A"));  // the open side, never a 311-digit number
        // Nine characters of a long version are kept and two dots added: "1.2.3-rc4-abcdef"
        // becomes "1.2.3-rc4..". The six characters of "2.0.11" further down stay whole.
        QCOMPARE(sf6.version, QString("1.2.3-rc4.."));
        // The serial number is not shortened the way the version is: all 16 characters must come
        // back.
        QCOMPARE(sf6.sn, QString("SN0123456789ABCD"));
        QCOMPARE(sf6.slot, QString("1"));
        const auto &h = rig.row(1);
        QCOMPARE(h.testMin, QString("N/A"));
        QCOMPARE(h.testMax, QString("-36.00°C"));
        QCOMPARE(h.version, QString("2.0.11"));
        // Slot 2 holds no module, so it has no slot text.
        QCOMPARE(rig.row(2).slot, QString());
    }

    void calibration_dates_data()
    {
        // The dates are six digits, year, month, day. The due date is a month and a year only and
        // depends on the module type: 230115 is due in Jan 2025 for SF6, but in Jan 2024 for H2O.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("caldate");
        QTest::addColumn<QString>("cal");
        QTest::addColumn<QString>("due");
        QTest::newRow("H2O one year") << int(H2O) << "230115" << "15Jan23" << "Jan 2024";
        QTest::newRow("SF6 two years") << int(SF6) << "230115" << "15Jan23" << "Jan 2025";
        // One year after 29 February 2024 there is no such day. The due month must stay February
        // and not slide into March.
        QTest::newRow("SO2 leap day") << int(SO2) << "240229" << "29Feb24" << "Feb 2025";
        QTest::newRow("empty") << int(SO2) << "" << "N/A" << "N/A";
        QTest::newRow("not a date") << int(SO2) << "23x115" << "N/A" << "N/A";
        // Six digits alone are not enough: 231315 has the right form but no thirteenth month, and
        // both texts become N/A.
        QTest::newRow("month 13") << int(SO2) << "231315" << "N/A" << "N/A";
    }

    void calibration_dates()
    {
        QFETCH(int, type);
        QFETCH(QString, caldate);
        Rig rig;
        UI_DATA d = Rig::record();
        d.modules[4] = block(type, 1, 0);
        set_text(d.modules[4].caldate, sizeof d.modules[4].caldate, caldate.toLatin1().constData());
        rig.poll(d);
        QTEST(rig.row(4).calDate, "cal");
        QTEST(rig.row(4).calDueDate, "due");
    }

    // Rows are ordered by kind and, within a kind, by slot. The table has two or more slots in a
    // rank on purpose, so that a sort that is not stable would show.
    void rows_sorted_stably_vessel_last()
    {
        Rig rig;
        UI_DATA d = Rig::record();
        // By slot: SO2, PSI and SO2 sit in 3, 4 and 8 and come first, then SF6 in 1 and 6, H2O in
        // 0 and 7, O2 in 5, and the empty slot 2. PSI keeps its place between the two SO2 modules
        // because it shares their rank.
        const int types[9] = {H2O, SF6, 0, SO2, MODULE_COMMON::PSI, O2, SF6, H2O, SO2};
        for (int j = 0; j < 9; ++j)
            d.modules[j] = block(types[j], 1, 0, types[j] != 0);
        set_text(d.vessel_sn, sizeof d.vessel_sn, "V123");
        set_text(d.vessel_caldate, sizeof d.vessel_caldate, "240101");
        rig.poll(d);
        // SO2 (PSI ranks with it), SF6, H2O, O2, DC; slot order within a rank.
        const int want[10] = {3, 4, 8, 1, 6, 0, 7, 5, 2, 9};
        // get_module_data() wraps the rows for the screens and rows() gives them directly. Both
        // must have the same order, so the loop checks them side by side.
        const QVariantList md = rig.be->get_module_data();
        QCOMPARE(md.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(rig.be->rows()[i].chan, want[i]);
            QCOMPARE(md[i].value<module_data_t>().chan, want[i]);
        }
        // The vessel is the tenth row, with channel number 9. Unlike a module it shows its
        // calibration date exactly as delivered, 240101, and has no due date.
        const auto &v = rig.be->rows()[9];
        QCOMPARE(v.sn, QString("V123"));
        QCOMPARE(v.calDate, QString("240101"));
        QCOMPARE(v.calDueDate, QString("N/A"));
    }

    // ---------------------------------------------------------------- main screen

    void error_texts_data()
    {
        // The three groups below name each code from 0 to 68 exactly once, plus 100 and -1 as
        // codes outside the range. A code that gets a text has to move out of the silent group, or
        // two rows contradict each other.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        // These codes share one generic text that repeats the code and adds the value, which is 7
        // here so that it cannot be mistaken for a slot number. Code 5 gives "System Error 5: (5,
        // 7)".
        for (int c : {2, 5, 6, 7, 8, 9, 13, 18, 19, 20, 21, 22, 23, 27, 28, 31, 32, 34, 43, 45, 49, 50})
            QTest::addRow("system %d", c) << c << 7 << QStringLiteral("System Error %1: (%1, 7)").arg(c);
        // The texts with a slot or module number count from 1: the rows below pass the value 2 and
        // expect 3. Codes 37 and 42 lead to the same text, as do 59 and 62.
        const struct {
            int code;
            const char *text;
        } named[] = {{37, "Evac Hose Timed out"},
                     {42, "Evac Hose Timed out"},
                     {40, "Evac Bag Timed out"},
                     {41, "Pump Back Timed out"},
                     {44, "Unable to Run Function, Bag Full"},
                     {46, "Unable to Control SO2 Solenoid"},
                     {47, "Dry System Timed Out"},
                     {48, "Leak Check Failed"},
                     {51, "Bag sensor not Detected"},
                     {52, "Vessel Sensor not Detected"},
                     {53, "Cal Info Missing: Slot 3"},
                     {54, "Cal Almost Due: Slot 3"},
                     {55, "Cal Past Due: Slot 3"},
                     {56, "Run Failed, Low Vessel Pressure"},
                     {57, "Run Failed, Bag Fill Unknown"},
                     {59, "Vessel PSI Above Maximum"},
                     {62, "Vessel PSI Above Maximum"},
                     {60, "Module 3 D/C during Test"},
                     {61, "Module 3 Pressure not Detected"},
                     {66, "Module 3 O2 Sensor Battery failed"}};
        for (const auto &n : named)
            QTest::addRow("code %d", n.code) << n.code << 2 << QString::fromUtf8(n.text);
        // Codes without a text give an empty string, and so do numbers outside the known range
        // such as 100 and -1; neither may fall back to the generic text.
        for (int c : {0, 1, 3, 4, 10, 11, 12, 14, 15, 16, 17, 24, 25, 26, 29, 30, 33, 35, 36, 38, 39, 58, 63, 64, 65,
                      67, 68, 100, -1})
            QTest::addRow("silent %d", c) << c << 2 << QString();
    }

    // error_text() is static and needs no back end, so no Rig is built for the many rows.
    void error_texts()
    {
        QFETCH(int, code);
        QFETCH(int, value);
        QTEST(BackEnd::error_text(code, value), "text");
    }

    // Errors wait in a list and the front one stays on the screen until clear_error() is called.
    // The test polls again after each clear before it looks for the next text.
    void errors_show_one_at_a_time()
    {
        Rig rig;
        UI_DATA a = Rig::record(), b = Rig::record(), c = Rig::record();
        a.error.code = 48;
        b.error.code = 55;
        // The value counts slots from 0, so 4 is shown as "Slot 5" below.
        b.error.value = 4;
        rig.link.push(a);
        rig.link.push(b);
        rig.link.push(c);
        rig.be->update(ZUL_ENUMS::MainScreen);
        QCOMPARE(rig.be->get_ms_data().error, QString("Leak Check Failed"));
        // A later record without an error must neither remove the text nor move on to the next
        // one; only the operator's clear does that.
        rig.poll(c);
        QCOMPARE(rig.be->get_ms_data().error, QString("Leak Check Failed"));
        rig.be->clear_error();
        rig.poll(c);
        QCOMPARE(rig.be->get_ms_data().error, QString("Cal Past Due: Slot 5"));
        rig.be->clear_error();
        rig.poll(c);
        QCOMPARE(rig.be->get_ms_data().error, QString());
    }

    // One failed function reported twice (two places, or the two codes of one text) is one
    // line, one tap to clear; another error between them keeps both.
    void repeated_error_is_one_line_data()
    {
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("same code twice") << QList<int>{37, 37} << QStringList{"Evac Hose Timed out"};
        QTest::newRow("two codes, one text") << QList<int>{37, 42} << QStringList{"Evac Hose Timed out"};
        // Merging looks at the neighbour, not at the whole list: with 37, 44, 37 the last error
        // has a different one before it and stays a line of its own.
        QTest::newRow("another between")
            << QList<int>{37, 44, 37}
            << QStringList{"Evac Hose Timed out", "Unable to Run Function, Bag Full", "Evac Hose Timed out"};
        QTest::newRow("same slot twice, another slot") << QList<int>{53, 53, 54}
                                                       << QStringList{"Cal Info Missing: Slot 1", "Cal Almost Due: Slot 1"};
    }
    void repeated_error_is_one_line()
    {
        QFETCH(QList<int>, codes);
        QFETCH(QStringList, lines);
        Rig rig;
        // Each record gets a different line number, so two reports of one failure are not
        // identical records. They must still be merged.
        int line = 100;
        for (int code : codes) {
            UI_DATA a = Rig::record();
            a.error.code = code;
            a.error.line = line++;
            rig.link.push(a);
        }
        // Updating for the confirm screen takes the records in without showing their errors, so
        // the whole list exists before the loop below clears its first line.
        rig.be->update(ZUL_ENUMS::ConfirmScreen);
        QStringList shown;
        // The limit of ten passes ends the test even if clearing stopped working. The longest
        // expected list has three lines, and the loop normally stops at the first empty text.
        for (int i = 0; i < 10; ++i) {
            rig.poll(Rig::record());
            const QString e = rig.be->get_ms_data().error;
            if (e.isEmpty())
                break;
            shown << e;
            rig.be->clear_error();
        }
        QCOMPARE(shown, lines);
        // The same error again after its line was cleared is a new line.
        UI_DATA a = Rig::record();
        a.error.code = codes.front();
        rig.poll(a);
        QCOMPARE(rig.be->get_ms_data().error, lines.front());
    }

    // Errors that arrive while another page is open must not be lost. Both show up on the main
    // screen later, in the order of arrival.
    void errors_on_other_pages_are_kept()
    {
        Rig rig;
        UI_DATA a = Rig::record();
        a.error.code = 51;
        rig.poll(a, ZUL_ENUMS::ConfirmScreen);
        UI_DATA b = Rig::record();
        b.error.code = 52;
        rig.poll(b, ZUL_ENUMS::MetadataScreen);
        rig.poll(Rig::record());
        QCOMPARE(rig.be->get_ms_data().error, QString("Bag sensor not Detected"));
        rig.be->clear_error();
        rig.poll(Rig::record());
        QCOMPARE(rig.be->get_ms_data().error, QString("Vessel Sensor not Detected"));
    }

    // Values 0 to 149 are reported while the confirm screen is open, so none of them is shown in
    // between. As the list keeps 100 errors, 50 to 149 remain, and value 50 reads as "Slot 51"
    // because slots count from 1. The values all differ, otherwise the errors would merge into one
    // line.
    void error_list_is_capped()
    {
        Rig rig;
        for (int i = 0; i < 150; ++i) {
            UI_DATA a = Rig::record();
            a.error.code = 53;
            a.error.value = i;
            rig.poll(a, ZUL_ENUMS::ConfirmScreen);
        }
        rig.poll(Rig::record());
        // The oldest 50 went; the first one left is value 50.
        QCOMPARE(rig.be->get_ms_data().error, QString("Cal Info Missing: Slot 51"));
    }

    void pushed_test_errors_walk_the_codes()
    {
        Rig rig;
        rig.be->test_push_errors();  // code 1: no text, taken without showing
        rig.be->test_push_errors();  // code 2
        // The first poll uses up code 1, which has no text, and shows nothing; code 2 appears with
        // the next poll.
        rig.poll(Rig::record());
        QCOMPARE(rig.be->get_ms_data().error, QString());
        rig.poll(Rig::record());
        QCOMPARE(rig.be->get_ms_data().error, QString("System Error 2: (2, 0)"));
        // 64 more reach 66; the next three wrap to 0, 1 and 2.
        for (int i = 0; i < 67; ++i)
            rig.be->test_push_errors();
        QStringList shown;
        // Some of the pushed codes have no text and show an empty string on their turn, so an
        // empty text does not mean that the list is finished. The loop makes a fixed 80 passes,
        // more than the 67 errors pushed, and collects the texts that do appear.
        for (int i = 0; i < 80; ++i) {
            rig.be->clear_error();
            rig.poll(Rig::record());
            if (!rig.be->get_ms_data().error.isEmpty())
                shown << rig.be->get_ms_data().error;
        }
        QVERIFY(shown.size() >= 2);
        // After 66 come 0 and 1, both without a text, and then 2. So the last two texts seen are
        // those of 66 and 2, and value 0 is shown as module 1.
        QCOMPARE(shown[shown.size() - 2], QString("Module 1 O2 Sensor Battery failed"));
        QCOMPARE(shown.last(), QString("System Error 2: (2, 0)"));
    }

    // In recovery mode one fixed text takes the place of any error and cannot be cleared away. The
    // same test covers the two start options: the screen is flipped unless --UNFLIP is given, and
    // recovery mode is off unless asked for.
    void recovery_mode_overrides_errors()
    {
        Rig rig({"zul_gui", "--RECOVERY_MODE", "-b", "1"});
        UI_DATA a = Rig::record();
        a.error.code = 48;
        rig.poll(a);
        QCOMPARE(rig.be->get_ms_data().error, QString("System in Recovery Mode"));
        rig.be->clear_error();
        rig.poll(Rig::record());
        QCOMPARE(rig.be->get_ms_data().error, QString("System in Recovery Mode"));
        QVERIFY(rig.be->get_flip());
        Rig unflipped({"zul_gui", "--UNFLIP"});
        QVERIFY(!unflipped.be->get_flip());
        QVERIFY(!unflipped.be->recovery());
    }

    void main_screen_texts_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("psi");
        QTest::addColumn<double>("fill");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("bag");
        // 14.5038 PSI is one bar, 100 kPa or 0.1 MPa, so the pressure rows show one amount in four
        // units, each with its own number of decimals. The fill is a fraction shown in percent and
        // held between 0 and 100: 0.256 gives 26, 1.7 gives 100 and -0.2 gives 0.
        QTest::newRow("PSI") << 0 << 14.5038 << 0.256 << false << "14.50" << "26";
        QTest::newRow("Bar") << 1 << 14.5038 << 1.7 << false << "1.00" << "100";
        QTest::newRow("kPa") << 2 << 14.5038 << -0.2 << false << "100" << "0";
        QTest::newRow("MPa keeps 3 decimals") << 3 << 14.5038 << 0.5 << false << "0.100" << "50";
        // -0.001 PSI rounds to zero and must not appear as "-0.00". An unknown fill shows a
        // question mark in place of the 50 that the fraction would give.
        QTest::newRow("fill unknown") << 0 << -0.001 << 0.5 << true << "0.00" << "?";
    }

    void main_screen_texts()
    {
        QFETCH(int, unit);
        QFETCH(double, psi);
        QFETCH(double, fill);
        QFETCH(bool, unknown);
        Rig rig;
        rig.be->set_pressure_unit(ZUL_ENUMS::PressureUnits(unit));
        UI_DATA d = Rig::record();
        d.vessel_psi = psi;
        d.bag_fill = fill;
        d.bag_fill_unknown = unknown;
        rig.poll(d);
        QTEST(rig.be->get_ms_data().vessel_press, "press");
        QTEST(rig.be->get_ms_data().bag_perc, "bag");
        // The number behind the text follows it, except for an unknown fill: "?" is no number, and
        // 100 is used instead.
        QCOMPARE(rig.be->get_bag_fill_perc(), unknown ? 100.0 : rig.be->get_ms_data().bag_perc.toDouble());
    }

    // Walks one run through its states: idle with a play button, a vessel test with sampling next
    // and no button, then sampling with a countdown.
    void play_button_and_run_time()
    {
        Rig rig;
        UI_DATA d = Rig::record();
        rig.poll(d);
        QCOMPARE(rig.be->get_ms_data().playBtn, QString("play"));
        QCOMPARE(rig.be->get_ms_data().sampleRunTime, QString());
        // The test only asks whether this flag differs after the next record, not which value it
        // has.
        const bool before = rig.be->get_ms_data().changeme;
        d.cur_state = VESSEL_TEST;
        d.next_state = RUN_SAMPLES;
        rig.poll(d);
        QCOMPARE(rig.be->get_ms_data().playBtn, QString());
        QVERIFY(rig.be->get_ms_data().changeme != before);
        d.cur_state = RUN_SAMPLES;
        // 120000 - 5500 leaves 114.5 seconds, but the expected 2:04 is 124 seconds: the display
        // runs about ten seconds above the plain difference. Keep that in mind when changing these
        // numbers.
        d.state_max_runtime_ms = 120000;
        d.state_elapsed_ms = 5500;
        rig.poll(d);
        QCOMPARE(rig.be->get_ms_data().sampleRunTime, QString("2:04"));
        // More time has passed than was planned. The remainder is negative and must show as 0:00.
        d.state_elapsed_ms = 200000;
        rig.poll(d);
        QCOMPARE(rig.be->get_ms_data().sampleRunTime, QString("0:00"));
    }

    // The controller repeats the completion flag in its records, so the back end has to act on it
    // once and not once per record.
    void test_complete_hands_over_once()
    {
        Rig rig;
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/saved/run1.log",
                      R"({"Metadata": {"user": "ann", "location": "bay 4", "notes": ""}})");
        QSignalSpy done(rig.be.get(), &BackEnd::testComplete);
        UI_DATA d = Rig::record();
        d.test_complete = true;
        set_text(d.log_path, sizeof d.log_path, "run1.log");
        rig.poll(d);
        // The same record again: still complete, and no second signal may follow.
        rig.poll(d);
        QCOMPARE(done.count(), 1);
        QCOMPARE(rig.be->get_logModel().filename, QString("run1.log"));
        QCOMPARE(rig.be->get_logModel().username, QString("ann"));
        // A new run clears the flag; its completion is handed over again.
        d.test_complete = false;
        rig.poll(d);
        // Before the second completion the test sends both things a new run brings: a record
        // without the flag and a sample click that is accepted.
        QVERIFY(rig.be->do_sample_clicked(0x1));
        d.test_complete = true;
        rig.poll(d);
        QCOMPARE(done.count(), 2);
    }

    // The log has a user but no location. The user from the log wins over the stored "zed", and
    // the stored "yard" fills the gap.
    void hand_over_prefills_only_the_missing_labels()
    {
        Rig rig;
        rig.be->save_persistent_username("zed");
        rig.be->save_persistent_location("yard");
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/saved/run2.log", R"({"Metadata": {"user": "ann"}})");
        UI_DATA d = Rig::record();
        d.test_complete = true;
        set_text(d.log_path, sizeof d.log_path, "run2.log");
        rig.poll(d);
        QCOMPARE(rig.be->get_logModel().username, QString("ann"));
        QCOMPARE(rig.be->get_logModel().location, QString("yard"));
    }

    // The file really exists one folder up, where the path would lead, so an empty file name shows
    // that the path was refused and not that nothing was found. The completion itself is still
    // signalled.
    void test_complete_with_unsafe_log_path_loads_nothing()
    {
        Rig rig;
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/secret.log", R"({"Metadata": {"user": "x"}})");
        QSignalSpy done(rig.be.get(), &BackEnd::testComplete);
        UI_DATA d = Rig::record();
        d.test_complete = true;
        set_text(d.log_path, sizeof d.log_path, "../secret.log");
        rig.poll(d);
        QCOMPARE(done.count(), 1);
        QCOMPARE(rig.be->get_logModel().filename, QString());
    }

    void cf4_coefficients_follow_the_controller()
    {
        Rig rig;
        QSignalSpy spy(rig.be.get(), &BackEnd::cf4CoefsChanged);
        rig.be->update(ZUL_ENUMS::MainScreen);  // nothing waiting: the zeros of newest are not adopted
        QCOMPARE(rig.be->get_cf4_gain(), 1.0);
        QCOMPARE(rig.be->get_cf4_offset(), 0.0);
        QCOMPARE(spy.count(), 0);
        // A successful write returns the value just sent. The next record from the controller then
        // confirms it.
        QCOMPARE(rig.be->write_cf4_gain(-0.9), -0.9);
        UI_DATA d = Rig::record();
        d.cf4_gain = -0.9;
        d.cf4_off = 88.4;
        rig.poll(d);
        QCOMPARE(rig.be->get_cf4_gain(), -0.9);
        QCOMPARE(rig.be->get_cf4_offset(), 88.4);
        // An update without a waiting record must keep the values adopted from the last one.
        rig.be->update(ZUL_ENUMS::MainScreen);
        QCOMPARE(rig.be->get_cf4_gain(), -0.9);
        // When the link does not take the command, the return value is the offset still in force,
        // 88.4, and not the 5.0 that was asked for.
        rig.link.send_result = ERR_QUEUE_SOFT_FAIL;
        QCOMPARE(rig.be->write_cf4_offset(5.0), 88.4);
    }

    // Before the first record the screens keep their start texts, and a controller that
    // never publishes is reported after a few seconds.
    void start_texts_until_the_first_record()
    {
        // The fake clock has to exist before the Rig, so that the back end starts counting in fake
        // time. It goes out of scope at the end of the test.
        zul::scoped_fake_clock mono;
        Rig rig;
        rig.be->update(ZUL_ENUMS::MainScreen);
        QCOMPARE(rig.be->get_ms_data().vessel_press, QString("1.0"));
        QCOMPARE(rig.be->get_ms_data().vessel_press_psi, QString("1.0"));
        QCOMPARE(rig.be->get_ms_data().bag_perc, QString("0"));
        QCOMPARE(rig.be->get_ms_data().link_error, QString());
        // Exactly this much silence is enough, so the limit itself counts as too long.
        mono.advance_ms(BackEnd::ctrl_silent_ms);
        rig.be->update(ZUL_ENUMS::MainScreen);
        QCOMPARE(rig.be->get_ms_data().link_error, QString("Controller Not Answering"));
        QCOMPARE(rig.be->get_ms_data().vessel_press, QString("1.0"));
        // As long as no controller answers, a sample click is refused and nothing goes into the
        // link.
        QVERIFY(!rig.be->do_sample_clicked(1));
        QCOMPARE(rig.link.sent.size(), size_t(0));
        // The first record ends the waiting: the link error goes and the start text gives way to
        // the measured pressure.
        rig.poll(Rig::record());
        QCOMPARE(rig.be->get_ms_data().link_error, QString());
        QCOMPARE(rig.be->get_ms_data().vessel_press, QString("14.50"));
    }

    // The screens read the loaded log through one object, told only when the log changed.
    void log_read_by_reference_and_told_on_change()
    {
        Rig rig;
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/saved/r.log", R"({"Metadata": {"user": "ann"}})");
        // The screens get a pointer to one object that stays the same. The checks below read
        // through this pointer, taken before any log was loaded, and must see the new contents.
        auto *view = rig.be->property("logModel").value<QObject *>();
        QVERIFY(view != nullptr);
        QCOMPARE(view, static_cast<QObject *>(rig.be->log_view()));
        QSignalSpy told(rig.be.get(), &BackEnd::logScreenChanged);
        // Nine polls over three pages without a change of log: none of them may send the signal,
        // or the screens would read everything again at each poll.
        for (auto page : {ZUL_ENUMS::ResultsScreen, ZUL_ENUMS::LogScreen, ZUL_ENUMS::MainScreen})
            for (int i = 0; i < 3; ++i)
                rig.poll(Rig::record(), page);
        QCOMPARE(told.count(), 0);
        rig.be->get_log_file("r.log");
        QCOMPARE(told.count(), 1);
        QCOMPARE(view->property("username").toString(), QString("ann"));
        QCOMPARE(view->property("filename").toString(), QString("r.log"));
        rig.poll(Rig::record(), ZUL_ENUMS::ResultsScreen);
        QCOMPARE(told.count(), 1);
        // The new name is given without an ending and comes back as "s.log". Renaming the loaded
        // log changes what the screens show, so it counts as one more change.
        QCOMPARE(rig.be->rename_log("r.log", "s"), QString("s.log"));
        QCOMPARE(told.count(), 2);
        QCOMPARE(view->property("filename").toString(), QString("s.log"));
    }

    // Another module in a chosen slot (a new serial) is not chosen: the operator chose the other one.
    void choice_belongs_to_the_module_in_the_slot()
    {
        // The mask has one bit for each slot, so slot 3 is the value 8. The flag on the row and
        // the bit in the mask must always agree.
        Rig rig;
        UI_DATA d = Rig::record();
        d.modules[3].connected = true;
        d.modules[3].type = MODULE_COMMON::SF6;
        set_text(d.modules[3].sn, sizeof d.modules[3].sn, "SF6-1");
        rig.poll(d);
        rig.be->select_module(3, true);
        QCOMPARE(rig.be->selected_mask(), 1 << 3);
        QVERIFY(rig.row(3).selected);
        // A repeated record with the same serial number keeps the choice; only the different
        // serial number further down removes it.
        rig.poll(d);
        QCOMPARE(rig.be->selected_mask(), 1 << 3);
        set_text(d.modules[3].sn, sizeof d.modules[3].sn, "SF6-2");
        rig.poll(d);
        QCOMPARE(rig.be->selected_mask(), 0);
        QVERIFY(!rig.row(3).selected);
        // A slot without a module cannot be chosen.
        rig.be->select_module(4, true);
        QCOMPARE(rig.be->selected_mask(), 0);
        // A number far beyond the slots must be refused before it is used as an index or for a
        // shift.
        rig.be->select_module(42, true);
        QCOMPARE(rig.be->selected_mask(), 0);
    }

    // The mixture stored in the settings is announced once, when the fifth record has come in.
    // Four records and one empty update give no signal, the fifth gives one, and the sixth adds
    // none.
    void stored_mixture_applied_on_fifth_record()
    {
        Rig rig;
        // Cycling sends the same signal itself, so it is done before the spy is set up.
        rig.be->cycle_mixture();  // SF6/CF4
        QSignalSpy sel(rig.be.get(), &BackEnd::gasMixtureSelected);
        for (int i = 0; i < 4; ++i)
            rig.poll(Rig::record());
        rig.be->update(ZUL_ENUMS::MainScreen);  // no record: does not count
        QCOMPARE(sel.count(), 0);
        rig.poll(Rig::record());
        QCOMPARE(sel.count(), 1);
        rig.poll(Rig::record());
        QCOMPARE(sel.count(), 1);
    }

    // The expected texts spell 4 March 2026, 15:07, cut into fields of two digits with leading
    // zeros. The hour is on a twelve-hour clock, so 15 becomes "03" with "PM".
    void system_settings_texts()
    {
        Rig rig;
        UI_DATA d = Rig::record();
        set_text(d.ctrl_sn, sizeof d.ctrl_sn, "DORN000000000042");
        rig.poll(d, ZUL_ENUMS::SystemSettingsScreen);
        const system_settings_t s = rig.be->get_syscfg();
        QCOMPARE(s.year, QString("26"));
        QCOMPARE(s.month, QString("03"));
        QCOMPARE(s.day, QString("04"));
        QCOMPARE(s.hour, QString("03"));
        QCOMPARE(s.ampm, QString("PM"));
        QCOMPARE(s.minute, QString("07"));
        QCOMPARE(s.sn, QString("DORN000000000042"));
        QCOMPARE(s.bag_capacity, QString("52"));
    }

    // State 5 is the pumpback. It is starting when it comes next, running when it is the current
    // state, and finished when it is the previous one; only then do the result flags matter.
    void auto_pumpback_status_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<int>("prev");
        QTest::addColumn<int>("cur");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::newRow("starting") << true << 4 << 0 << 5 << false << false << "run" << "Auto Pumpback Starting";
        // All rows use 40000 ms planned and 10000 ms passed. That leaves 30 seconds, while the
        // expected 0:45 is 15 seconds more, an allowance the text includes.
        QTest::newRow("running") << true << 4 << 5 << 0 << false << false << "run" << "Auto Pumpback 0:45";
        QTest::newRow("complete") << true << 5 << 0 << 0 << true << false << "pass" << "Auto Pumpback Complete";
        // Success and cancelled are both set here, and cancelled must win.
        QTest::newRow("cancelled") << true << 5 << 0 << 0 << true << true << "fail" << "Auto Pumpback Cancelled";
        QTest::newRow("failed") << true << 5 << 0 << 0 << false << false << "fail" << "Auto Pumpback Failed";
        // With the setting off both texts stay empty, even though state 5 is the current one.
        QTest::newRow("setting off") << false << 5 << 5 << 0 << true << false << "" << "";
    }

    void auto_pumpback_status()
    {
        QFETCH(bool, setting);
        Rig rig;
        // A new Rig has the setting off. The row that needs it off therefore just skips this call.
        if (setting)
            QVERIFY(rig.be->set_auto_pumpback());
        UI_DATA d = Rig::record();
        QFETCH(int, prev);
        QFETCH(int, cur);
        QFETCH(int, next);
        QFETCH(bool, success);
        QFETCH(bool, cancelled);
        d.prev_state = prev;
        d.cur_state = cur;
        d.next_state = next;
        d.state_max_runtime_ms = 40000;
        d.state_elapsed_ms = 10000;
        d.state_results.press.success = success;
        d.state_results.press.cancelled = cancelled;
        rig.poll(d, ZUL_ENUMS::ResultsScreen);
        QTEST(rig.be->get_apbModel().state, "state");
        QTEST(rig.be->get_apbModel().status, "status");
        // "Starting" and "running" both have the state "run", so the pumpback counts as running in
        // either case.
        QCOMPARE(rig.be->auto_pumpback_running(), rig.be->get_apbModel().state == "run");
    }

    // ---------------------------------------------------------------- commands

    void commands_data()
    {
        QTest::addColumn<std::function<void(BackEnd &)>>("call");
        QTest::addColumn<QByteArray>("want");
        // Takes the expected command by value and stores its bytes, padding included. It therefore
        // has to be built with cmd(), which clears the whole record first.
        auto row = [](const char *name, std::function<void(BackEnd &)> f, UI_CMD c) {
            QTest::newRow(name) << f << QByteArray(reinterpret_cast<const char *>(&c), sizeof c);
        };
        row("pumpback", [](BackEnd &b) { b.do_run_operation("pumpback"); }, cmd(1));
        row("hose", [](BackEnd &b) { b.do_run_operation("hose"); }, cmd(2));
        row("bag", [](BackEnd &b) { b.do_run_operation("bag"); }, cmd(3));
        // A run command carries the settings of the moment along with the chosen slots. The mask
        // 0x1a5 has bits 0, 2, 5, 7 and 8 set and must arrive unchanged in arg.
        UI_CMD run = cmd(4);
        run.h2o_units = 1;
        run.temp_units = 2;
        run.press_units = 3;
        run.arg = 0x1a5;
        run.sf6_carrier = 2;
        row("run samples carries units, mask and carrier",
            [](BackEnd &b) {
                // The units and the carrier are set before the click, because the command is
                // filled when the click is handled.
                b.set_h2o_limit_unit(MODULE_COMMON_QML::DPVESS);
                b.set_temp_unit(ZUL_ENUMS::Kelvin);
                b.set_pressure_unit(ZUL_ENUMS::MPascals);
                b.set_sf6_carrier(MODULE_COMMON_QML::N2);
                b.do_sample_clicked(0x1a5);
            },
            run);
        row("cancel", [](BackEnd &b) { b.do_cancel(); }, cmd(5));
        row("leak check", [](BackEnd &b) { b.do_run_operation("leakcheck"); }, cmd(6));
        row("dry", [](BackEnd &b) { b.do_run_operation("dry"); }, cmd(7));
        row("zero SF6 adjust", [](BackEnd &b) { b.do_run_operation("zsf6"); }, cmd(8));
        // Both zero operations use command 8. The argument tells them apart: 0 for the adjustment
        // above and 1 for the zero point.
        UI_CMD zero = cmd(8);
        zero.arg = 1;
        row("zero SF6 zero point", [](BackEnd &b) { b.do_run_operation("zsf6_zero"); }, zero);
        row("clear test", [](BackEnd &b) { b.clear_test(); }, cmd(9));
        // A count is a whole number and goes into arg, while the settings in the table below go
        // into value. Filling the wrong field would leave the other one at zero and fail the
        // comparison.
        UI_CMD count = cmd(10);
        count.arg = 12;
        row("average count as integer", [](BackEnd &b) { b.do_module_settings_cmd("12", ZUL_ENUMS::SO2AvgCount); },
            count);
        // The command number depends on the kind of setting: band 11, minimum 12, maximum 13,
        // stability 14. The module type taken from the enumeration does not appear in the expected
        // command.
        const struct {
            const char *name;
            ZUL_ENUMS::ModuleSettingsEnum e;
            int code;
        } dbl[] = {{"SF6 band", ZUL_ENUMS::SF6AvgBand, 11},
                   {"H2O test min", ZUL_ENUMS::H2OTestMin, 12},
                   {"SO2 test max", ZUL_ENUMS::SO2TestMax, 13},
                   {"SF6 stability", ZUL_ENUMS::SF6StabilityThresh, 14}};
        for (const auto &x : dbl) {
            UI_CMD c = cmd(x.code);
            c.value = 0.25;
            // The function runs later, in commands(), long after this loop has ended. It must hold
            // its own copy of the enumeration value and no reference to x.
            const auto e = x.e;
            row(x.name, [e](BackEnd &b) { b.do_module_settings_cmd("0.25", e); }, c);
        }
        row("bag override", [](BackEnd &b) { b.reset_bag_manual_override(); }, cmd(15));
        row("state cfg", [](BackEnd &b) { b.write_limit_cmd(UI_COMMON::STATE_CFG); }, cmd(16));
        UI_CMD gain = cmd(17);
        gain.value = -0.9;
        row("cf4 gain", [](BackEnd &b) { b.write_cf4_gain(-0.9); }, gain);
        // Here no new value is given: the command repeats the gain the back end holds, which is
        // 1.0 on a fresh start.
        UI_CMD held = cmd(17);
        held.value = 1.0;
        row("cf4 gain as held", [](BackEnd &b) { b.write_limit_cmd(UI_COMMON::CF4_GAIN); }, held);
        UI_CMD off = cmd(18);
        off.value = 88.25;
        row("cf4 offset", [](BackEnd &b) { b.write_cf4_offset(88.25); }, off);
        row("reset", [](BackEnd &b) { b.reset_system(); }, cmd(19));
        row("reset sf6 zero", [](BackEnd &b) { b.reset_sf6_zero(); }, cmd(20));
        row("upgrade user", [](BackEnd &b) { b.upgrade_user(); }, cmd(21));
        row("rewrite cfgs", [](BackEnd &b) { b.rewrite_system_cfgs(); }, cmd(22));
        // Stopping the automatic pumpback sends the same command as the cancel button.
        row("stop auto pumpback", [](BackEnd &b) { b.stop_auto_pumpback(); }, cmd(5));
    }

    // Runs one call on a fresh back end and expects exactly one command. The comparison covers the
    // whole record, so the sender has to clear its padding as cmd() does.
    void commands()
    {
        QFETCH(std::function<void(BackEnd &)>, call);
        QFETCH(QByteArray, want);
        Rig rig;
        call(*rig.be);
        QCOMPARE(rig.link.sent.size(), size_t(1));
        const UI_CMD &got = rig.link.sent[0];
        UI_CMD w;
        // Copied into a real UI_CMD first, because the bytes inside a QByteArray cannot simply be
        // used as one.
        std::memcpy(&w, want.constData(), sizeof w);
        QVERIFY2(std::memcmp(&got, &w, sizeof w) == 0, qPrintable(hex(got) + " != " + hex(w)));
    }

    // Input that must stop before the link: an unknown operation, a word, an empty entry, and
    // "nan", which a text-to-number conversion accepts and which therefore needs a check of its
    // own. The data of the confirm screen must stay untouched as well.
    void commands_not_sent()
    {
        Rig rig;
        QSignalSpy cs(rig.be.get(), &BackEnd::confirmScreenChanged);
        rig.be->do_run_operation("xyz");
        rig.be->do_module_settings_cmd("twelve", ZUL_ENUMS::SF6AvgCount);
        rig.be->do_module_settings_cmd("nan", ZUL_ENUMS::SF6AvgBand);
        rig.be->do_module_settings_cmd("", ZUL_ENUMS::H2OTestMax);
        QVERIFY(rig.be->do_sample_clicked(0));  // an empty mask counts as sent
        QCOMPARE(rig.link.sent.size(), size_t(0));
        QCOMPARE(cs.count(), 0);
        QVERIFY(!rig.be->get_cs_data().complete);
        QCOMPARE(rig.be->get_cs_data().csJson, QString("{}"));
    }

    // The confirm screen is prepared and told only after the command went out. With the link
    // refusing, the second call adds no signal.
    void run_operation_prepares_confirm_data()
    {
        Rig rig;
        QSignalSpy cs(rig.be.get(), &BackEnd::confirmScreenChanged);
        rig.be->do_run_operation("dry");
        QCOMPARE(cs.count(), 1);
        QCOMPARE(rig.be->get_cs_data().function, int(DRY_SYSTEM));
        QVERIFY(rig.be->get_cs_data().starting);
        rig.link.send_result = ERR_QUEUE_SOFT_FAIL;
        rig.be->do_run_operation("hose");
        QCOMPARE(cs.count(), 1);
    }

    // While the system is busy, the same button means cancel. The mask 0x7 is dropped and the
    // cancel command goes out with arg 0.
    void sample_click_while_busy_cancels()
    {
        Rig rig;
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/saved/r.log", R"({"Metadata": {}})");
        QSignalSpy done(rig.be.get(), &BackEnd::testComplete);
        UI_DATA d = Rig::record();
        d.cur_state = EVAC_HOSE;
        rig.poll(d);
        QVERIFY(rig.be->do_sample_clicked(0x7));
        QCOMPARE(rig.link.sent.size(), size_t(1));
        QCOMPARE(rig.link.sent[0].id, int(CMD_CANCEL));
        QCOMPARE(rig.link.sent[0].arg, 0u);
        // The cancelled run's log is not loaded.
        d.cur_state = IDLE;
        d.test_complete = true;
        set_text(d.log_path, sizeof d.log_path, "r.log");
        rig.poll(d);
        QCOMPARE(done.count(), 0);
        // The system is idle again at this point, so this click tries to start a run, and a
        // refused send must be reported as false.
        rig.link.send_result = ERR_QUEUE_SOFT_FAIL;
        QVERIFY(!rig.be->do_sample_clicked(0x7));
    }

    // The first call raises the level and tells the controller; the second finds it raised already
    // and sends nothing.
    void upgrade_user_sends_once()
    {
        Rig rig;
        rig.be->upgrade_user();
        rig.be->upgrade_user();
        QCOMPARE(rig.link.sent.size(), size_t(1));
        QVERIFY(rig.be->advanced_user());
    }

    void login_data()
    {
        // Attempts in order, what each answers, and how many raises reach the controller.
        QTest::addColumn<QStringList>("attempts");  // user, password, user, password...
        // One answer for each pair of attempts: 1 for admin, 2 for debug, -1 for a wrong password
        // and -2 for a user that does not exist.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("raises");
        QTest::newRow("admin") << QStringList{"admin", "quorbital"} << QList<int>{1} << 1;
        QTest::newRow("debug") << QStringList{"debug", "mintgrove"} << QList<int>{2} << 1;
        QTest::newRow("wrong passwords") << QStringList{"admin", "mintgrove", "debug", "quorbital", "admin", ""}
                                         << QList<int>{-1, -1, -1} << 0;
        QTest::newRow("unknown user") << QStringList{"operator", "quorbital"} << QList<int>{-2} << 0;
        QTest::newRow("wrong then right") << QStringList{"admin", "x", "admin", "quorbital"} << QList<int>{-1, 1}
                                          << 1;
        // The controller toggles its SF6 clamping on each raise: only the first one is sent.
        QTest::newRow("admin then debug") << QStringList{"admin", "quorbital", "debug", "mintgrove", "admin",
                                                         "quorbital"}
                                          << QList<int>{1, 2, 1} << 1;
    }
    void login()
    {
        QFETCH(QStringList, attempts);
        QFETCH(QList<int>, answers);
        QFETCH(int, raises);
        QStringList lines;
        // A message handler is a plain function pointer, so the lambda cannot capture the list. It
        // reaches it through this static pointer, which is set anew for each row.
        static QStringList *sink = nullptr;
        sink = &lines;
        // Installed before the Rig is built, so that messages from the start of the back end are
        // collected too.
        const QtMessageHandler prev = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { sink->append(m); });
        Rig rig;
        // The back end creates the password file at start-up when there is none.
        QVERIFY(QFile::exists(rig.env.path("/data/cfg/zul_gui_passwords.json")));
        for (int i = 0; i < answers.size(); ++i)
            QCOMPARE(rig.be->login(attempts[2 * i], attempts[2 * i + 1]), answers[i]);
        // Put back before the checks below, since the list is a local variable and the handler
        // must not write to it after this test has ended.
        qInstallMessageHandler(prev);
        int sent = 0;
        for (const UI_CMD &c : rig.link.sent)
            sent += c.id == 21 ? 1 : 0;
        QCOMPARE(sent, raises);
        QCOMPARE(rig.link.sent.size(), size_t(raises));
        QCOMPARE(rig.be->advanced_user(), raises > 0);
        // Without a single collected message the search below would pass without having looked at
        // anything.
        QVERIFY(!lines.isEmpty());
        // Neither a password nor the unknown user name that was typed may turn up in a message.
        for (const QString &l : lines)
            for (const char *secret : {"quorbital", "mintgrove", "operator"})
                QVERIFY2(!l.contains(QLatin1String(secret)), qPrintable(l));
    }

    void reset_keeps_the_passwords()
    {
        // A reset is open to every level; it must not bring the default passwords back.
        Rig rig;
        const QString file = rig.env.path("/data/cfg/zul_gui_passwords.json");
        gui_login::PasswordStore store(file);
        store.load();
        QVERIFY(store.set_password("admin", "other one"));
        // Builds the back end again, so it starts from the changed password file as after a
        // restart.
        rig.make();
        // An empty text means success for both calls. After them the default password must still
        // be refused and the changed one accepted.
        QVERIFY(rig.be->reset_system().isEmpty());
        QVERIFY(rig.be->rewrite_system_cfgs().isEmpty());
        QCOMPARE(rig.be->login("admin", "quorbital"), int(BackEnd::login_bad_password));
        QCOMPARE(rig.be->login("admin", "other one"), 1);
    }

    // A password set by the tool while the interface runs counts at the next login; a file
    // damaged meanwhile locks the logins instead of bringing the defaults back.
    void login_reads_a_changed_password_file()
    {
        Rig rig;
        const QString file = rig.env.path("/data/cfg/zul_gui_passwords.json");
        QCOMPARE(rig.be->login("admin", "quorbital"), 1);
        // A second store on the same file plays the part of the separate tool. The running back
        // end is not told of the change.
        gui_login::PasswordStore tool(file);
        tool.load();
        QVERIFY(tool.set_password("admin", "other one"));
        QCOMPARE(rig.be->login("admin", "other one"), 1);
        QCOMPARE(rig.be->login("admin", "quorbital"), int(BackEnd::login_bad_password));
        // A file cut off in the middle. Both users are locked out, and the damaged file is kept
        // under the ending ".bad".
        rig.env.write("/data/cfg/zul_gui_passwords.json", "{\"admin\": ");
        QCOMPARE(rig.be->login("admin", "other one"), int(BackEnd::login_locked));
        QCOMPARE(rig.be->login("debug", "mintgrove"), int(BackEnd::login_locked));
        QVERIFY(QFile::exists(file + ".bad"));
    }

    // A FIFO in place of any file the interface reads at start-up would block it for ever.
    void fifos_in_place_of_the_files_neither_hang_nor_count()
    {
        Rig rig;
        const char *files[] = {"/data/cfg/zul_gui.json", "/data/cfg/ctrl_cfg.json", "/data/cfg/zul_gui_passwords.json",
                               "/etc/software-versions"};
        // mkfifo fails when the name is already taken, so an existing file is removed first. The
        // result of unlink is not checked, because a file may be missing here.
        for (const char *f : files) {
            const QByteArray p = rig.env.path(f).toLocal8Bit();
            ::unlink(p.constData());
            QVERIFY2(::mkfifo(p.constData(), 0600) == 0, f);
        }
        // The start-up reads happen in this call. Opening a FIFO for reading normally waits for a
        // writer, and there is none.
        rig.make();
        QCOMPARE(rig.be->login("admin", "quorbital"), int(BackEnd::login_locked));
        QVERIFY(!rig.be->advanced_user());
        struct stat st {};
        // What was refused is kept aside (passwords) or left as it is (the others), never read.
        QVERIFY(::lstat(rig.env.path("/data/cfg/zul_gui_passwords.json.bad").toLocal8Bit().constData(), &st) == 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QVERIFY(::lstat(rig.env.path("/data/cfg/ctrl_cfg.json").toLocal8Bit().constData(), &st) == 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    // The counter goes down by one for each refused send. With 3 the fourth try gets through and
    // one command is stored.
    void stop_auto_pumpback_retries_at_most_ten()
    {
        Rig rig;
        rig.link.sends_failing = 3;
        rig.be->stop_auto_pumpback();
        QCOMPARE(rig.link.sent.size(), size_t(1));
        rig.link.sent.clear();
        rig.link.sends_failing = 50;
        rig.be->stop_auto_pumpback();
        // 50 less ten tries leaves 40: the call gives up after the tenth instead of blocking the
        // interface.
        QCOMPARE(rig.link.sends_failing, 40);
        QCOMPARE(rig.link.sent.size(), size_t(0));
    }

    void brightness_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<QString>("level");
        // The level is the fraction of 255 cut to a whole number, with 25 as the lowest: 0.05
        // would give 12 and is raised, 0.5 gives 127.5 and becomes 127.
        QTest::newRow("low raised") << 0.05 << "25";
        QTest::newRow("half") << 0.5 << "127";
        QTest::newRow("full") << 1.0 << "255";
        QTest::newRow("above") << 7.0 << "255";
        QTest::newRow("negative") << -1.0 << "25";
        // NaN is neither smaller nor greater than a limit, so the order of the comparisons decides
        // where it ends up; it has to come out as the lowest level. Turning NaN into an integer
        // unchecked has no defined result.
        QTest::newRow("NaN") << double(NAN) << "25";
        QTest::newRow("infinite") << double(INFINITY) << "255";
    }

    void brightness()
    {
        QFETCH(double, in);
        Rig rig;
        QCOMPARE(rig.be->set_brightness(in), QString());
        QCOMPARE(rig.runner.calls.size(), size_t(1));
        QCOMPARE(rig.runner.calls[0].program, QString("/opt/test/viz_adav"));
        QFETCH(QString, level);
        QCOMPARE(rig.runner.calls[0].args, (QStringList{"--backlightset", level}));
        // The tool reports failure through its exit status, which must appear in the text. Success
        // gives an empty string.
        rig.runner.status = 3;
        QCOMPARE(rig.be->set_brightness(in), QString("Brightness Set Error Code 3"));
    }

    void system_time_through_the_clock_seam()
    {
        Rig rig;
        // More seconds than a signed 32-bit number can hold, which ends at 2147483647. The value
        // must pass through in 64 bits.
        const qint64 after_2038 = 4102444800LL;  // 2100-01-01
        rig.be->set_system_time(after_2038);
        QCOMPARE(rig.clock.set_calls, std::vector<int64_t>{after_2038});
        QCOMPARE(rig.runner.calls.size(), size_t(1));
        // After the system clock the hardware clock is set from it. That program is started
        // without waiting for its end.
        QCOMPARE(rig.runner.calls[0].args, QStringList{"--systohc"});
        QVERIFY(!rig.runner.calls[0].waited);
        // When the system clock refuses the time, the hardware clock must not be touched, so the
        // number of program calls stays at one.
        rig.clock.set_result = EPERM;
        rig.be->set_system_time(1);
        QCOMPARE(rig.runner.calls.size(), size_t(1));
    }

    void clock_edit_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("set");  // the local time set, "" for none
        // The seconds, 9 here, are not part of any entry. clock_edit() checks that they survive.
        const QDateTime pm(QDate(2026, 3, 4), QTime(15, 7, 9, 250), Qt::UTC);
        const QDateTime am(QDate(2026, 3, 4), QTime(9, 7, 9), Qt::UTC);
        const QDateTime noon(QDate(2026, 3, 4), QTime(12, 30), Qt::UTC);
        const QDateTime midnight(QDate(2026, 3, 4), QTime(0, 30), Qt::UTC);
        using namespace ZUL_ENUMS;
        // Years are entered with two digits and count from 2000, so 0 is the year 2000. 100 and
        // the full 2026 are refused.
        QTest::newRow("year") << pm << int(Year) << "27" << "2027-03-04 15:07";
        QTest::newRow("year 0") << pm << int(Year) << "0" << "2000-03-04 15:07";
        QTest::newRow("year of four digits") << pm << int(Year) << "2026" << "";
        QTest::newRow("year 100") << pm << int(Year) << "100" << "";
        QTest::newRow("month") << pm << int(Month) << "12" << "2026-12-04 15:07";
        QTest::newRow("month 0") << pm << int(Month) << "0" << "";
        QTest::newRow("month 13") << pm << int(Month) << "13" << "";
        QTest::newRow("day") << pm << int(Day) << "31" << "2026-03-31 15:07";
        // A day the month does not have is refused and not carried over: 31 February must not turn
        // into 3 March.
        QTest::newRow("31 February") << QDateTime(QDate(2026, 2, 10), QTime(8, 0), Qt::UTC) << int(Day) << "31" << "";
        QTest::newRow("29 February, not leap") << QDateTime(QDate(2026, 2, 10), QTime(8, 0), Qt::UTC) << int(Day) << "29" << "";
        QTest::newRow("29 February, leap") << QDateTime(QDate(2028, 2, 10), QTime(8, 0), Qt::UTC) << int(Day) << "29"
                                           << "2028-02-29 08:00";
        // The month alone would be valid, but 31 January cannot become 31 February, so the edit is
        // refused and the day is not adjusted.
        QTest::newRow("February on the 31st") << QDateTime(QDate(2026, 1, 31), QTime(8, 0), Qt::UTC) << int(Month) << "2" << "";
        QTest::newRow("day 0") << pm << int(Day) << "0" << "";
        // The hour is read within the present half of the day: 3 in the afternoon is 15, while 12
        // and 0 both mean noon. In the morning 12 means midnight.
        QTest::newRow("hour PM") << pm << int(Hour) << "3" << "2026-03-04 15:07";
        QTest::newRow("hour 12 PM is noon") << pm << int(Hour) << "12" << "2026-03-04 12:07";
        QTest::newRow("hour 0 PM is noon") << pm << int(Hour) << "0" << "2026-03-04 12:07";
        QTest::newRow("hour AM") << am << int(Hour) << "5" << "2026-03-04 05:07";
        QTest::newRow("hour 12 AM is midnight") << am << int(Hour) << "12" << "2026-03-04 00:07";
        // 12:30 belongs to the afternoon half, so 11 becomes 23 and not 11 in the morning.
        QTest::newRow("hour 11 from noon") << noon << int(Hour) << "11" << "2026-03-04 23:30";
        QTest::newRow("hour 13") << pm << int(Hour) << "13" << "";
        QTest::newRow("minute") << pm << int(Minute) << "59" << "2026-03-04 15:59";
        QTest::newRow("minute 60") << pm << int(Minute) << "60" << "";
        // Switching the half moves the hour by twelve and keeps the date: 15 becomes 3, 9 becomes
        // 21, 12 becomes 0 and 0 becomes 12. The entry itself is not used.
        QTest::newRow("PM to AM") << pm << int(AMPM) << "" << "2026-03-04 03:07";
        QTest::newRow("AM to PM") << am << int(AMPM) << "" << "2026-03-04 21:07";
        QTest::newRow("noon to midnight") << noon << int(AMPM) << "" << "2026-03-04 00:30";
        QTest::newRow("midnight to noon") << midnight << int(AMPM) << "" << "2026-03-04 12:30";
        QTest::newRow("empty entry") << pm << int(Minute) << "" << "";
        // Blanks around a number are allowed, but a fraction is refused and not rounded.
        QTest::newRow("blanks around") << pm << int(Minute) << " 8 " << "2026-03-04 15:08";
        QTest::newRow("fraction") << pm << int(Minute) << "7.5" << "";
        QTest::newRow("text") << pm << int(Day) << "x" << "";
        QTest::newRow("not a clock field") << pm << int(EXTBAG_CAPL) << "20" << "";
    }

    void clock_edit()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, kind);
        QFETCH(QString, entry);
        QFETCH(QString, set);
        Rig rig;
        rig.clock.t = now;
        const bool changed = rig.be->set_clock_field(ZUL_ENUMS::SystemSettings(kind), entry);
        // The return value and the error text have to tell the same story: a change leaves no
        // error, a refusal always leaves one.
        QCOMPARE(changed, !set.isEmpty());
        QCOMPARE(rig.be->clock_field_error().isEmpty(), changed);
        // A refused edit must stop before the clock and before the program that sets the hardware
        // clock.
        if (set.isEmpty()) {
            QVERIFY(rig.clock.set_calls.empty());
            QVERIFY(rig.runner.calls.empty());
            return;
        }
        // Local; the seconds not edited stay as they were.
        const QDateTime want =
            QDateTime::fromString(set, "yyyy-MM-dd hh:mm").addSecs(now.toLocalTime().time().second());
        // Guards against a mistyped time in the table. The table gives the start in UTC and the
        // result in local time, so the rows fit when local time is UTC.
        QVERIFY(want.isValid());
        QCOMPARE(rig.clock.set_calls, std::vector<int64_t>{want.toSecsSinceEpoch()});
        QCOMPARE(rig.runner.calls.size(), size_t(1));
        QCOMPARE(rig.runner.calls[0].args, QStringList{"--systohc"});
    }

    // At start-up the temporary files of the interface's own cut saves go; those of the
    // controller's files, and any newer than the start, stay.
    void start_up_removes_its_own_stale_temporary_files()
    {
        GuiTestEnv env;
        // The names to be removed are one of the interface's own files followed by ".tmp" and six
        // characters. The second list has the same ending on a file of the controller, a finished
        // file and a set-aside one.
        const QStringList ours = {"zul_gui.json.tmpAb12Cd", "test_limit_presets.json.tmpQwErTy",
                                  "zul_gui_passwords.json.tmp000000"};
        const QStringList kept = {"ctrl_cfg.json.tmpAb12Cd", "zul_gui.json", "zul_gui.json.bad"};
        for (const QString &n : ours + kept)
            env.write("/data/cfg/" + n, "{\"half\":");
        // The limit lies a minute ahead, so the files just written count as older than the start.
        // Further down a limit one minute back makes a new file count as newer.
        const time_t started = std::time(nullptr) + 60;  // every file above is older
        QCOMPARE(gui_startup::remove_stale_temps(started), int(ours.size()));
        for (const QString &n : ours)
            QVERIFY2(!QFile::exists(env.path("/data/cfg/" + n)), qPrintable(n));
        for (const QString &n : kept)
            QVERIFY2(QFile::exists(env.path("/data/cfg/" + n)), qPrintable(n));
        // One written after the start is a save going on now.
        env.write("/data/cfg/zul_gui.json.tmpNeWnEw", "{}");
        QCOMPARE(gui_startup::remove_stale_temps(std::time(nullptr) - 60), 0);
        QVERIFY(QFile::exists(env.path("/data/cfg/zul_gui.json.tmpNeWnEw")));
    }

    // Under a private root the machine's clock is never set: the set time is an offset,
    // kept across a restart, and the battery clock is left alone.
    void simulated_clock_keeps_an_offset()
    {
        Rig rig;
        const GuiTestEnv &env = rig.env;
        const QString file = env.path("/run/sim_clock_offset");
        OffsetSystemClock clock(file);
        // Without an offset file the simulated clock runs with the real one.
        QCOMPARE(clock.offset(), int64_t(0));
        const int64_t target = QDateTime::currentSecsSinceEpoch() - 3 * 24 * 3600;
        QCOMPARE(clock.set_time(target), 0);
        // Real time goes on between the calls, so two seconds of difference are allowed.
        QVERIFY(std::llabs(clock.now().toSecsSinceEpoch() - target) <= 2);
        // A second clock object on the same file stands for a restart and must come up with the
        // stored offset.
        OffsetSystemClock again(file);
        QCOMPARE(again.offset(), clock.offset());
        QVERIFY(std::llabs(again.now().toSecsSinceEpoch() - target) <= 2);
        QCOMPARE(clock.set_time(int64_t(1) << 40), EINVAL);  // beyond any clock: refused, offset kept
        QCOMPARE(clock.offset(), again.offset());

        env.write("/run/sim_clock_offset", "soon\n");
        // The expected warning has to be announced before the call that causes it. If it does not
        // come, the test fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ignoring the offset file"));
        QCOMPARE(OffsetSystemClock(file).offset(), int64_t(0));

        // The back end's own clock under this root is the simulated one.
        BackEndSeams s;
        // The seams name a link, a runner and an updater but no clock, so the back end picks its
        // own.
        s.link = &rig.link;
        s.runner = &rig.runner;
        s.update = &rig.update;
        s.backlight_tool = QStringLiteral("/opt/test/viz_adav");
        env.write("/run/sim_clock_offset", "0\n");
        BackEnd be({QStringLiteral("zul_gui")}, s);
        QVERIFY(be.set_clock_field(ZUL_ENUMS::Year, QStringLiteral("20")));
        // No program call at all, so the hardware clock is not set here, unlike in clock_edit().
        QVERIFY(rig.runner.calls.empty());
        QCOMPARE(be.clock_now().date().year(), 2020);
        // 2020 lies in the past, so the stored offset has to be negative.
        QVERIFY(env.read("/run/sim_clock_offset").toLongLong() < 0);
    }

    // A clock that refuses the time: the edit says so instead of passing for done.
    void refused_clock_set_is_no_change()
    {
        // An entry that is fine in itself but that the clock turns down. The set was tried once,
        // the call returns false, and the hardware clock is left alone.
        Rig rig;
        rig.clock.set_result = EPERM;
        QVERIFY(!rig.be->set_clock_field(ZUL_ENUMS::Month, QStringLiteral("5")));
        QCOMPARE(rig.clock.set_calls.size(), size_t(1));
        QVERIFY(rig.be->clock_field_error().contains("refused"));
        QVERIFY(rig.runner.calls.empty());
        rig.clock.set_result = 0;
        // From here on the clock accepts again. 30 February is refused by the date check, and the
        // 28th then succeeds and must also remove the old error text.
        rig.clock.t = QDateTime(QDate(2026, 2, 10), QTime(8, 0), Qt::UTC);
        QVERIFY(!rig.be->set_clock_field(ZUL_ENUMS::Day, QStringLiteral("30")));
        QCOMPARE(rig.be->clock_field_error(), QString("Date not changed: no such day"));
        QVERIFY(rig.be->set_clock_field(ZUL_ENUMS::Day, QStringLiteral("28")));
        QCOMPARE(rig.be->clock_field_error(), QString());
    }

    void clock_edit_in_a_zone_with_summer_time()
    {
        // 29 March 2026, 02:30 does not exist in Berlin (the clocks go from 02:00 to 03:00).
        if (!QFile::exists("/usr/share/zoneinfo/Europe/Berlin"))
            QSKIP("no time zone data");
        // The zone belongs to the whole process, so the old value is kept for the tests that
        // follow.
        const QByteArray tz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again.
        tzset();
        const QDateTime before(QDate(2026, 3, 28), QTime(2, 30), Qt::LocalTime);
        // Moving 28 March 02:30 to the 29th hits the missing hour. The result must be invalid and
        // not silently shifted to another time; the 30th works and keeps 02:30.
        const QDateTime gap = BackEnd::edited_clock(before, ZUL_ENUMS::Day, 29);
        const QDateTime after = BackEnd::edited_clock(before, ZUL_ENUMS::Day, 30);
        // Put back before the checks, because a failing check leaves the function at once and
        // would otherwise leave the changed zone to later tests.
        qputenv("TZ", tz);
        tzset();
        QVERIFY(!gap.isValid());
        QVERIFY(after.isValid());
        QCOMPARE(after.date(), QDate(2026, 3, 30));
        QCOMPARE(after.time(), QTime(2, 30));
    }

    // reset_system() deletes the logs in both folders and restores the settings but leaves the
    // limit presets. rewrite_system_cfgs() is the one that removes the presets.
    void reset_texts()
    {
        Rig rig;
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/saved/a.log", "{}");
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/b.log", "{}");
        rig.env.write("/data/cfg/test_limit_presets.json", "{}");
        rig.be->set_temp_unit(ZUL_ENUMS::Kelvin);
        QCOMPARE(rig.be->reset_system(), QString());
        QVERIFY(!QFile::exists(rig.env.path("/var/opt/zor-udadezu-vezozuvi/saved/a.log")));
        QVERIFY(!QFile::exists(rig.env.path("/var/opt/zor-udadezu-vezozuvi/b.log")));
        QVERIFY(QFile::exists(rig.env.path("/data/cfg/test_limit_presets.json")));
        // The defaults hold in memory as well as in the file.
        QCOMPARE(rig.be->get_temp_unit(), ZUL_ENUMS::Celcius);
        // Saving the name writes the whole settings again. If the old Kelvin setting were still
        // held in memory, it would return to the file here.
        rig.be->save_persistent_username("bob");
        QVERIFY(rig.env.read("/data/cfg/zul_gui.json").contains("\"temp_units\": 0"));

        QCOMPARE(rig.be->rewrite_system_cfgs(), QString());
        QVERIFY(!QFile::exists(rig.env.path("/data/cfg/test_limit_presets.json")));

        // A failed send and a failed settings write: only the send counts.
        rig.link.send_result = ERR_QUEUE_SOFT_FAIL;
        // With the folder gone the settings cannot be written either, yet the text names just the
        // command that was not sent.
        QDir(rig.env.path("/data/cfg")).removeRecursively();
        QCOMPARE(rig.be->reset_system(), QString("Reset System Failed: \nUnable to Reset System Config"));
    }

    void reset_reports_logs_left()
    {
        Rig rig;
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/saved/a.log", "{}");
        // Deleting a file needs write permission on its folder, so a read-only folder makes the
        // log impossible to remove.
        QFile::setPermissions(rig.env.path("/var/opt/zor-udadezu-vezozuvi/saved"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Permissions do not stop root, so for root the case cannot be set up and the test is
        // skipped below, after the folder has been made writable again.
        const bool root_user = geteuid() == 0;
        const QString r = rig.be->reset_system();
        QFile::setPermissions(rig.env.path("/var/opt/zor-udadezu-vezozuvi/saved"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (root_user)
            QSKIP("root removes files from a read-only folder");
        QCOMPARE(r, QString("Reset System Failed: \nUnable to Completely Delete Logs"));
    }

    void firmware_hand_over_through_the_seam()
    {
        Rig rig;
        QVERIFY(rig.be->start_firmware_update());
        QCOMPARE(rig.update.hand_overs, 1);
        // A hand-over that could not start is not reported as started.
        rig.update.hand_over_result = false;
        QVERIFY(!rig.be->start_firmware_update());
    }

    void log_forwarders_refuse_unsafe_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << "../x.log";
        QTest::newRow("dot") << ".";
        QTest::newRow("dotdot") << "..";
        // A zero character in the middle. Functions that take C strings would stop after the "a"
        // and work on another name than the one checked.
        QTest::newRow("nul") << QString("a") + QChar(0) + "b.log";
        QTest::newRow("empty") << "";
    }

    // One unusable name goes through each call that takes a file name. x.log exists exactly where
    // "../x.log" leads, so a delete that got through would be noticed at the end.
    void log_forwarders_refuse_unsafe_names()
    {
        QFETCH(QString, name);
        Rig rig;
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/x.log", "{}");
        rig.env.write("/var/opt/zor-udadezu-vezozuvi/saved/ok.log", "{}");
        QVERIFY(!rig.be->do_delete_log(name));
        QVERIFY(!rig.be->save_log(name));
        QVERIFY(!rig.be->save_log_metadata(name, "u", "l", "n"));
        // Renaming has to check both names, the new one here and the old one in the next call.
        QCOMPARE(rig.be->rename_log("ok.log", name), QString());
        QCOMPARE(rig.be->rename_log(name, "new"), QString());
        rig.be->get_log_file(name);
        QCOMPARE(rig.be->get_logModel().filename, QString());
        QVERIFY(QFile::exists(rig.env.path("/var/opt/zor-udadezu-vezozuvi/x.log")));
        QVERIFY(QFile::exists(rig.env.path("/var/opt/zor-udadezu-vezozuvi/saved/ok.log")));
    }

    // ---------------------------------------------------------------- units and settings

    void conversions_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("want");
        // The results are worked out while the table is being built, so this back end is needed
        // only here. conversions() just compares two texts.
        Rig rig;
        BackEnd &b = *rig.be;
        // A difference is scaled without the offset of 32: 2 °C is 3.6 °F, shown as 4.
        QTest::newRow("F difference") << b.convertTemp(2, ZUL_ENUMS::Farenheit, 0, true) << "4";
        QTest::newRow("-40 F") << b.convertTemp(-40, ZUL_ENUMS::Farenheit, 1) << "-40.0";
        QTest::newRow("K") << b.convertTemp(-55, ZUL_ENUMS::Kelvin, 2) << "218.15";
        QTest::newRow("K difference") << b.convertTemp(3, ZUL_ENUMS::Kelvin, 0, true) << "3";
        // -0.04 rounds to zero and must come out without a minus sign.
        QTest::newRow("C") << b.convertTemp(-0.04, ZUL_ENUMS::Celcius, 1) << "0.0";
        // The largest double stands for a limit that is open. It becomes N/A and not a number of
        // some three hundred digits.
        QTest::newRow("largest double") << b.convertTemp(DBL_MAX, ZUL_ENUMS::Celcius, 1) << "N/A";
        QTest::newRow("from F") << b.convertTempToCelcius(32, ZUL_ENUMS::Farenheit, 1, false) << "0.0";
        QTest::newRow("from F difference") << b.convertTempToCelcius(9, ZUL_ENUMS::Farenheit, 1, true) << "5.0";
        QTest::newRow("from K") << b.convertTempToCelcius(273.15, ZUL_ENUMS::Kelvin, 1, false) << "0.0";
        QTest::newRow("bar") << BackEnd::convertPressureText(14.5038, ZUL_ENUMS::Bar, 2) << "1.00";
        QTest::newRow("kPa") << BackEnd::convertPressureText(14.5038, ZUL_ENUMS::KPascals, 1) << "100.0";
        QTest::newRow("MPa") << BackEnd::convertPressureText(145.038, ZUL_ENUMS::MPascals, 3) << "1.000";
        QTest::newRow("PSI") << BackEnd::convertPressureText(14.5038, ZUL_ENUMS::PSI, 1) << "14.5";
        QTest::newRow("nan") << BackEnd::number(NAN, 1) << "N/A";
        // There and back: the ppmv value of a -20 °C frost point at one bar must lead to -20.00
        // again.
        QTest::newRow("dew point of p0")
            << BackEnd::number(b.ppmv_to_dpatm(FP2VR(-20, BackEnd::one_bar_pa) * 1e6), 2) << "-20.00";
    }

    void conversions()
    {
        QFETCH(QString, got);
        QFETCH(QString, want);
        QCOMPARE(got, want);
    }

    void labels_follow_units_data()
    {
        QTest::addColumn<int>("temp");
        QTest::addColumn<int>("h2o");
        QTest::addColumn<QString>("temp_label");
        QTest::addColumn<QString>("h2o_label");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // The range is -55 to 0 °C, turned into the temperature unit: -55 × 1.8 + 32 = -67 and 0
        // becomes 32. In PPMV the range stays at -55 to 0 even with Fahrenheit chosen.
        QTest::newRow("C atm") << 0 << 0 << "°C" << "DP °C atm" << -55.0 << 0.0;
        QTest::newRow("F atm") << 1 << 0 << "°F" << "DP °F atm" << -67.0 << 32.0;
        QTest::newRow("K vessel") << 2 << 1 << "K" << "DP K vessel" << 218.1 << 273.1;
        QTest::newRow("F ppmv") << 1 << 2 << "°F" << "PPMV" << -55.0 << 0.0;
    }

    void labels_follow_units()
    {
        QFETCH(int, temp);
        QFETCH(int, h2o);
        Rig rig;
        // The temperature unit is set first here; the last part of the test sets it after the H2O
        // units. Labels and limits must be right in either order.
        rig.be->set_temp_unit(ZUL_ENUMS::TempUnits(temp));
        rig.be->set_h2o_display_unit(MODULE_COMMON_QML::H2OUnits(h2o));
        rig.be->set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits(h2o));
        QTEST(rig.be->get_temp_label(), "temp_label");
        QTEST(rig.be->get_h2o_display_label(), "h2o_label");
        QTEST(rig.be->get_h2o_limit_label(), "h2o_label");
        QTEST(rig.be->get_h2o_limit_min(), "min");
        QTEST(rig.be->get_h2o_limit_max(), "max");
        // Changing the temperature unit afterwards relabels and rebounds.
        rig.be->set_temp_unit(ZUL_ENUMS::Celcius);
        QVERIFY(!rig.be->get_h2o_display_label().contains("°F"));
        if (h2o != 2)
            QCOMPARE(rig.be->get_h2o_limit_min(), -55.0);
    }

    // Writing the text already shown sends no signal, while any different text does. Setting the
    // mixture label only changes a text and must not announce a mixture as chosen; cycle_mixture()
    // does that.
    void label_writes_emit_only_on_change()
    {
        Rig rig;
        QSignalSpy spy(rig.be.get(), &BackEnd::tempUnitChanged);
        rig.be->set_temp_label("°C");
        QCOMPARE(spy.count(), 0);
        rig.be->set_temp_label("X");
        QCOMPARE(spy.count(), 1);
        QSignalSpy mix(rig.be.get(), &BackEnd::gasMixtureSelected);
        rig.be->set_gas_mixture_label("O2/N2");
        QCOMPARE(mix.count(), 0);
    }

    void cycles()
    {
        Rig rig;
        QCOMPARE(int(rig.be->get_h2o_display_unit()), 2);
        rig.be->cycleUnits();
        QCOMPARE(int(rig.be->get_h2o_display_unit()), 0);
        // The argument is no number of steps. From 0 it leads to 1, whereas five steps round the
        // three units would end at 2.
        rig.be->cycleUnits(5);
        QCOMPARE(int(rig.be->get_h2o_display_unit()), 1);
        QSignalSpy sel(rig.be.get(), &BackEnd::gasMixtureSelected);
        const char *labels[] = {"SF6/CF4", "SF6/N2", "O2/N2", "SF6"};
        // O2/N2 has no carrier of its own and keeps the 2 of SF6/N2 before it. Back at SF6 the
        // carrier is 0.
        const int carriers[] = {1, 2, 2, 0};
        for (int i = 0; i < 4; ++i) {
            rig.be->cycle_mixture();
            QCOMPARE(rig.be->get_gas_mixture_label(), QString(labels[i]));
            QCOMPARE(int(rig.be->get_sf6_carrier()), carriers[i]);
        }
        QCOMPARE(sel.count(), 4);
        // The signal carries the module kinds that belong to the mixture: the third step gives the
        // list for O2/N2 and the fourth the one for SF6.
        QCOMPARE(sel[2][0].toStringList(), (QStringList{"O2", "H2O"}));
        QCOMPARE(sel[3][0].toStringList(), (QStringList{"SF6", "SO2", "H2O", "SF6/CF4", "SF6/N2"}));
    }

    // Each setting gets a value other than its default, so one that is not stored or not read back
    // shows up after the restart.
    void settings_round_trip()
    {
        Rig rig;
        rig.be->save_persistent_username("ann");
        rig.be->save_persistent_location("bay 4");
        QVERIFY(rig.be->set_auto_pumpback());
        rig.be->set_temp_unit(ZUL_ENUMS::Farenheit);
        rig.be->set_pressure_unit(ZUL_ENUMS::Bar);
        rig.be->set_h2o_display_unit(MODULE_COMMON_QML::DPVESS);
        rig.be->set_h2o_limit_unit(MODULE_COMMON_QML::DPATM);
        rig.be->cycle_mixture();
        rig.be->cycle_mixture();  // SF6/N2
        const QByteArray text = rig.env.read("/data/cfg/zul_gui.json");
        // Mixture and carrier are stored by name, while the units are stored as numbers.
        QVERIFY(text.contains("\"gas_mixture\": \"SF6/N2\""));
        QVERIFY(text.contains("\"sf6_carrier\": \"N2\""));
        rig.make();
        const gui_cfg_t &c = rig.be->settings();
        QCOMPARE(QString::fromStdString(c.md_name), QString("ann"));
        QCOMPARE(QString::fromStdString(c.md_location), QString("bay 4"));
        QVERIFY(c.auto_pumpback);
        QCOMPARE(int(c.temp_units), 1);
        QCOMPARE(int(c.pressure_units), 1);
        QCOMPARE(int(c.h2o_units), 1);
        QCOMPARE(int(c.h2o_test_limit_units), 0);
        QCOMPARE(rig.be->get_pressure_label(), QString("Bar"));
        QCOMPARE(rig.be->get_h2o_display_label(), QString("DP °F vessel"));
        QCOMPARE(rig.be->get_h2o_limit_min(), -67.0);
        QCOMPARE(rig.be->get_gas_mixture_label(), QString("SF6/N2"));
    }

    void settings_file_texts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("carrier");
        QTest::addColumn<QString>("mixture");
        QTest::addColumn<int>("temp");
        // The two entries contradict each other. The mixture decides, so the carrier becomes 2
        // although the file says None.
        QTest::newRow("mixture wins over carrier")
            << QByteArray(R"({"gas_mixture": "SF6/N2", "sf6_carrier": "None"})") << 2 << "SF6/N2" << 0;
        QTest::newRow("unknown texts read as the first")
            << QByteArray(R"({"gas_mixture": "Air", "sf6_carrier": "Argon"})") << 0 << "SF6" << 0;
        QTest::newRow("size value reads as SF6") << QByteArray(R"({"gas_mixture": "MixtureTypesSize"})") << 0
                                                 << "SF6" << 0;
        QTest::newRow("O2 mixture keeps the carrier")
            << QByteArray(R"({"gas_mixture": "O2/N2", "sf6_carrier": "CF4"})") << 1 << "O2/N2" << 0;
        QTest::newRow("unit out of range") << QByteArray(R"({"temp_units": 9})") << 0 << "SF6" << 0;
        QTest::newRow("not JSON keeps defaults") << QByteArray("{") << 0 << "SF6" << 0;
        // One value of the wrong kind refuses the whole file: the CF4 carrier next to it is valid
        // and is still not taken over.
        QTest::newRow("wrong kind keeps defaults")
            << QByteArray(R"({"temp_units": "hot", "sf6_carrier": "CF4"})") << 0 << "SF6" << 0;
        QTest::newRow("Fahrenheit") << QByteArray(R"({"temp_units": 1})") << 0 << "SF6" << 1;
        // A unit is a whole number of its field: anything else refuses the file, never wraps.
        QTest::newRow("unit beyond a byte keeps defaults")
            << QByteArray(R"({"temp_units": 257, "sf6_carrier": "CF4"})") << 0 << "SF6" << 0;
        QTest::newRow("unit as a fraction keeps defaults")
            << QByteArray(R"({"temp_units": 1.5, "sf6_carrier": "CF4"})") << 0 << "SF6" << 0;
        QTest::newRow("unit as a huge number keeps defaults")
            << QByteArray(R"({"temp_units": 1.1e301, "sf6_carrier": "CF4"})") << 0 << "SF6" << 0;
    }

    void settings_file_texts()
    {
        QFETCH(QByteArray, file);
        Rig rig;
        rig.env.write("/data/cfg/zul_gui.json", file);
        // Reads the file and, as checked below, writes it again. Just the row that is not JSON
        // leaves a ".bad" copy; a file refused because of one value does not.
        rig.make();
        QTEST(int(rig.be->get_sf6_carrier()), "carrier");
        QTEST(rig.be->get_gas_mixture_label(), "mixture");
        QTEST(int(rig.be->get_temp_unit()), "temp");
        // Written once at every start, in the file's own texts.
        const QByteArray text = rig.env.read("/data/cfg/zul_gui.json");
        QVERIFY2(text.contains("\"sf6_carrier\": \"") && text.contains("\"gas_mixture\": \""), text.constData());
        // A file that does not parse is kept aside, not lost.
        QCOMPARE(QFile::exists(rig.env.path("/data/cfg/zul_gui.json.bad")), file == "{");
    }

    // The labels and limits have to be right from the file alone, without any setter being called
    // after the start.
    void fahrenheit_settings_start()
    {
        Rig rig;
        rig.env.write("/data/cfg/zul_gui.json", R"({"temp_units": 1, "h2o_units": 0, "h2o_test_limit_units": 1})");
        rig.make();
        QCOMPARE(rig.be->get_h2o_display_label(), QString("DP °F atm"));
        QCOMPARE(rig.be->get_h2o_limit_label(), QString("DP °F vessel"));
        QCOMPARE(rig.be->get_h2o_limit_min(), -67.0);
        QCOMPARE(rig.be->get_h2o_limit_max(), 32.0);
    }

    void version_text_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("version");
        // The counts are not shown as they are: 345 becomes 14 and 310 becomes 8, that is 331 and
        // 302 less.
        QTest::newRow("counts") << QByteArray(R"({"control_software": {"major": "2", "count": "345"},
                                                   "gui": {"count": "310"}})")
                                << "2.14.8";
        // As soon as one of the two counts is not a number, both are shown as the file has them,
        // so 310 stays 310. A missing count leaves its place empty.
        QTest::newRow("not a number") << QByteArray(R"({"control_software": {"major": "2", "count": "x"},
                                                         "gui": {"count": "310"}})")
                                      << "2.x.310";
        QTest::newRow("missing gui") << QByteArray(R"({"control_software": {"major": "3", "count": "331"}})")
                                     << "3.331.";
        QTest::newRow("not JSON") << QByteArray("{") << "1.0.0";
    }

    void version_text()
    {
        QFETCH(QByteArray, file);
        Rig rig;
        rig.env.write("/etc/software-versions", file);
        rig.make();
        QTEST(rig.be->get_syscfg().version, "version");
    }

    void version_missing()
    {
        Rig rig;
        QCOMPARE(rig.be->get_syscfg().version, QString("1.0.0"));
    }

    void saved_logs_trimmed_to_100()
    {
        Rig rig;
        const QString saved = "/var/opt/zor-udadezu-vezozuvi/saved/";
        // All 105 files get times from yesterday on, one minute apart, so their age is certain and
        // none lies in the future.
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < 105; ++i) {
            const QString name = QStringLiteral("log%1.log").arg(i, 3, 10, QChar('0'));
            rig.env.write(saved + name, "{}");
            QFile f(rig.env.path(saved + name));
            f.open(QIODevice::ReadWrite);
            f.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
        }
        // A folder among the logs must neither count towards the 100 nor be moved.
        QDir().mkpath(rig.env.path(saved + "subdir"));
        rig.make();
        const QStringList left = QDir(rig.env.path(saved)).entryList(QDir::Files);
        QCOMPARE(left.size(), 100);
        // The five oldest logs, 000 to 004, are not deleted but moved to the folder above.
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("log%1.log").arg(i, 3, 10, QChar('0'));
            QVERIFY2(QFile::exists(rig.env.path("/var/opt/zor-udadezu-vezozuvi/" + name)), qPrintable(name));
            QVERIFY(!left.contains(name));
        }
        QVERIFY(QDir(rig.env.path(saved + "subdir")).exists());
    }

    // ---------------------------------------------------------------- controller configuration

    void limit_edit_keeps_the_controllers_fields()
    {
        Rig rig;
        // Written before the restart, so that the back end finds a file it can read.
        write_ctrl_cfg(rig.env, ZUL_CTRL_CFG{});
        rig.make();
        QVERIFY(!rig.be->ctrl_cfg_read_failed());
        // Meanwhile the controller saves its own fields.
        ZUL_CTRL_CFG now = read_ctrl_cfg(rig.env);
        now.state_cfg.bag.bag_fill_persistent_ms = 41000;
        now.state_cfg.bag.bag_fill_unknown = 1;
        now.state_cfg.last_test_heat_tm = 1767000000;
        write_ctrl_cfg(rig.env, now);

        QSignalSpy st(rig.be.get(), &BackEnd::stateCfgChanged);
        // The back end still holds the state from its start. It has to read the file again, change
        // one field and write the result, or it would put the old bag values back.
        rig.be->set_so2_max(8.5);
        ZUL_CTRL_CFG after = read_ctrl_cfg(rig.env);
        QCOMPARE(after.state_cfg.module_cfg[SO2].avg_max, 8.5);
        QCOMPARE(after.state_cfg.bag.bag_fill_persistent_ms, 41000u);
        QCOMPARE(after.state_cfg.bag.bag_fill_unknown, 1u);
        QCOMPARE(after.state_cfg.last_test_heat_tm, 1767000000u);
        // What was read along with the edit is kept in memory too, so the back end now knows the
        // controller's 41000.
        QCOMPARE(rig.be->get_state_cfg().bag.bag_fill_persistent_ms, 41000u);
        QCOMPARE(st.count(), 1);
        QCOMPARE(rig.link.sent.size(), size_t(1));
        // The controller learns of the edit through this command, sent once for each edit.
        QCOMPARE(rig.link.sent[0].id, int(CMD_STATE_CFG_CHANGED));
        QCOMPARE(rig.be->get_test_limit_cfg()[SO2].value<QML_CFG::MODULE_TEST_CFG>().avg_max, 8.5);

        // A whole record from the screens changes only what differs from what they were given.
        QML_CFG::ZUL_STATE_CFG edited = rig.be->get_state_cfg();
        edited.eh_timeout_ms = 25000;
        now = read_ctrl_cfg(rig.env);
        // The edited record still contains 41000 for the bag while the file already says 52000.
        // Since the screens did not change that field, 52000 must survive.
        now.state_cfg.bag.bag_fill_persistent_ms = 52000;
        write_ctrl_cfg(rig.env, now);
        QCOMPARE(rig.be->write_state_cfg(edited), QString());
        after = read_ctrl_cfg(rig.env);
        QCOMPARE(after.state_cfg.eh_timeout_ms, 25000u);
        QCOMPARE(after.state_cfg.bag.bag_fill_persistent_ms, 52000u);

        rig.be->set_sf6_min(95.5);
        rig.be->set_h2o_max(-40);
        rig.be->set_o2_max(21);
        after = read_ctrl_cfg(rig.env);
        QCOMPARE(after.state_cfg.module_cfg[SF6].avg_min, 95.5);
        QCOMPARE(after.state_cfg.module_cfg[H2O].avg_max, -40.0);
        QCOMPARE(after.state_cfg.module_cfg[O2].avg_max, 21.0);
    }

    void bag_edit_and_failures()
    {
        Rig rig;
        write_ctrl_cfg(rig.env, ZUL_CTRL_CFG{});
        rig.make();
        ZUL_CTRL_CFG now = read_ctrl_cfg(rig.env);
        now.state_cfg.bag.bag_fill_persistent_ms = 7000;
        write_ctrl_cfg(rig.env, now);
        QSignalSpy bag(rig.be.get(), &BackEnd::bagCfgChanged);
        // The call returns the flag in force after it, not whether it succeeded. In the failing
        // case below, asking for false therefore still returns true.
        QVERIFY(rig.be->enable_ext_bag(true));
        QCOMPARE(bag.count(), 1);
        ZUL_CTRL_CFG after = read_ctrl_cfg(rig.env);
        QCOMPARE(after.state_cfg.bag.external_bag_enabled, 1u);
        QCOMPARE(after.state_cfg.bag.bag_fill_persistent_ms, 7000u);

        // A write that fails leaves the record and the returned flag as they were
        // (a read-only folder stops every user but root).
        if (geteuid() != 0) {
            const QString dir = rig.env.path("/data/cfg");
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            const bool enabled = rig.be->enable_ext_bag(false);
            // The folder is made writable again before any check can leave the test.
            QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QVERIFY(enabled);
            QCOMPARE(rig.be->get_state_cfg().bag.external_bag_enabled, 1u);
            QCOMPARE(bag.count(), 1);
        }

        // Without the file there is nothing to merge the edit into, so both writes report that the
        // read failed.
        QFile::remove(rig.env.path("/data/cfg/ctrl_cfg.json"));
        QCOMPARE(rig.be->write_bag_cfg(rig.be->get_bag_cfg_setter()), QString("Read cfg failed"));
        QCOMPARE(rig.be->write_state_cfg(rig.be->get_state_cfg()), QString("Read cfg failed"));
        QVERIFY(rig.be->enable_ext_bag(true));  // unchanged: the file could not be read
    }

    // JSON has no way to write NaN or infinity. Such a value must be refused as a whole: the file
    // keeps its bytes, memory keeps the default of 12.0, no signal is sent and the controller is
    // not told.
    void non_finite_limits_never_reach_the_file()
    {
        Rig rig;
        write_ctrl_cfg(rig.env, ZUL_CTRL_CFG{});
        rig.make();
        const QByteArray before = rig.env.read("/data/cfg/ctrl_cfg.json");
        QSignalSpy st(rig.be.get(), &BackEnd::stateCfgChanged);
        rig.be->set_so2_max(NAN);
        rig.be->set_h2o_max(INFINITY);
        QML_CFG::ZUL_STATE_CFG edited = rig.be->get_state_cfg();
        edited.press_std_dev = NAN;
        QCOMPARE(rig.be->write_state_cfg(edited), QString("Write cfg failed"));
        QCOMPARE(rig.env.read("/data/cfg/ctrl_cfg.json"), before);
        QCOMPARE(rig.be->get_state_cfg().module_cfg[SO2].avg_max, 12.0);
        QCOMPARE(st.count(), 0);
        QCOMPARE(rig.link.sent.size(), size_t(0));
    }

    // A new Rig has no controller file. The failed read is reported by a flag, and the screens
    // still get complete default limits.
    void ctrl_cfg_missing_keeps_defaults()
    {
        Rig rig;
        QVERIFY(rig.be->ctrl_cfg_read_failed());
        QCOMPARE(rig.be->get_state_cfg().module_cfg[SF6].avg_min, 97.0);
        QCOMPARE(rig.be->get_test_limit_cfg().size(), 6);
    }

    void h2o_max_follows_limit_unit()
    {
        Rig rig;
        // Default limit unit PPMV: the -36 °C frost point as ppmv.
        QCOMPARE(BackEnd::number(rig.be->get_h2o_max(), 0),
                 BackEnd::number(FP2VR(-36, BackEnd::one_bar_pa) * 1e6, 0));
        // The limit itself does not change, only its unit: -36 °C is -36 × 1.8 + 32 = -32.8 °F.
        rig.be->set_h2o_limit_unit(MODULE_COMMON_QML::DPATM);
        rig.be->set_temp_unit(ZUL_ENUMS::Farenheit);
        QCOMPARE(rig.be->get_h2o_max(), -32.8);
    }
};

// Starts the tests with a core application, without any window system. The class is defined in a
// .cpp file, so the .moc file that Qt generates for it has to be included after it.
QTEST_GUILESS_MAIN(TestBackEnd)
#include "tst_backend.moc"
