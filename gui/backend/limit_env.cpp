/*
 * Passes the presets' questions about units, carrier and last preset to the back end, converting
 * its answers to the expected types. Applying a preset goes the other way, as one combined test
 * configuration.
 */
#include "limit_env.h"

MODULE_COMMON::H2OUnits BackEndLimitEnv::h2o_limit_unit() const
{
    return MODULE_COMMON::H2OUnits(be->get_h2o_limit_unit());
}

MODULE_COMMON::sf6_carrier_t BackEndLimitEnv::sf6_carrier() const
{
    return MODULE_COMMON::sf6_carrier_t(be->get_sf6_carrier());
}

int BackEndLimitEnv::temp_unit() const
{
    return int(be->get_temp_unit());
}

std::string BackEndLimitEnv::last_loaded_preset() const
{
    return be->settings().last_loaded_preset;
}

void BackEndLimitEnv::save_last_loaded_preset(const std::string &name)
{
    be->save_last_loaded_preset(name);
}

void BackEndLimitEnv::apply(const limit_preset_t &p)
{
    // Limits the preset lacks are filled from this copy of the current configuration. A preset
    // listing only SF6 as 10 to 20 sends those two numbers, and SO2, H2O and O2 keep their present
    // bounds.
    const ::ZUL_STATE_CFG now = be->get_state_cfg();
    auto bounds = [&](const char *name, MODULE_COMMON::module_t t, double &min, double &max) {
        const auto it = p.limits.find(name);
        const MODULE_TEST_CFG &c = it != p.limits.end() ? it->second : now.module_cfg[t];
        min = c.avg_min;
        max = c.avg_max;
    };
    BackEnd::test_preset_t t{};
    bounds("SO2", MODULE_COMMON::SO2, t.so2_min, t.so2_max);
    bounds("SF6", MODULE_COMMON::SF6, t.sf6_min, t.sf6_max);
    bounds("H2O", MODULE_COMMON::H2O, t.h2o_min, t.h2o_max);
    bounds("O2", MODULE_COMMON::O2, t.o2_min, t.o2_max);
    t.h2o_units = p.h2o_units;
    t.sf6_carrier = p.sf6_carrier;
    be->set_test_cfg(t);
}
