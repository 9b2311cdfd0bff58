// The saved-log models: reading the controller's logs, rows, labels, rename,
// delete, and the export to a USB stick.
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QTest>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "file_models.h"
#include "fixture_logs.h"
#include "log_texts.h"
#include "tav_cfg.h"
#include "test_log.h"
#include "zul_test_env.h"

namespace {

// Written as the program sees it; path() and write() below put it under the root folder of the
// running test.
const char *const SAVED = "/var/opt/zor-udadezu-vezozuvi/saved";

using ZUL_LOG_FILE::module_test_results_t;
using ZUL_LOG_FILE::test_results_t;

// The bounds 1.5 and 12.0 are the same for each module type, so they do not explain the states
// given in sample_run(): H2O at -40.0 is marked passed as well. The tests check that the values
// survive the round trip, not that they were judged.
module_test_results_t module(MODULE_COMMON::module_t type, sample_state_t state, double reading, uint8_t ch,
                             const char *sn)
{
    return fixture_logs::module(type, state, reading, ch, sn, 1.5, 12.0, "230101");
}

// A run as the controller records it: SO2 passed, SF6 failed, H2O passed, a PSI
// module that was not judged, an O2 module lost with an internal error.
test_results_t sample_run()
{
    test_results_t t;
    MODULE_COMMON::set_text(t.id, "DORN-7");
    MODULE_COMMON::set_text(t.sn, "SN123456");
    t.start_time = 1683195072;  // 2023-05-04 10:11:12 UTC
    t.sf6_carrier = MODULE_COMMON::NONE;
    t.vessel_psi_start = NAN;  // written as null
    t.vessel_psi_end = 40.25;
    t.bag_psi_start = 0.5;
    t.bag_psi_end = 1.25;
    t.metadata.user = "ann";
    t.metadata.location = "bay 4";
    t.metadata.notes = "first";
    // With code 0 in these three fields the dew point is shown at ambient pressure in °C and the
    // pressures in PSI, as the first row of csv_unit_variants_data() shows.
    t.metadata.h2o_units = 0;
    t.metadata.temp_units = 0;
    t.metadata.press_units = 0;
    t.results[0] = module(MODULE_COMMON::SF6, SAMPLE_FAILED, 95.5, 0, "SF6-1");
    t.results[0].data.spec.sf6.cf4 = 2.0;
    t.results[0].data.spec.sf6.n2 = 3.5;
    t.results[1] = module(MODULE_COMMON::SO2, SAMPLE_PASSED, 3.25, 1, "SO2-1");
    t.results[2] = module(MODULE_COMMON::H2O, SAMPLE_PASSED, -40.0, 2, "H2O-1");
    t.results[2].data.spec.h2o.fp_ambient = -42.5;
    t.results[2].data.spec.h2o.fp_vessel = -20.25;
    t.results[2].data.spec.h2o.ppmv = 85.0;
    t.results[3] = module(MODULE_COMMON::PSI, SAMPLE_NOT_TESTED, 14.0, 3, "PSI-1");
    // Slot 4 stays unselected and is not written, so this slot becomes the fifth entry of
    // "Results", index 4. The label tests look for its "Fail Reason" there.
    t.results[5] = module(MODULE_COMMON::O2, SAMPLE_INTERNAL_ERROR, 0.0, 5, "O2-1");
    t.results[5].error = ERR_MODULE_LOST;
    return t;
}

std::string controller_log(const test_results_t &t)
{
    // The text comes from the controller's own writer, so a change of the log format reaches the
    // reading tests without any edit here.
    return TAV_CFG::dump(ZUL_LOG_FILE::test_log_json(t));
}

QString row_field(const QVariantList &rows, int i, const char *name)
{
    const QVariant v = rows.at(i);
    // If the row holds another type, value() gives a default-built record instead of failing, and
    // the mismatch shows up in the caller's comparison.
    const log_module_data_t r = v.value<log_module_data_t>();
    const QString n = QString::fromLatin1(name);
    if (n == "type") return r.type;
    if (n == "runstate") return r.runstate;
    if (n == "reading") return r.reading;
    if (n == "rsn") return r.rsn;
    if (n == "units") return r.units;
    // A name that matches none of the above reads the err field.
    return r.err;
}

QString rows_summary(const QVariantList &rows)
{
    // One string such as "SO2:pass H2O:pass SF6:fail" lets a single comparison check the order,
    // the rows left out and the verdicts. No rows give an empty string.
    QStringList parts;
    for (int i = 0; i < rows.size(); ++i)
        parts << row_field(rows, i, "type") + ":" + row_field(rows, i, "runstate");
    return parts.join(' ');
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test and each data row, so files, mount
// table and recorded errors never carry over. Create the models inside a test, once env exists. A
// slot ending in _data supplies the rows for the test of the same name.
class TstLogs : public QObject {
    Q_OBJECT

    std::unique_ptr<zul_test::test_env> env;

    QString path(const char *abs) const { return QString::fromStdString(env->path(abs)); }
    void write(const std::string &abs, const std::string &content) { env->write_file(abs, content); }
    QByteArray read(const QString &p) const
    {
        QFile f(p);
        // A file that cannot be opened reads as empty, so comparing with non-empty expected bytes
        // also proves that the file exists.
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // A stick folder under the root and its mount-table line.
    QString plug_stick(const char *dev = "/dev/sda1", const char *dir = "/media/usb0")
    {
        // The table names the folder without the test root, although the folder is created under
        // it: find_usb_mount() puts the root in front of what it reads. The device must be an sd
        // one to count as a stick.
        env->write_file("/etc/mtab", std::string(dev) + " " + dir + " vfat rw,relatime 0 0\n");
        QDir().mkpath(path(dir));
        // Ends in a slash, as the result of find_usb_mount() does, so callers append a file name
        // directly.
        return path(dir) + "/";
    }

private slots:
    // The new environment is built before reset() destroys an old one. Without cleanup() two would
    // overlap, and the teardown of the old one would run after the setup of the new.
    void init() { env.reset(new zul_test::test_env); }
    void cleanup() { env.reset(); }

    void controller_log_reads_back_into_the_record()
    {
        const test_results_t t = sample_run();
        write(std::string(SAVED) + "/run.log", controller_log(t));
        logModel_t m;
        // An empty folder argument means the folder of saved logs.
        QVERIFY(m.get_log_file("run.log", QString()));
        const test_results_t &r = m.record;
        QCOMPARE(QString(r.id), QString("DORN-7"));
        QCOMPARE(QString(r.sn), QString("SN123456"));
        QCOMPARE(qint64(r.start_time), qint64(t.start_time));
        QCOMPARE(r.vessel_psi_start, 0.0);  // null reads as its default
        QCOMPARE(r.vessel_psi_end, 40.25);
        QCOMPARE(r.bag_psi_start, 0.5);
        QCOMPARE(r.bag_psi_end, 1.25);
        QCOMPARE(r.metadata.user, std::string("ann"));
        QCOMPARE(r.metadata.location, std::string("bay 4"));
        QCOMPARE(r.metadata.notes, std::string("first"));
        QCOMPARE(int(r.sf6_carrier), int(MODULE_COMMON::NONE));
        // The controller writes the selected slots in order.
        const int want[] = {0, 1, 2, 3, 5};
        // Reading packs the results: index 4 of the record is compared with slot 5 of the run. The
        // original slot number survives in channel, which is 5 there.
        for (int i = 0; i < 5; ++i) {
            const module_test_results_t &a = r.results[i], &b = t.results[want[i]];
            QVERIFY(a.selected);
            QCOMPARE(QString(a.sn), QString(b.sn));
            QCOMPARE(int(a.module_type), int(b.module_type));
            QCOMPARE(int(a.state), int(b.state));
            QCOMPARE(a.reading, b.reading);
            QCOMPARE(int(a.channel), int(b.channel));
            QCOMPARE(a.min_threshold, b.min_threshold);
            QCOMPARE(a.max_threshold, b.max_threshold);
            QCOMPARE(a.stddev_threshold, b.stddev_threshold);
            QCOMPARE(a.runtime, b.runtime);
            QCOMPARE(a.max_runtime, b.max_runtime);
            QCOMPARE(QString(a.cfg.sn), QString(b.cfg.sn));
            QCOMPARE(QString(a.cfg.caldate), QString("230101"));
        }
        QCOMPARE(r.results[0].data.spec.sf6.cf4, 2.0);
        QCOMPARE(r.results[2].data.spec.h2o.fp_vessel, -20.25);
        // Five results fill indexes 0 to 4, so index 5 must be unselected although the O2 module
        // was recorded in slot 5.
        QVERIFY(!r.results[5].selected);
        QCOMPARE(m.filename, QString("run.log"));
        QCOMPARE(m.username, QString("ann"));
        // The text is in local time, so this value holds with the process running in UTC; see
        // starting_time_is_utc_in_any_zone().
        QCOMPARE(m.logTime, QString("2023/05/04T10:11:12"));
        QVERIFY(m.log.contains("Results"));
        QVERIFY(!m.log_text.isEmpty());
        // PSI was not judged: no row. Passed first, then SO2, SF6, H2O, O2.
        QCOMPARE(rows_summary(m.log_module_data), QString("SO2:pass H2O:pass SF6:fail O2:fail"));
    }

    void missing_and_malformed_logs_leave_an_empty_record_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("error_recorded");
        // Empty content means that no file is written. An absent log just returns false, while one
        // that exists but cannot be read as a log is also recorded as an error.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not json") << QByteArray("{\"ID\": ") << true;
        QTest::newRow("not an object") << QByteArray("[1, 2]") << true;
        QTest::newRow("ID a number") << QByteArray(R"({"ID": 5})") << true;
        QTest::newRow("Results an object") << QByteArray(R"({"Results": {}})") << true;
        QTest::newRow("Metadata a string") << QByteArray(R"({"Metadata": "x"})") << true;
        // A "Sensor Config" without its type is refused, whereas a result with no "Sensor Config"
        // at all is accepted, as the sparse log below shows.
        QTest::newRow("config without type") << QByteArray(R"({"Results": [{"Sensor Config": {}}]})") << true;
    }
    void missing_and_malformed_logs_leave_an_empty_record()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, error_recorded);
        write(std::string(SAVED) + "/good.log", controller_log(sample_run()));
        if (!content.isEmpty())
            write(std::string(SAVED) + "/bad.log", content.toStdString());
        logModel_t m;
        // A good log is loaded first, so the checks below prove that a failed load clears the
        // record, the rows' source and the text. On a fresh model they would pass without any
        // clearing.
        QVERIFY(m.get_log_file("good.log", QString()));
        // Takes out what was recorded so far, so that the check at the end sees just the errors of
        // bad.log.
        env->take_errors();
        QVERIFY(!m.get_log_file("bad.log", QString()));
        QCOMPARE(m.filename, QString());
        QCOMPARE(QString(m.record.sn), QString());
        QCOMPARE(qint64(m.record.start_time), qint64(0));
        QVERIFY(!m.record.results[0].selected);
        QVERIFY(m.log.is_null());
        QVERIFY(m.log_text.isEmpty());
        QCOMPARE(zul_test::test_env::has_error(env->take_errors(), "logModel", -1, ERR_FILE), error_recorded);
    }

