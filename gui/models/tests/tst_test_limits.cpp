// The test-limit presets: the file, the built-ins, save, delete and load.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <cfloat>

#include <sys/stat.h>

#include "tav_cfg.h"
#include "test_limits.h"
#include "water_vapour.h"
#include "zul_test_env.h"

namespace {

// Path as the board sees it. The tests reach the file through env->path(), which gives the place
// it has in the test environment.
const char *const FILE_PATH = "/data/cfg/test_limit_presets.json";

// Stands in for the controller side. The tests set unit, carrier and temp before a save. The model
// writes last and a later model reads it back, so two models sharing one fake act like a restart.
// applied keeps each limit set handed over, in order.
struct FakeEnv : limit_env_t {
    MODULE_COMMON::H2OUnits unit = MODULE_COMMON::PPMV;
    MODULE_COMMON::sf6_carrier_t carrier = MODULE_COMMON::NONE;
    int temp = 0;
    std::string last;
    std::vector<limit_preset_t> applied;
    MODULE_COMMON::H2OUnits h2o_limit_unit() const override { return unit; }
    MODULE_COMMON::sf6_carrier_t sf6_carrier() const override { return carrier; }
    int temp_unit() const override { return temp; }
    std::string last_loaded_preset() const override { return last; }
    void save_last_loaded_preset(const std::string &n) override { last = n; }
    void apply(const limit_preset_t &p) override { applied.push_back(p); }
};

// Takes the expected values from a fresh controller configuration, so the tests follow a change of
// the defaults. The result is a copy, as the temporary it comes from ends with the return.
MODULE_TEST_CFG builtin(MODULE_COMMON::module_t t)
{
    return ZUL_STATE_CFG().module_cfg[t];
}

bool same(const MODULE_TEST_CFG &a, const MODULE_TEST_CFG &b)
{
    // Compares doubles exactly, without a tolerance: limits that went through the JSON file have
    // to come back as the same values.
    return a.minst_ms == b.minst_ms && a.maxst_ms == b.maxst_ms && a.max_gathertm_ms == b.max_gathertm_ms &&
           a.stddev_thresh == b.stddev_thresh && a.avg_min == b.avg_min && a.avg_max == b.avg_max;
}

// The 200 ppmv water limit as a dew point at one bar. It is worked out with the function the tests
// expect the model to agree with, so an exact comparison holds.
const double h2o_200 = ppmv_to_dew_point(200.0, TestLimitModel::one_bar_pa);

}  // namespace

// Each test builds a TestLimitModel on the shared fake and checks three places: the model's own
// map, the file on disk and what reached the fake. Building a second model on the same fake and
// file shows what survives a restart.
class TstTestLimits : public QObject {
    Q_OBJECT
    std::unique_ptr<zul_test::test_env> env;
    FakeEnv fake;

