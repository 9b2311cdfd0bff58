// The test-limit presets over the real back end: what a load leaves in the
// controller's configuration and the UI settings.
#include <QSignalSpy>
#include <QTest>

#include "gui_test_env.h"
#include "limit_env.h"
#include "tav_cfg.h"
#include "water_vapour.h"

using namespace MODULE_COMMON;

namespace {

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
        before.state_cfg.module_cfg[SO2].minst_ms = 1234;
        before.state_cfg.module_cfg[O2].avg_max = 23.5;
        before.state_cfg.eh_timeout_ms = 31000;
        QCOMPARE(TAV_CFG::write_cfg(rig.env.path("/data/cfg/ctrl_cfg.json").toStdString(), before, true), 0);
        rig.make();
        BackEndLimitEnv env(rig.be.get());
        TestLimitModel m(&env);
        m.load_limit_preset(QString::fromUtf8(TestLimitModel::IEC_60480));

        ZUL_CTRL_CFG expect = before;
        expect.state_cfg.module_cfg[SO2].avg_max = 12.0;
        expect.state_cfg.module_cfg[SO2].avg_min = ZUL_STATE_CFG().module_cfg[SO2].avg_min;
        expect.state_cfg.module_cfg[SF6].avg_min = 97.0;
        expect.state_cfg.module_cfg[H2O].avg_max = ppmv_to_dew_point(200.0, TestLimitModel::one_bar_pa);
        // O2 takes the built-in bounds of the preset, not 0.
        expect.state_cfg.module_cfg[O2] = before.state_cfg.module_cfg[O2];
        expect.state_cfg.module_cfg[O2].avg_max = ZUL_STATE_CFG().module_cfg[O2].avg_max;
        const nlohmann::json want = expect, got = read_ctrl(rig.env);
        QVERIFY2(want == got, got.dump().c_str());
        QCOMPARE(int(rig.be->get_h2o_limit_unit()), int(PPMV));
        QCOMPARE(rig.be->settings().last_loaded_preset, std::string(TestLimitModel::IEC_60480));
        QVERIFY(!rig.link.sent.empty());
        QCOMPARE(rig.link.sent.back().id, int(CMD_STATE_CFG_CHANGED));

        // The next start shows the same preset as loaded.
        rig.make();
        BackEndLimitEnv env2(rig.be.get());
        TestLimitModel again(&env2);
        QCOMPARE(again.loaded_preset_model(), QString::fromUtf8(TestLimitModel::IEC_60480));
    }

    void saving_converts_the_shown_dew_point()
    {
        Rig rig;
        rig.be->set_h2o_limit_unit(MODULE_COMMON_QML::H2OUnits(DPATM));
        rig.be->set_temp_unit(ZUL_ENUMS::Farenheit);
        BackEndLimitEnv env(rig.be.get());
        TestLimitModel m(&env);
        m.save_limit_preset("cold", "5", "97", "-4", "21");
        QCOMPARE(m.presets().at("cold").limits.at("H2O").avg_max, -20.0);
        QCOMPARE(rig.be->settings().last_loaded_preset, std::string("cold"));
    }
};

QTEST_GUILESS_MAIN(TstLimitEnv)
#include "tst_limit_env.moc"