    // What is no log file is refused like a malformed log: no hang, no crash, no memory blow-up.
    void refused_log_files_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("nested 100,000 deep") << "deep";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("over 1 MiB") << "big";
        QTest::newRow("a symbolic link to a log") << "link";
    }
    void refused_log_files()
    {
        QFETCH(QString, kind);
        const std::string good = controller_log(sample_run());
        write(std::string(SAVED) + "/good.log", good);
        // Creates the label folder, since mkfifo() and symlink() do not make missing parent
        // folders.
        write("/data/metadata/x.meta", "{}");
        // Puts a file of the chosen kind at abs, used for a log and for a label file. The FIFO has
        // no writer, so a plain blocking open for reading would hang the test. A QVERIFY that
        // fails in here leaves the lambda, not the test function.
        const auto make = [&](const std::string &abs) {
            // Whatever is at the path goes first, because mkfifo() and symlink() fail with EEXIST
            // on an existing name.
            const std::string p = env->path(abs);
            ::unlink(p.c_str());
            // The brackets are balanced and take about 200 kB, well under 1 MiB, so the depth is
            // the one reason left to refuse this file.
            if (kind == "deep")
                env->write_file(abs, "{\"Results\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
            else if (kind == "fifo")
                QVERIFY(::mkfifo(p.c_str(), 0644) == 0);
            else if (kind == "big")
                env->write_file(abs, "{\"Notes\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}");
            else
                QVERIFY(::symlink(env->path(std::string(SAVED) + "/good.log").c_str(), p.c_str()) == 0);
        };
        make(std::string(SAVED) + "/bad.log");
        make("/data/metadata/bad.meta");
        const QString stick = plug_stick();
        logModel_t m;
        QVERIFY(m.get_log_file("good.log", QString()));
        env->take_errors();
        QVERIFY(!m.get_log_file("bad.log", QString()));
        QCOMPARE(m.filename, QString());
        QVERIFY(m.log.is_null());
        QVERIFY(zul_test::test_env::has_error(env->take_errors(), "logModel", -1, ERR_FILE));
        // The JSON export copies the bytes as they are (a deep file is a small regular one).
        QCOMPARE(m.export_log_json("bad.log"), kind == "deep");
        QCOMPARE(QFile::exists(stick + "bad.log"), kind == "deep");
        // The CSV and the labels need the parsed log, so unlike the JSON export they refuse the
        // deep file too.
        QVERIFY(!m.export_log_csv("bad.log"));
        QVERIFY(!QFile::exists(stick + "bad.csv"));
        QVERIFY(!m.save_metadata("bad.log", "u", "l", "n"));
        metadataModel_t md;
        QVERIFY(!md.get_log_file("bad.meta", QString()));
        QCOMPARE(md.user, QString());
        // The failed exports and label save may have recorded errors of their own; the model's
        // name picks out the one that belongs to the label file.
        QVERIFY(zul_test::test_env::has_error(env->take_errors(), "metadataModel", -1, ERR_FILE));
    }

    void defaults_of_a_sparse_log()
    {
        write(std::string(SAVED) + "/sparse.log",
              R"({"Starting Time": "garbage", "CF4 Enabled": false, "Vessel PSI Start": null,
                  "Results": [{"Module Type": "SF6", "Test Result": null, "Sensor Data": null},
                              {"Module Type": "XYZ", "Test Result": "Sample Passed", "Runtime": 1e30}]})");
        logModel_t m;
        QVERIFY(m.get_log_file("sparse.log", QString()));
        QCOMPARE(QString(m.record.id), QString("ERR"));
        // A start time that cannot be read does not make the whole log unreadable.
        QCOMPARE(m.logTime, QString("Invalid Time"));
        QCOMPARE(int(m.record.sf6_carrier), int(MODULE_COMMON::CF4));
        const auto &sf6 = m.record.results[0];
        QCOMPARE(QString(sf6.sn), QString("ERR"));
        QCOMPARE(sf6.min_threshold, 97.0);  // the controller's built-in SF6 bounds
        QCOMPARE(sf6.max_threshold, DBL_MAX);
        QCOMPARE(QString(sf6.cfg.sn), QString("ERR"));
        // An unknown module type is read as DC and the result is kept.
        QCOMPARE(int(m.record.results[1].module_type), int(MODULE_COMMON::DC));
        // 1e30 does not fit into 32 bits and has to end at 4294967295. Converting such a double
        // straight to an unsigned integer is undefined behaviour in C++.
        QCOMPARE(m.record.results[1].runtime, UINT32_MAX);
        // A log without "Results" has no rows.
        write(std::string(SAVED) + "/empty.log", "{}");
        QVERIFY(m.get_log_file("empty.log", QString()));
        QVERIFY(m.log_module_data.isEmpty());
        QVERIFY(!m.record.results[0].selected);
    }

    void starting_time_is_utc_in_any_zone()
    {
        const QByteArray old = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        // Makes the C library take up the changed TZ before the log is read.
        tzset();
        write(std::string(SAVED) + "/t.log", R"({"Starting Time": "23/05/04/T10:11:12"})");
        logModel_t m;
        // The results are copied into locals and the zone is put back before the first check. A
        // failing QVERIFY or QCOMPARE returns at once and would leave the later tests in New York
        // time.
        const bool ok = m.get_log_file("t.log", QString());
        const qint64 t = m.record.start_time;
        const QString shown = m.logTime;
        qputenv("TZ", old);
        tzset();
        QVERIFY(ok);
        QCOMPARE(t, qint64(1683195072));
        // New York is four hours behind UTC in May, so 10:11:12 shows as 06:11:12.
        QCOMPARE(shown, QString("2023/05/04T06:11:12"));  // local time of the instrument
    }

    void rows_sort_and_filter_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("rows");
        const QString e = R"({"Module Type": "%1", "Test Result": "%2"})";
        auto log = [&](const QStringList &mods, const char *carrier = "None") {
            return QString(R"({"SF6 Carrier": "%1", "Results": [%2]})").arg(carrier, mods.join(','));
        };
        // The verdict is stored in the log as text, so these strings must match the controller's
        // wording exactly.
        const QString pass = "Sample Passed", fail = "Sample failed to stay within threshold values";
        // The verdict sorts before the type: H2O moves ahead of SF6 because it passed, although
        // SF6 comes first among equals, as the next row shows.
        QTest::newRow("pass before fail") << log({e.arg("SO2", pass), e.arg("SF6", fail), e.arg("H2O", pass)})
                                          << "SO2:pass H2O:pass SF6:fail";
        // The modules are given in exactly the reverse of the expected order, so keeping the
        // file's order would fail.
        QTest::newRow("type order") << log({e.arg("O2", pass), e.arg("H2O", pass), e.arg("SF6", pass),
                                            e.arg("SO2", pass)})
                                    << "SO2:pass SF6:pass H2O:pass O2:pass";
        // A module that was selected but has no outcome gets no row.
        QTest::newRow("not run dropped") << log({e.arg("SO2", "Sample Selected"), e.arg("O2", fail)}) << "O2:fail";
        QTest::newRow("N2 carrier") << log({e.arg("SF6", pass)}, "N2") << "SF6/N2:pass";
        // This module did not run, yet it is shown as failed rather than dropped like the merely
        // selected one above.
        QTest::newRow("contaminants failed") << log({e.arg("SF6", "Sample unable to run because contaminants failed")})
                                             << "SF6:fail";
    }
    void rows_sort_and_filter()
    {
        QFETCH(QString, log);
        QFETCH(QString, rows);
        write(std::string(SAVED) + "/r.log", log.toStdString());
        logModel_t m;
        QVERIFY(m.get_log_file("r.log", QString()));
        QCOMPARE(rows_summary(m.log_module_data), rows);
    }

    void cf4_rows_are_judged_on_the_mixture()
    {
        // A CF4 reading above the limit counts as no SF6 at all.
        write(std::string(SAVED) + "/cf4.log", R"({"SF6 Carrier": "CF4", "Results": [
            {"Module Type": "SF6", "Test Result": "Sample Passed", "Minimum Threshold": 10.0,
             "Sensor Data": {"spec": {"sf6": {"cf4": 90.0}}}}]})");
        logModel_t m;
        QVERIFY(m.get_log_file("cf4.log", QString()));
        // The stored "Sample Passed" does not decide here. 90 % CF4 is over the 85 % limit, so SF6
        // counts as 0.0 %, which is below the minimum of 10.0, and the row fails.
        QCOMPARE(rows_summary(m.log_module_data), QString("SF6/CF4:fail"));
        QCOMPARE(row_field(m.log_module_data, 0, "reading"), QString("0.0% (± 0.5 %) | >85% CF4"));
    }

    void rows_follow_the_given_units()
    {
        write(std::string(SAVED) + "/run.log", controller_log(sample_run()));
        logModel_t m;
        log_units_t u{0, 1};  // dew point at ambient pressure in °F
        // Set before the log is loaded, because the rows are built during the load. The capture is
        // by reference, so a later change of u is what the next call returns.
        m.units_of = [&] { return u; };
        QVERIFY(m.get_log_file("run.log", QString()));
        // Row 1 is H2O, as the failed SF6 sorts behind it. -42.5 °C * 9 / 5 + 32 gives -44.5 °F,
        // and the tolerance of 2 °C is 3.6 °F, shown as 4.
        QCOMPARE(row_field(m.log_module_data, 1, "reading"), QString("-44.5 DP °F atm (±4 °F)"));
        u = {2, 0};
        // Changing u does not touch the rows already built; reload_file() makes them again from
        // the same log.
        m.reload_file();
        QCOMPARE(row_field(m.log_module_data, 1, "reading"), QString("85 PPMV (±2 °C)"));
        QCOMPARE(row_field(m.log_module_data, 1, "units"), QString("PPMV"));
    }

    void rename_data()
    {
        QTest::addColumn<QString>("new_name");
        // The name the log ends up with, or "" when the rename must be refused and the log left
        // where it is.
        QTest::addColumn<QString>("result");
        QTest::newRow("extension appended") << "bay4" << "bay4.log";
        QTest::newRow("kept") << "bay4.log" << "bay4.log";
        // The extension is matched with its case, so ".LOG" counts as part of the name and ".log"
        // is still added.
        QTest::newRow("upper-case extension") << "bay4.LOG" << "bay4.LOG.log";
        QTest::newRow("existing target") << "other" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("dot") << "." << "";
        QTest::newRow("dot dot") << ".." << "";
        // The list hides dot files: such a log could no longer be opened, exported or deleted.
        QTest::newRow("only the extension") << ".log" << "";
        QTest::newRow("leading dot") << ".x" << "";
        QTest::newRow("inner dot") << "a.x" << "a.x.log";
        QTest::newRow("slash") << "a/b" << "";
        // Handed to the system as a C string, this name would end at the NUL and become "a". It is
        // joined from parts because a plain literal would be cut at the same place.
        QTest::newRow("nul") << QString("a") + QChar(0) + "b" << "";
        // A file system such as ext4 accepts these characters, but a log with one of them in its
        // name could not be copied to a FAT stick under that name.
        for (const char *c : {"?", "\\", ":", "*", "\"", "<", ">", "|"})
            QTest::newRow(qPrintable(QString("FAT refuses ") + c)) << QString("a%1b").arg(c) << "";
    }
    void rename()
    {
        QFETCH(QString, new_name);
        QFETCH(QString, result);
        // The two logs differ in content, so the checks can tell which of them ended up under
        // which name.
        write(std::string(SAVED) + "/run.log", "{\"ID\": \"run\"}");
        write(std::string(SAVED) + "/other.log", "{\"ID\": \"other\"}");
        logModel_t m;
        QCOMPARE(m.rename("run.log", new_name), result);
        const QString saved = path(SAVED);
        if (result.isEmpty()) {
            QCOMPARE(read(saved + "/run.log"), QByteArray("{\"ID\": \"run\"}"));
        } else {
            QVERIFY(!QFile::exists(saved + "/run.log"));
            QCOMPARE(read(saved + "/" + result), QByteArray("{\"ID\": \"run\"}"));
        }
        // Checked for refused and accepted names alike: a rename must not overwrite another log.
        QCOMPARE(read(saved + "/other.log"), QByteArray("{\"ID\": \"other\"}"));
    }

    void delete_one_keeps_a_copy_in_the_trash()
    {
        write(std::string(SAVED) + "/run.log", "{}");
        // An older file of the same name in the trash is replaced; it must not make the delete
        // fail.
        write("/tmp/run.log", "old");
        logModel_t m;
        QVERIFY(m.delete_one("run.log"));
        QVERIFY(!QFile::exists(path(SAVED) + "/run.log"));
        QCOMPARE(read(path("/tmp") + "/run.log"), QByteArray("{}"));
        // The log is gone by now, so a second delete reports failure although its copy is still in
        // the trash.
        QVERIFY(!m.delete_one("run.log"));
        QVERIFY(!m.delete_one("../saved/x.log"));
    }

    void delete_all_is_recursive_and_only_logs()
    {
        write(std::string(SAVED) + "/a.log", "{}");
        write(std::string(SAVED) + "/sub/b.log", "{}");
        write(std::string(SAVED) + "/keep.txt", "x");
        QVERIFY(logModel_t::delete_all(path(SAVED)));
        QVERIFY(!QFile::exists(path(SAVED) + "/a.log"));
        QVERIFY(!QFile::exists(path(SAVED) + "/sub/b.log"));
        QVERIFY(QFile::exists(path(SAVED) + "/keep.txt"));
        // QDir takes an empty path as the current directory, so accepting one would delete logs
        // wherever the program was started.
        QVERIFY(!logModel_t::delete_all(QString()));
    }

    // The labels go into the log of the folder the caller names, not always the saved one.
    void label_save_writes_in_the_folder_given()
    {
        const std::string original = controller_log(sample_run());
        write(std::string(SAVED) + "/run.log", original);
        // Both folders hold the same log under the same name, so a save that went to the wrong
        // folder shows as a change in the saved one.
        write("/data/unsaved/run.log", original);
        logModel_t m;
        QVERIFY(m.get_log_file("run.log", QString()));
        QVERIFY(m.save_metadata("run.log", "ann", "pit 2", "n", path("/data/unsaved")));
        QCOMPARE(read(path(SAVED) + "/run.log").toStdString(), original);
        const nlohmann::json after = nlohmann::json::parse(read(path("/data/unsaved") + "/run.log").toStdString());
        QCOMPARE(after["Metadata"]["user"].get<std::string>(), std::string("ann"));
        // No other.log exists in that folder, and a label save does not create one.
        QVERIFY(!m.save_metadata("other.log", "u", "l", "n", path("/data/unsaved")));
    }

    void label_save_patches_only_the_labels()
    {
        const std::string original = controller_log(sample_run());
        write(std::string(SAVED) + "/run.log", original);
        logModel_t m;
        QVERIFY(m.get_log_file("run.log", QString()));
        // The comma and the quotes check that the labels are escaped in the JSON and read back
        // unchanged.
        QVERIFY(m.save_metadata("run.log", "bob", "yard, west", "re-test \"2\""));
        const nlohmann::json before = nlohmann::json::parse(original);
        const nlohmann::json after = nlohmann::json::parse(read(path(SAVED) + "/run.log").toStdString());
        // The expected document is the original with three keys replaced. Comparing parsed JSON
        // ignores spacing and key order, but any other value that was lost, added or rewritten
        // makes the test fail.
        nlohmann::json expect = before;
        expect["Metadata"]["user"] = "bob";
        expect["Metadata"]["location"] = "yard, west";
        expect["Metadata"]["notes"] = "re-test \"2\"";
        QVERIFY(after == expect);  // "Fail Reason", nulls and the start time as they were
        QVERIFY(after["Results"][4].contains("Fail Reason"));
        // The log saved is the one loaded, so the model shows the new label without another
        // get_log_file() call.
        QCOMPARE(m.username, QString("bob"));
        QCOMPARE(m.filename, QString("run.log"));
        QVERIFY(!m.save_metadata("", "u", "l", "n"));
        QVERIFY(!m.save_metadata("missing.log", "u", "l", "n"));
        // A refused save must not leave a new file behind that would then be listed as a log.
        QVERIFY(!QFile::exists(path(SAVED) + "/missing.log"));
    }

    void label_save_survives_a_kill_mid_write()
    {
        const std::string original = controller_log(sample_run());
        write(std::string(SAVED) + "/run.log", original);
        // Notes of 200,000 characters make each save take longer, so that the kill is likely to
        // land in the middle of one.
        const std::string big(200000, 'n');
        const pid_t child = fork();
        // The child saves in an endless loop and never comes back to the test framework; the
        // signal from the parent is what ends it.
        if (child == 0) {
            logModel_t m;
            for (int i = 0;; ++i)
                m.save_metadata("run.log", QString::number(i), "loc", QString::fromStdString(big));
        }
        usleep(30000);
        zul_test::signal_child(child, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure that it no longer writes before the file is read.
        waitpid(child, &status, 0);
        // With exceptions turned off, parse() returns a discarded value for broken JSON, which
        // gives a clear failure in the check below.
        const nlohmann::json after =
            nlohmann::json::parse(read(path(SAVED) + "/run.log").toStdString(), nullptr, false);
        // Which save landed last depends on timing, so the labels are not compared. What counts is
        // a whole document with the untouched keys still in place.
        QVERIFY(!after.is_discarded());
        QVERIFY(after["Results"][4]["Fail Reason"] == nlohmann::json::parse(original)["Results"][4]["Fail Reason"]);
        QVERIFY(after["Starting Time"] == "23/05/04/T10:11:12");
    }

    void mount_table_data()
    {
        QTest::addColumn<QByteArray>("mtab");
        QTest::addColumn<QString>("found");
        // With two sticks in the table the later line is taken, here /dev/sdb1; the root file
        // system between them is skipped.
        QTest::newRow("last sd entry wins") << QByteArray("/dev/sda1 /media/a vfat rw 0 0\n/dev/root / ext4 rw 0 0\n"
                                                          "/dev/sdb1 /media/b vfat rw 0 0\n")
                                            << "/media/b/";
        QTest::newRow("mmc and loop ignored") << QByteArray("/dev/mmcblk1p1 /media/m vfat rw 0 0\n"
                                                            "/dev/loop0 /media/l squashfs ro 0 0\n")
                                              << "";
        QTest::newRow("none") << QByteArray("proc /proc proc rw 0 0\n") << "";
        // The mount table writes a blank inside a path as the octal escape \040, because blanks
        // separate its fields. It has to be decoded before the path can be opened.
        QTest::newRow("escaped blank") << QByteArray("/dev/sdc1 /media/my\\040stick vfat rw 0 0\n") << "/media/my stick/";
    }
    void mount_table()
    {
        QFETCH(QByteArray, mtab);
        QFETCH(QString, found);
        write("/etc/mtab", mtab.toStdString());
        // The path found has the test root in front, which path("") supplies here.
        QCOMPARE(logModel_t::find_usb_mount(), found.isEmpty() ? QString() : path("") + found);
    }

    void no_mount_table_no_stick()
    {
        // init() made a fresh root without /etc/mtab, so the missing table itself is tested, not
        // an empty one.
        QCOMPARE(logModel_t::find_usb_mount(), QString());
        // The log exists, so the missing stick is the one reason for both exports to fail.
        write(std::string(SAVED) + "/run.log", "{}");
        logModel_t m;
        QVERIFY(!m.export_log_json("run.log"));
        QVERIFY(!m.export_log_csv("run.log"));
    }

    void csv_golden_file()
    {
        test_results_t t = sample_run();
        // A comma and quotes inside a field have to be quoted in CSV, or the columns after the
        // notes would shift.
        t.metadata.notes = "valve 3, \"sticky\"";
        t.metadata.press_units = 2;  // kPa
        t.vessel_psi_start = 50.0;
        write(std::string(SAVED) + "/2023-05-04_10-11-12[123456].log", controller_log(t));
        const QString stick = plug_stick();
        logModel_t m;
        QVERIFY(m.export_log_csv("2023-05-04_10-11-12[123456].log"));
        // This file lies outside the test root, and its folder comes from LOGS_TEST_DIR, which the
        // build must define as a string literal. A deliberate change of the CSV layout needs a new
        // golden file.
        QFile golden(LOGS_TEST_DIR "/golden_export.csv");
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(read(stick + "2023-05-04_10-11-12[123456].csv")),
                 QString::fromUtf8(golden.readAll()));
        // The exported log stays loaded, the view is not rebuilt.
        QCOMPARE(QString(m.record.sn), QString("SN123456"));
        QCOMPARE(m.filename, QString());
    }

    void csv_unit_variants_data()
    {
        QTest::addColumn<int>("carrier");
        QTest::addColumn<int>("h2o_units");
        QTest::addColumn<int>("temp_units");
        QTest::addColumn<int>("press_units");
        QTest::addColumn<double>("cf4");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("values");
        // SF6 is what the CF4 leaves over: 100 - 20 = 80. The measured SF6 reading of 95.5 does
        // not appear.
        QTest::newRow("CF4 below the limit, DP C atm, PSI")
            << 1 << 0 << 0 << 0 << 20.0
            << "SF6 Result (% Volume),CF4 Result (% Volume),SO2 Result (PPMV),H2O Result (DP °C atm),"
               "O2 Result (% Volume),Input Pressure Start (PSI),Input Pressure End (PSI),"
            << "80.0000,20.0000,3.2500,-42.5,0.0000,50.00,40.25,";
        // Above the limit SF6 is written as 0 and CF4 as the limit itself, 85, not as the 90
        // measured. The vessel dew point is -20.25 * 9 / 5 + 32 = -4.45 °F, written as -4.5, and
        // 50 PSI is 3.447 bar, written as 3.45.
        QTest::newRow("CF4 above the limit, DP F vessel, Bar")
            << 1 << 1 << 1 << 1 << 90.0
            << "SF6 Result (% Volume),CF4 Result (% Volume),SO2 Result (PPMV),H2O Result (DP °F vessel),"
               "O2 Result (% Volume),Input Pressure Start (Bar),Input Pressure End (Bar),"
            << "0.0000,85.0000,3.2500,-4.5,0.0000,3.45,2.78,";
        // With N2 as the carrier both measured values are written as they are. PPMV does not
        // depend on a temperature unit, so the K chosen here shows neither in the header nor in
        // the value.
        QTest::newRow("N2, PPMV in K, MPa")
            << 2 << 2 << 2 << 3 << 0.0
            << "SF6 Result (% Volume),N2 Result (% Volume),SO2 Result (PPMV),H2O Result (PPMV),"
               "O2 Result (% Volume),Input Pressure Start (MPa),Input Pressure End (MPa),"
            << "95.5000,3.5000,3.2500,85,0.0000,0,0,";
    }
    void csv_unit_variants()
    {
        QFETCH(int, carrier);
        QFETCH(int, h2o_units);
        QFETCH(int, temp_units);
        QFETCH(int, press_units);
        QFETCH(double, cf4);
        QFETCH(QString, header);
        QFETCH(QString, values);
        test_results_t t = sample_run();
        t.sf6_carrier = MODULE_COMMON::sf6_carrier_t(carrier);
        t.results[0].data.spec.sf6.cf4 = cf4;
        t.results[5].selected = true;  // the O2 module is written too
        t.metadata.h2o_units = h2o_units;
        t.metadata.temp_units = temp_units;
        t.metadata.press_units = press_units;
        t.vessel_psi_start = 50.0;
        write(std::string(SAVED) + "/u.log", controller_log(t));
        logModel_t m;
        QVERIFY(m.get_log_file("u.log", QString()));
        const QStringList lines = log_csv(m.record, "u.log").split('\n');
        // The header, the values and whatever follows the second line break. Notes containing a
        // line break would change this count, but the sample has none.
        QCOMPARE(lines.size(), 3);
        const QString fixed_head = "Test Name,DORN SN,Date,Time,User,Location,Notes,";
        QCOMPARE(lines[0], fixed_head + header);
        // The test name is the file name without ".log", and the time is local, so this expects
        // UTC as well.
        QCOMPARE(lines[1], "u,SN123456,2023/05/04,10:11:12,ann,bay 4,first," + values);
    }

    void csv_of_a_psi_only_log_has_no_module_columns()
    {
        write(std::string(SAVED) + "/p.log", R"({"Results": [{"Module Type": "PSI", "Test Result": "Sample Passed"}]})");
        logModel_t m;
        QVERIFY(m.get_log_file("p.log", QString()));
        // Just the header line is compared. The PSI module brings no column of its own; the two
        // pressure columns come from the run's values.
        QCOMPARE(log_csv(m.record, "p.log").section('\n', 0, 0),
                 QString("Test Name,DORN SN,Date,Time,User,Location,Notes,Input Pressure Start (PSI),"
                         "Input Pressure End (PSI),"));
    }

    void csv_of_a_log_that_does_not_open_writes_nothing()
    {
        const QString stick = plug_stick();
        logModel_t m;
        env->take_errors();
        QVERIFY(!m.export_log_csv("missing.log"));
        QVERIFY(!QFile::exists(stick + "missing.csv"));
        // An export of a missing log is recorded as an error, unlike get_log_file(), which reports
        // a missing log by its return value alone.
        QVERIFY(zul_test::test_env::has_error(env->take_errors(), "logModel", -1, ERR_FILE));
        write(std::string(SAVED) + "/bad.log", "{");
        QVERIFY(!m.export_log_csv("bad.log"));
        QVERIFY(!QFile::exists(stick + "bad.csv"));
    }

    void csv_replaces_json_refuses_an_existing_target()
    {
        const QString stick = plug_stick("/dev/sdb1", "/run/media/stick");
        const std::string log = controller_log(sample_run());
        write(std::string(SAVED) + "/run.log", log);
        logModel_t m;
        QVERIFY(m.export_log_json("run.log"));
        QCOMPARE(read(stick + "run.log").toStdString(), log);
        // The first copy is already on the stick, and a JSON export does not overwrite it.
        QVERIFY(!m.export_log_json("run.log"));
        QCOMPARE(read(stick + "run.log").toStdString(), log);
        QVERIFY(m.export_log_csv("run.log"));
        // The second CSV export succeeds over the first, so the target's existence is no obstacle
        // here.
        QVERIFY(m.export_log_csv("run.log"));
        QVERIFY(!m.export_log_json("../run.log"));
        QVERIFY(!m.export_log_json("missing.log"));
    }

    // A FAT stick has no hard links; the export still lands and never replaces a file.
    void json_export_to_a_stick_without_hard_links()
    {
        const QString stick = plug_stick();
        const std::string log = controller_log(sample_run());
        write(std::string(SAVED) + "/run.log", log);
        bool vfat = false;
        // A real vfat file system where the machine has one (root, its own mount namespace,
        // dosfstools and the kernel's vfat), else link() refused as vfat refuses it.
        if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            // The process is now in a mount namespace of its own, made private so that the mounts
            // below do not spread to the rest of the machine. It stays there for the tests that
            // follow.
            const QString img = path("/stick.img");
            QFile f(img);
            if (f.open(QIODevice::WriteOnly) && f.resize(4 * 1024 * 1024)) {
                f.close();
                // The mount is tried only after mkfs.vfat succeeded. A tool that is not installed
                // also gives a result other than 0, so any failure leads to the refused link()
                // below.
                vfat = QProcess::execute(QStringLiteral("mkfs.vfat"), {QStringLiteral("-q"), img}) == 0 &&
                       QProcess::execute(QStringLiteral("mount"), {"-o", "loop", "-t", "vfat", img, stick}) == 0;
            }
        }
        if (!vfat)
            zul::set_link_for_tests([](const char *, const char *) {
                errno = EPERM;
                return -1;
            });
        logModel_t m;
        // The outcomes are collected first and checked after the hook is cleared and the stick
        // unmounted. A check that failed earlier would return and leave both in place for the next
        // test.
        const bool first = m.export_log_json("run.log");
        const QByteArray got = read(stick + "run.log");
        const bool second = m.export_log_json("run.log");
        const QStringList files = QDir(stick).entryList(QDir::Files | QDir::Hidden);
        zul::set_link_for_tests(nullptr);
        if (vfat)
            QVERIFY(umount(stick.toLocal8Bit().constData()) == 0);
        qInfo() << (vfat ? "on a vfat file system" : "with link() refused by EPERM");
        QVERIFY(first);
        QCOMPARE(got.toStdString(), log);
        QVERIFY(!second);
        // Hidden files are listed too, so a temporary file left beside the export would be
        // noticed.
        QCOMPARE(files, QStringList({"run.log"}));
    }

    void read_only_and_full_sticks_fail()
    {
        // A real small file system where the machine allows it (root in its own mount
        // namespace), else a folder made read-only.
        const QString stick = plug_stick();
        std::string big = controller_log(sample_run());
        // Notes of 30,000 bytes cannot fit on the 16 kB file system below, so exporting this log
        // runs out of space. Despite its name, the variable big holds the plain sample run, which
        // is stored as run.log.
        std::string notes(30000, 'x');
        test_results_t t = sample_run();
        t.metadata.notes = notes;
        write(std::string(SAVED) + "/big.log", controller_log(t));
        write(std::string(SAVED) + "/run.log", big);
        bool mounted = false;
        if (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            mounted = mount("tmpfs", stick.toLocal8Bit().constData(), "tmpfs", 0, "size=16k") == 0;
        logModel_t m;
        if (mounted) {
            QVERIFY(!m.export_log_json("big.log"));
            QVERIFY(!m.export_log_csv("big.log"));
            QVERIFY(!QFile::exists(stick + "big.log"));
            QVERIFY(!QFile::exists(stick + "big.csv"));
            // No half-written file is left behind on a full stick.
            QCOMPARE(QDir(stick).entryList(QDir::Files | QDir::Hidden), QStringList());
            // The same mount becomes read-only, so the exports below meet a refused write instead
            // of a lack of space.
            QVERIFY(mount(nullptr, stick.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=16k") == 0);
        } else {
            // Root may write to a folder whatever its permission bits say, so chmod() would prove
            // nothing here and the test is skipped.
            if (geteuid() == 0)
                QSKIP("no way to make a read-only folder for root here");
            chmod(stick.toLocal8Bit().constData(), 0555);
        }
        QVERIFY(!m.export_log_json("run.log"));
        QVERIFY(!m.export_log_csv("run.log"));
        QVERIFY(!QFile::exists(stick + "run.log"));
        // Undone before cleanup() ends the environment, as a folder that is still mounted or
        // read-only could not be emptied or removed.
        if (mounted)
            umount(stick.toLocal8Bit().constData());
        else
            chmod(stick.toLocal8Bit().constData(), 0755);
    }

    void label_files_round_trip()
    {
        metadataModel_t md;
        QVERIFY(md.save("run", "ann", "bay 4", "notes"));
        const QString file = path("/data/metadata") + "/run.meta";
        // The keys come in alphabetical order because nlohmann::json keeps objects sorted by key,
        // not in the order of the arguments to save().
        QCOMPARE(read(file), QByteArray("{\n    \"location\": \"bay 4\",\n    \"notes\": \"notes\",\n    \"user\": \"ann\"\n}\n"));
        // A second model reads the file, so the values must come from disk and not from what
        // save() left in the first.
        metadataModel_t other;
        QVERIFY(other.get_log_file("run.meta", QString()));
        QCOMPARE(other.user, QString("ann"));
        QCOMPARE(other.location, QString("bay 4"));
        env->take_errors();
        // "location" is missing, which refuses the whole file instead of leaving that label empty.
        // The user loaded before must be cleared too.
        write("/data/metadata/partial.meta", R"({"user": "x", "notes": "y"})");
        QVERIFY(!other.get_log_file("partial.meta", QString()));
        QCOMPARE(other.user, QString());
        QVERIFY(zul_test::test_env::has_error(env->take_errors(), "metadataModel", -1, ERR_FILE));
        QVERIFY(!other.get_log_file("none.meta", QString()));
        // An absent label file returns false but is no error. The check before has already taken
        // out the error of the partial file, so the list must be empty.
        QVERIFY(env->take_errors().empty());
        QVERIFY(!md.save("../x", "a", "b", "c"));
    }
};

// Runs under a QCoreApplication, so the tests need no display. The moc output has to be included
// in this source because the Q_OBJECT class is defined here and not in a header.
QTEST_GUILESS_MAIN(TstLogs)
#include "tst_logs.moc"