    // Reads the file afresh on each call, so it shows what is on disk and not what a model holds.
    // If the file cannot be opened, the result is empty.
    QByteArray file() const
    {
        QFile f(QString::fromStdString(env->path(FILE_PATH)));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private slots:
    // Qt Test runs this before each test function and before each data row, so no row sees the
    // file of the one before. cleanup() has dropped the previous environment by then, so two never
    // exist at once.
    void init()
    {
        env.reset(new zul_test::test_env);
        env->path("/data/cfg/x");  // the folder, as on the board
        // Clears last and applied too. A name left over from another test would otherwise show up
        // as the loaded preset.
        fake = FakeEnv();
    }
    void cleanup() { env.reset(); }

    void fresh_system_gets_the_three_builtins()
    {
        TestLimitModel m(&fake);
        // No file exists yet, so the model supplies these itself. The names come in byte order: D,
        // N, R.
        QCOMPARE(m.preset_model(), QStringList({"Defaults", "NEW SF6 - IEC 60376", "REUSE SF6 – IEC 60480"}));
        QCOMPARE(m.loaded_preset_model(), QString());
        QVERIFY(m.limits_interface().isEmpty());
        const auto &d = m.presets().at("Defaults");
        QCOMPARE(int(d.h2o_units), int(MODULE_COMMON::DPATM));
        // A built-in carries five limits, PSI among them. A preset saved by the user carries four,
        // as saved_preset_round_trips checks.
        QCOMPARE(d.limits.size(), size_t(5));
        QVERIFY(same(d.limits.at("PSI"), builtin(MODULE_COMMON::PSI)));
        QVERIFY(same(d.limits.at("SF6"), builtin(MODULE_COMMON::SF6)));
        // One name has an en dash and the other a plain hyphen. The names are map keys, so at()
        // throws if the two are mixed up.
        struct { const char *name; double so2_max, sf6_min; } iec[] = {
            {"REUSE SF6 \u2013 IEC 60480", 12.0, 97.0}, {"NEW SF6 - IEC 60376", 7.0, 98.5}};
        for (const auto &c : iec) {
            const auto &p = m.presets().at(c.name);
            QCOMPARE(int(p.h2o_units), int(MODULE_COMMON::PPMV));
            QCOMPARE(int(p.sf6_carrier), int(MODULE_COMMON::NONE));
            QCOMPARE(p.limits.at("SO2").avg_max, c.so2_max);
            QCOMPARE(p.limits.at("SF6").avg_min, c.sf6_min);
            // The limit is held as a dew point even though the preset's unit is PPMV; the unit
            // does not change how the number is stored.
            QCOMPARE(p.limits.at("H2O").avg_max, h2o_200);
            // The bounds a standard does not name stay at the controller's defaults.
            QCOMPARE(p.limits.at("SF6").avg_max, builtin(MODULE_COMMON::SF6).avg_max);
            QCOMPARE(p.limits.at("H2O").avg_min, builtin(MODULE_COMMON::H2O).avg_min);
            QCOMPARE(p.limits.at("SO2").minst_ms, builtin(MODULE_COMMON::SO2).minst_ms);
            QVERIFY(same(p.limits.at("O2"), builtin(MODULE_COMMON::O2)));
        }
        // The file holds what the model holds.
        TestLimitModel again(&fake);
        QCOMPARE(again.preset_model(), m.preset_model());
        QVERIFY(same(again.presets().at("NEW SF6 - IEC 60376").limits.at("SO2"),
                     m.presets().at("NEW SF6 - IEC 60376").limits.at("SO2")));
    }

    void saved_preset_round_trips()
    {
        // Unit and carrier are not arguments of the save. The model takes them from the
        // environment, so they have to be set first.
        fake.unit = MODULE_COMMON::PPMV;
        fake.carrier = MODULE_COMMON::N2;
        {
            TestLimitModel m(&fake);
            QSignalSpy spy(&m, &TestLimitModel::presetModelChanged);
            // After the name come the SO2 maximum, the SF6 minimum, the H2O maximum and the O2
            // maximum, as text.
            m.save_limit_preset("bay 4", "5", "96.5", "100", "21");
            QVERIFY(spy.count() >= 1);
            QCOMPARE(m.loaded_preset_model(), QString("bay 4"));
        }
        QCOMPARE(fake.last, std::string("bay 4"));
        // The first model is gone by now, so these values can come only from the file, and the
        // loaded name from fake.last.
        TestLimitModel m(&fake);
        QCOMPARE(m.loaded_preset_model(), QString("bay 4"));
        const auto &p = m.presets().at("bay 4");
        QCOMPARE(int(p.h2o_units), int(MODULE_COMMON::PPMV));
        QCOMPARE(int(p.sf6_carrier), int(MODULE_COMMON::N2));
        QCOMPARE(p.limits.size(), size_t(4));
        QCOMPARE(p.limits.at("SO2").avg_max, 5.0);
        // DBL_MAX marks a bound the user did not give, for a minimum as well as a maximum. It has
        // to survive the trip through JSON unchanged.
        QCOMPARE(p.limits.at("SO2").avg_min, DBL_MAX);
        QCOMPARE(p.limits.at("SF6").avg_min, 96.5);
        QCOMPARE(p.limits.at("SF6").avg_max, DBL_MAX);
        // The typed 100 is ppmv and is converted before it is stored.
        QCOMPARE(p.limits.at("H2O").avg_max, ppmv_to_dew_point(100.0, TestLimitModel::one_bar_pa));
        QCOMPARE(p.limits.at("H2O").avg_min, DBL_MAX);
        QCOMPARE(p.limits.at("O2").avg_max, 21.0);
        QCOMPARE(p.limits.at("O2").minst_ms, 0u);
    }

    void dew_point_limit_is_stored_in_celsius_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("temp");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("stored");
        // Columns are the H2O unit, the temperature unit, the typed text and the expected Celsius
        // value. Here the text is already Celsius, so -36 stays -36.
        QTest::newRow("atm, °C") << 0 << 0 << "-36" << -36.0;
        // (14 - 32) * 5 / 9 = -10.
        QTest::newRow("atm, °F") << 0 << 1 << "14" << -10.0;
        // 253.15 - 273.15 = -20.
        QTest::newRow("vessel, K") << 1 << 2 << "253.15" << -20.0;
    }
    void dew_point_limit_is_stored_in_celsius()
    {
        QFETCH(int, unit);
        QFETCH(int, temp);
        QFETCH(QString, shown);
        QFETCH(double, stored);
        fake.unit = MODULE_COMMON::H2OUnits(unit);
        fake.temp = temp;
        TestLimitModel m(&fake);
        m.save_limit_preset("dp", "5", "97", shown, "21");
        // The Fahrenheit and Kelvin conversions round in floating point, so the result is compared
        // within a small tolerance.
        QVERIFY(std::fabs(m.presets().at("dp").limits.at("H2O").avg_max - stored) < 1e-9);
        QCOMPARE(int(m.presets().at("dp").h2o_units), unit);
    }

