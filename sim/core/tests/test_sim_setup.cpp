// The simulator's set-up of ZUL_ROOT, the demo configuration and the scenario files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "adc_common.h"
#include "gas_path.h"
#include "module_common.h"
#include "sim_module_bank.h"
#include "sim_setup.h"
#include "zul_ctrl_cfg.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace zul_sim;

namespace {

bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string scenario(const char* name) { return std::string(ZUL_SCENARIO_DIR) + "/" + name; }

}  // namespace

// The demo configuration is one the controller reads, and a whole sample test of the
// shipped modules fits in well under a minute with it.
TEST(DemoConfig, ControllerReadsItAndASampleTestIsShort) {
  ZUL_CTRL_CFG c;
  from_json(demo_ctrl_cfg(), c);
  const ZUL_STATE_CFG& s = c.state_cfg;
  using namespace MODULE_COMMON;
  const uint32_t so2 = s.module_cfg[SO2].maxst_ms + s.module_cfg[SO2].max_gathertm_ms;
  const uint32_t h2o = s.module_cfg[H2O].maxst_ms + s.module_cfg[H2O].max_gathertm_ms;
  const uint32_t worst_ms = s.sol_close_time_ms * 3 + so2 + h2o;
  EXPECT_LT(worst_ms, 60000u);
  // A new day must not add minutes of heating before the test.
  EXPECT_EQ(s.heat_first_test_day, 0u);
  EXPECT_EQ(s.heat_dt_tm, 0u);
  // The pass limits stay the instrument's own.
  EXPECT_EQ(s.module_cfg[H2O].avg_max, DEFAULT_STATE_CFG.module_cfg[H2O].avg_max);
  EXPECT_EQ(s.module_cfg[SF6].avg_min, DEFAULT_STATE_CFG.module_cfg[SF6].avg_min);
  EXPECT_EQ(c.ID, "DORN");  // the bag sensor is used, not bypassed
}

TEST(DemoConfig, AdcHasVesselAndBagSensors) {
  ADC_COMMON::ZUL_ADC_CFG c;
  from_json(demo_adc_cfg(), c);
  EXPECT_EQ(c.nbits, ADC_COMMON::MCP_RES_16_BIT);
  EXPECT_TRUE(c.chan_cfg[1].is_guage);
  EXPECT_EQ(c.chan_cfg[1].press_limit, 0.0);
  EXPECT_TRUE(c.chan_cfg[3].is_guage);
  EXPECT_EQ(c.chan_cfg[3].press_limit, 1.8);
  // The pump's best vacuum stays above the converter's low-signal floor on both sensors.
  const double floor_v = 0.03 * 4.096;
  for (unsigned ch : {1u, 3u}) {
    const ADC_COMMON::poly_t& p = c.chan_cfg[ch].adc_to_pres;
    const double volts_at_ultimate = (-12.0 - p.a0) / p.a1;
    EXPECT_GT(volts_at_ultimate, floor_v) << "channel " << ch;
  }
}

TEST(PrepareRoot, RefusesWithoutRoot) {
  zul_test::test_env env;
  unsetenv("ZUL_ROOT");
  std::string err;
  EXPECT_NE(prepare_root(setup_options{}, &err), 0);
  EXPECT_NE(err.find("ZUL_ROOT"), std::string::npos);
  setenv("ZUL_ROOT", env.root().c_str(), 1);
}

TEST(PrepareRoot, MakesTheTreeAndKeepsExistingConfigUnlessReplaced) {
  zul_test::test_env env;
  env.write_file(zul::CTRL_CFG_FILE, "{\"SYS\": {\"ID\": \"MINE\"}}\n");
  std::string err;
  ASSERT_EQ(prepare_root(setup_options{}, &err), 0) << err;
  for (const char* d : {zul::CFG_DIR, zul::SAVED_LOGS_DIR, "/dev", SIM_RUN_DIR})
    EXPECT_TRUE(is_dir(env.root() + d)) << d;
  EXPECT_NE(env.read_file(zul::CTRL_CFG_FILE).find("MINE"), std::string::npos);
  EXPECT_FALSE(env.read_file(zul::ADC_CFG_FILE).empty());

  setup_options replace;
  replace.replace_cfg = true;
  ASSERT_EQ(prepare_root(replace, &err), 0) << err;
  const nlohmann::json written = nlohmann::json::parse(env.read_file(zul::CTRL_CFG_FILE));
  EXPECT_EQ(written, demo_ctrl_cfg());
}

