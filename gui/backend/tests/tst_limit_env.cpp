// The test-limit presets over the real back end: what a load leaves in the
// controller's configuration and the UI settings.
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "gui_test_env.h"
#include "limit_env.h"
#include "tav_cfg.h"
#include "water_vapour.h"

using namespace MODULE_COMMON;

namespace {

// Reads the configuration back from the file, so that a comparison sees what was stored on disk
// and not what some object holds in memory.
ZUL_CTRL_CFG read_ctrl(const GuiTestEnv &env)
{
    ZUL_CTRL_CFG c;
    TAV_CFG::read_cfg(env.path("/data/cfg/ctrl_cfg.json").toStdString(), &c);
    return c;
}

}  // namespace

class TstLimitEnv : public QObject {
    Q_OBJECT
private slots:
    void loading_a_preset_changes_only_the_eight_bounds()
    {
        Rig rig;
        ZUL_CTRL_CFG before;
        // minst_ms and eh_timeout_ms are no part of a preset; the values set by hand here would
        // show it if the load rewrote them.
        before.state_cfg.module_cfg[SO2].minst_ms = 1234;
        before.state_cfg.module_cfg[O2].avg_max = 23.5;
        before.state_cfg.eh_timeout_ms = 31000;
        // The file has to be there before the load: without it the preset changes nothing, as the
        // next test shows.
        QCOMPARE(TAV_CFG::write_cfg(rig.env.path("/data/cfg/ctrl_cfg.json").toStdString(), before, true), 0);
        rig.make();
        BackEndLimitEnv env(rig.be.get());
        TestLimitModel m(&env);
        m.load_limit_preset(QString::fromUtf8(TestLimitModel::IEC_60480));

        // Starting from a copy of before means that a field not overridden below must come back as
        // it was written.
        ZUL_CTRL_CFG expect = before;
        expect.state_cfg.module_cfg[SO2].avg_max = 12.0;
        expect.state_cfg.module_cfg[SO2].avg_min = ZUL_STATE_CFG().module_cfg[SO2].avg_min;
        expect.state_cfg.module_cfg[SF6].avg_min = 97.0;
        // The file keeps this limit as a dew point, so the 200 ppmv of the preset is converted at
        // one bar; the unit shown to the user is a separate UI setting, checked further down.
        expect.state_cfg.module_cfg[H2O].avg_max = ppmv_to_dew_point(200.0, TestLimitModel::one_bar_pa);
        // O2 takes the built-in bounds of the preset, not 0.
        expect.state_cfg.module_cfg[O2] = before.state_cfg.module_cfg[O2];
        // The 23.5 stored above must give way here, while the rest of the O2 block stays as
        // stored.
        expect.state_cfg.module_cfg[O2].avg_max = ZUL_STATE_CFG().module_cfg[O2].avg_max;
        const nlohmann::json want = expect, got = read_ctrl(rig.env);
        QVERIFY2(want == got, got.dump().c_str());
        QCOMPARE(int(rig.be->get_h2o_limit_unit()), int(PPMV));
        QCOMPARE(rig.be->settings().last_loaded_preset, std::string(TestLimitModel::IEC_60480));
        QVERIFY(!rig.link.sent.empty());
        QCOMPARE(rig.link.sent.back().id, int(CMD_STATE_CFG_CHANGED));

        // The next start shows the same preset as loaded.
        rig.make();
        // The first env was built on the pointer taken before the second make(), so the new back
        // end gets an env of its own.
        BackEndLimitEnv env2(rig.be.get());
        TestLimitModel again(&env2);
        QCOMPARE(again.loaded_preset_model(), QString::fromUtf8(TestLimitModel::IEC_60480));
    }

    // Without a controller file the preset changes nothing at all: no unit, no carrier.
    void a_preset_the_controller_file_refuses_changes_nothing_else()
    {
        Rig rig;
        QVERIFY(!QFile::exists(rig.env.path("/data/cfg/ctrl_cfg.json")));
        rig.be->set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits(DPATM));
        rig.be->set_sf6_carrier(MODULE_COMMON_QML::sf6_carrier_t(NONE));
        const QByteArray settings = rig.env.read("/data/cfg/zul_gui.json");
        BackEndLimitEnv env(rig.be.get());
        TestLimitModel m(&env);
        limit_preset_t p = m.presets().at(TestLimitModel::IEC_60480);
        // N2 differs from the stored NONE, so a carrier applied despite the missing file would
        // show in the check below.
        p.sf6_carrier = N2;
        env.apply(p);
        QCOMPARE(int(rig.be->get_h2o_limit_unit()), int(DPATM));
        QCOMPARE(int(rig.be->settings().sf6_carrier), int(NONE));
        QVERIFY(rig.link.sent.empty());
        QVERIFY(!QFile::exists(rig.env.path("/data/cfg/ctrl_cfg.json")));
        const nlohmann::json a = nlohmann::json::parse(settings.toStdString()),
                             b = nlohmann::json::parse(rig.env.read("/data/cfg/zul_gui.json").toStdString());
        // Only the loaded preset's name may differ.
        nlohmann::json a2 = a, b2 = b;
        a2.erase("last_loaded_preset");
        b2.erase("last_loaded_preset");
        QVERIFY2(a2 == b2, b.dump().c_str());
    }

    void saving_converts_the_shown_dew_point()
    {
        Rig rig;
        rig.be->set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits(DPATM));
        rig.be->set_temp_unit(ZUL_ENUMS::Farenheit);
        BackEndLimitEnv env(rig.be.get());
        TestLimitModel m(&env);
        m.save_limit_preset("cold", "5", "97", "-4", "21");
        // The entry -4 is in Fahrenheit: (-4 - 32) * 5 / 9 = -20, and the preset keeps the Celsius
        // value.
        QCOMPARE(m.presets().at("cold").limits.at("H2O").avg_max, -20.0);
        QCOMPARE(rig.be->settings().last_loaded_preset, std::string("cold"));
    }
};

QTEST_GUILESS_MAIN(TstLimitEnv)
#include "tst_limit_env.moc"