    void save_refuses_builtins_blank_names_and_non_numbers()
    {
        TestLimitModel m(&fake);
        // Taken after the constructor has written the built-ins, so a difference later on can come
        // only from one of the saves.
        const QByteArray before = file();
        for (const QString &n : {QString("Defaults"), QString("REUSE SF6 \u2013 IEC 60480"), QString("NEW SF6 - IEC 60376"),
                                 QString(""), QString("  ")})
            m.save_limit_preset(n, "1", "2", "3", "4");
        // Each of these three has one bad field: a word, an empty text, and "nan", which number
        // parsers may accept as a double.
        m.save_limit_preset("x", "1", "abc", "3", "4");
        m.save_limit_preset("y", "1", "2", "", "4");
        m.save_limit_preset("z", "1", "2", "nan", "4");
        QCOMPARE(file(), before);
        QCOMPARE(m.presets().size(), size_t(3));
        // Had the save under "Defaults" gone through, this maximum would be 1.
        QCOMPARE(m.presets().at("Defaults").limits.at("SO2").avg_max, builtin(MODULE_COMMON::SO2).avg_max);
    }

    void delete_removes_only_user_presets()
    {
        TestLimitModel m(&fake);
        // deletePreset() takes no name and acts on the loaded preset, so each built-in has to be
        // loaded before the delete is tried.
        m.load_limit_preset("Defaults");
        m.deletePreset();
        m.load_limit_preset("NEW SF6 - IEC 60376");
        m.deletePreset();
        QCOMPARE(m.presets().size(), size_t(3));
        m.save_limit_preset("mine", "1", "2", "3", "4");
        // No load is needed here, since a successful save makes the new preset the loaded one.
        m.deletePreset();
        QCOMPARE(m.presets().count("mine"), size_t(0));
        QCOMPARE(m.loaded_preset_model(), QString());
        QVERIFY(!file().contains("mine"));
        // Nothing loaded: nothing to delete.
        m.deletePreset();
        QCOMPARE(m.presets().size(), size_t(3));
    }

    void names_sort_by_byte_value()
    {
        TestLimitModel m(&fake);
        for (const char *n : {"beta", "Alpha", "alpha", "Zed", "\u00c9t\u00e9"})
            m.save_limit_preset(n, "1", "2", "3", "4");
        // Capitals come before small letters, so "Zed" precedes "alpha". The accented name is last
        // because its first UTF-8 byte, 0xC3, is above every ASCII letter. A locale-aware sort
        // would give another order.
        QCOMPARE(m.preset_model(), QStringList({"Alpha", "Defaults", "NEW SF6 - IEC 60376", "REUSE SF6 – IEC 60480",
                                                "Zed", "alpha", "beta", "\u00c9t\u00e9"}));
    }

    void loading_defaults_restores_the_builtin_limits()
    {
        {
            // Built only so that its constructor writes a complete file, which is edited below.
            TestLimitModel m(&fake);
        }
        nlohmann::json j;
        QCOMPARE(TAV_CFG::read_cfg(env->path(FILE_PATH), &j), 0);
        j["Defaults"]["limits"]["SO2"]["avg_max"] = 99.0;
        j["Defaults"]["h2o_units"] = "PPMV";
        env->write_file(FILE_PATH, j.dump());
        TestLimitModel m(&fake);
        m.load_limit_preset("Defaults");
        // Exactly one entry also shows that building the model applied nothing by itself.
        QCOMPARE(fake.applied.size(), size_t(1));
        // The 99.0 and PPMV written into the file do not reach the controller.
        QCOMPARE(fake.applied[0].limits.at("SO2").avg_max, builtin(MODULE_COMMON::SO2).avg_max);
        QCOMPARE(int(fake.applied[0].h2o_units), int(MODULE_COMMON::DPATM));
        QCOMPARE(fake.last, std::string("Defaults"));
    }