TEST(LoadScenario, PutsTodayIntoCaldatesMarkedToday) {
  zul_test::test_env env;
  env.write_file("/s.json", R"({"modules": [{"slot": 0, "caldate": "today"}, {"slot": 1, "caldate": "240101"},
                                           {"slot": 2, "caldate": 5}, {"slot": 3}]})");
  nlohmann::json j;
  std::string err;
  // 2026-12-31 23:30 UTC.
  ASSERT_EQ(load_scenario(env.path("/s.json"), 1798759800, &j, &err), 0) << err;
  EXPECT_EQ(j["modules"][0]["caldate"], "261231");
  EXPECT_EQ(j["modules"][1]["caldate"], "240101");
  EXPECT_EQ(j["modules"][2]["caldate"], 5);
  EXPECT_FALSE(j["modules"][3].contains("caldate"));
}

TEST(LoadScenario, ErrorsNameTheFile) {
  zul_test::test_env env;
  env.write_file("/bad.json", "[1, 2]");
  nlohmann::json j;
  std::string err;
  EXPECT_EQ(load_scenario(env.path("/missing.json"), 0, &j, &err), 16);
  EXPECT_NE(err.find("missing.json"), std::string::npos);
  EXPECT_EQ(load_scenario(env.path("/bad.json"), 0, &j, &err), 1);
  EXPECT_NE(err.find("bad.json"), std::string::npos);
}

// Both shipped scenarios load for the modules and the gas path: the three gas modules in
// bays 0-2 and the vessel-pressure module in slot 9; the wet one is wetter and less pure.
TEST(ShippedScenarios, LoadForModulesAndGasPath) {
  gas_scenario gas[2];
  const char* names[2] = {"healthy.json", "wet.json"};
  for (int i = 0; i < 2; ++i) {
    nlohmann::json j;
    std::string err;
    ASSERT_EQ(load_scenario(scenario(names[i]), 0, &j, &err), 0) << err;
    sim_scenario mods;
    ASSERT_EQ(parse_sim_scenario(j.dump(), &mods, &err), 0) << names[i] << ": " << err;
    ASSERT_EQ(parse_gas_scenario(j.dump(), &gas[i], &err), 0) << names[i] << ": " << err;
    ASSERT_TRUE(mods.slots[0] && mods.slots[1] && mods.slots[2] && mods.slots[9]) << names[i];
    EXPECT_EQ(mods.slots[0]->type, "H2O");
    EXPECT_EQ(mods.slots[1]->type, "SF6");
    EXPECT_EQ(mods.slots[2]->type, "SO2");
    EXPECT_EQ(mods.slots[9]->type, "PSI");
    EXPECT_EQ(gas[i].hose, hose_mode::vessel);
    EXPECT_GT(gas[i].vessel_psig, DEFAULT_STATE_CFG.rs_min_vessel_psig);
  }
  EXPECT_GT(gas[1].modules[0].sample_reading, gas[0].modules[0].sample_reading);
  EXPECT_LT(gas[1].modules[1].sample_reading, DEFAULT_STATE_CFG.module_cfg[MODULE_COMMON::SF6].avg_min);
  EXPECT_GT(gas[0].modules[1].sample_reading, DEFAULT_STATE_CFG.module_cfg[MODULE_COMMON::SF6].avg_min);
  // SO2 passes in both, so the wet scenario reaches its moisture test.
  for (const gas_scenario& g : gas)
    EXPECT_LT(g.modules[2].sample_reading, DEFAULT_STATE_CFG.module_cfg[MODULE_COMMON::SO2].avg_max);
}

// The scenarios for the check functions load, and differ from the healthy one only in
// what they are for: a sealed H2O cell that leaks, a hose open to the air.
TEST(ShippedScenarios, CheckScenariosLoad) {
  struct row {
    const char* name;
    double cell_leak_psi_s;
    hose_mode hose;
  } rows[] = {{"leaky.json", 1.0, hose_mode::vessel}, {"hose-off.json", 0.0, hose_mode::open_air}};
  for (const row& r : rows) {
    nlohmann::json j;
    std::string err;
    ASSERT_EQ(load_scenario(scenario(r.name), 0, &j, &err), 0) << err;
    sim_scenario mods;
    gas_scenario gas;
    ASSERT_EQ(parse_sim_scenario(j.dump(), &mods, &err), 0) << r.name << ": " << err;
    ASSERT_EQ(parse_gas_scenario(j.dump(), &gas, &err), 0) << r.name << ": " << err;
    EXPECT_EQ(gas.modules[0].cell_leak_psi_s, r.cell_leak_psi_s) << r.name;
    EXPECT_EQ(gas.hose, r.hose) << r.name;
    ASSERT_TRUE(mods.slots[9]) << r.name;  // the vessel test reads slot 9
  }
}