    void unknown_name_is_marked_loaded_and_reapplies_the_previous()
    {
        TestLimitModel m(&fake);
        m.load_limit_preset("NEW SF6 - IEC 60376");
        m.load_limit_preset("gone");
        QCOMPARE(m.loaded_preset_model(), QString("gone"));
        // The unknown name still causes a second apply, and it carries the values of the preset
        // loaded before: SO2 maximum 7.0 in PPMV.
        QCOMPARE(fake.applied.size(), size_t(2));
        QCOMPARE(fake.applied[1].limits.at("SO2").avg_max, 7.0);
        QCOMPARE(int(fake.applied[1].h2o_units), int(MODULE_COMMON::PPMV));
    }

    void unknown_unit_and_carrier_names_read_as_the_first()
    {
        // Starts from a full set of fields so that the unit and carrier names are the only odd
        // thing in the entry.
        MODULE_TEST_CFG so2 = builtin(MODULE_COMMON::SO2);
        so2.avg_max = 3.0;
        const nlohmann::json j = {{"odd", {{"h2o_units", "furlongs"}, {"sf6_carrier", "Ar"},
                                           {"limits", {{"SO2", so2}}}}}};
        env->write_file(FILE_PATH, j.dump());
        TestLimitModel m(&fake);
        const auto &p = m.presets().at("odd");
        QCOMPARE(int(p.h2o_units), int(MODULE_COMMON::DPATM));
        QCOMPARE(int(p.sf6_carrier), int(MODULE_COMMON::NONE));
        QCOMPARE(p.limits.at("SO2").avg_max, 3.0);
        // An unknown name does not count as damage, so the file is not moved aside.
        QVERIFY(!QFile::exists(QString::fromStdString(env->path(FILE_PATH)) + ".bad"));
    }

    void unreadable_file_is_moved_aside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The three rows fail at different depths: text that does not parse, a valid object whose
        // entry lacks its limits, and valid JSON with the wrong outer type.
        QTest::newRow("not json") << QByteArray("{\"mine\": ");
        QTest::newRow("a preset without limits")
            << QByteArray(R"({"mine": {"h2o_units": "PPMV", "sf6_carrier": "None"}})");
        QTest::newRow("not an object") << QByteArray("[]");
    }
    void unreadable_file_is_moved_aside()
    {
        QFETCH(QByteArray, content);
        env->write_file(FILE_PATH, content.toStdString());
        TestLimitModel m(&fake);
        QFile bad(QString::fromStdString(env->path(FILE_PATH)) + ".bad");
        QVERIFY(bad.open(QIODevice::ReadOnly));
        // The copy has to match byte for byte, so the user's data can still be recovered from it.
        QCOMPARE(bad.readAll(), content);
        QCOMPARE(m.presets().size(), size_t(3));
        // A new file with the built-ins has taken the old one's place.
        QVERIFY(file().contains("Defaults"));
    }

    // A FIFO in the file's place would block the screen for ever at start-up.
    void fifo_in_place_of_the_file_is_kept_aside()
    {
        const QByteArray p = QString::fromStdString(env->path(FILE_PATH)).toLocal8Bit();
        QVERIFY(::mkfifo(p.constData(), 0644) == 0);
        // Opening a FIFO for reading waits until a writer appears, and here none does. If the
        // model opened it that way, the test would hang at this line.
        TestLimitModel m(&fake);
        QCOMPARE(m.presets().size(), size_t(3));
        struct stat st {};
        // Looks at the name itself without opening it, since an open could block here too.
        QVERIFY(::lstat((p + ".bad").constData(), &st) == 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QVERIFY(file().contains("Defaults"));
    }

    // Under 0.5 ppmv there is no dew point: refused, not stored as null.
    void ppmv_limit_without_a_dew_point_is_refused()
    {
        fake.unit = MODULE_COMMON::PPMV;
        TestLimitModel m(&fake);
        // A valid preset comes first, so the checks below can show that a refusal leaves the
        // loaded name and the file as they were.
        QVERIFY(m.save_limit_preset("keep", "5", "97", "100", "21"));
        QSignalSpy err(&m, &TestLimitModel::errorChanged);
        for (const char *h2o : {"0", "-1"})
            QVERIFY(!m.save_limit_preset("dry", "5", "97", h2o, "21"));
        QVERIFY(err.count() >= 1);
        QVERIFY(m.error_text().contains("H2O"));
        QCOMPARE(m.presets().count("dry"), size_t(0));
        QVERIFY(!m.preset_model().contains("dry"));
        QCOMPARE(m.loaded_preset_model(), QString("keep"));
        // The JSON library writes a number that is not finite as null, and a null limit spoils the
        // entry on the next read.
        QVERIFY(!file().contains("null"));
        TestLimitModel again(&fake);
        QCOMPARE(again.presets().count("keep"), size_t(1));
        QVERIFY(!QFile::exists(QString::fromStdString(env->path(FILE_PATH)) + ".bad"));
        // One that is stored clears the line.
        QVERIFY(m.save_limit_preset("wet", "5", "97", "300", "21"));
        QCOMPARE(m.error_text(), QString());
    }

    void bad_entry_costs_that_entry_only()
    {
        {
            TestLimitModel m(&fake);
            QVERIFY(m.save_limit_preset("good", "5", "97", "100", "21"));
            QVERIFY(m.save_limit_preset("spoilt", "5", "97", "100", "21"));
        }
        nlohmann::json j;
        QCOMPARE(TAV_CFG::read_cfg(env->path(FILE_PATH), &j), 0);
        // A null where a number is expected makes this one entry unreadable while the file still
        // parses.
        j["spoilt"]["limits"]["H2O"]["avg_max"] = nullptr;
        const std::string first = j.dump();
        env->write_file(FILE_PATH, first);
        {
            TestLimitModel m(&fake);
            QCOMPARE(m.presets().count("good"), size_t(1));
            QCOMPARE(m.presets().count("spoilt"), size_t(0));
            // The three built-ins plus "good".
            QCOMPARE(m.presets().size(), size_t(4));
            QVERIFY(file().contains("good"));
            // The file was rewritten without the bad entry. Its only remaining copy is in the .bad
            // file, which holds the whole earlier text.
            QVERIFY(!file().contains("spoilt"));
        }
        const QString bad = QString::fromStdString(env->path(FILE_PATH)) + ".bad";
        QFile b(bad);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll().toStdString(), first);
        // Closed so that the same QFile can be opened again below, after the second refusal.
        b.close();
        // A second refused file keeps the first copy.
        env->write_file(FILE_PATH, "{\"broken\": ");
        TestLimitModel m(&fake);
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll().toStdString(), first);
        // With .bad already taken, the next refused file gets a numbered name.
        QFile b1(bad + ".1");
        QVERIFY(b1.open(QIODevice::ReadOnly));
        QCOMPARE(b1.readAll(), QByteArray("{\"broken\": "));
    }

    // A presets file that cannot be written: the screen says so and lists only what is stored.
    void failed_write_is_shown_and_not_listed()
    {
        TestLimitModel m(&fake);
        QVERIFY(m.save_limit_preset("old", "5", "97", "100", "21"));
        const QString p = QString::fromStdString(env->path(FILE_PATH));
        // A folder in the file's place: no write can replace it.
        QVERIFY(QFile::remove(p));
        // The path now names a folder, so the save below fails. The model was built earlier and
        // still holds "old" in memory.
        QVERIFY(QDir().mkpath(p));
        QVERIFY(!m.save_limit_preset("new", "5", "97", "100", "21"));
        QVERIFY(m.error_text().contains("cannot be written"));
        QVERIFY(!m.preset_model().contains("new"));
        QCOMPARE(m.presets().count("new"), size_t(0));
        QCOMPARE(m.loaded_preset_model(), QString("old"));
        // The delete has to be stored as well. When that fails the preset stays listed and loaded,
        // so the screen still offers it.
        QVERIFY(!m.deletePreset());
        QVERIFY(m.error_text().contains("not deleted"));
        QVERIFY(m.preset_model().contains("old"));
        QCOMPARE(m.loaded_preset_model(), QString("old"));
        QVERIFY(QDir(p).removeRecursively());
        // With the folder gone the same delete succeeds, and that clears the error text.
        QVERIFY(m.deletePreset());
        QCOMPARE(m.error_text(), QString());
        // The delete above left nothing loaded, so this one is refused with a message of its own.
        QVERIFY(!m.deletePreset());
        QVERIFY(m.error_text().contains("no preset"));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstTestLimits)
#include "tst_test_limits.moc"
