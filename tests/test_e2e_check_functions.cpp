// End to end: the leak check, drying and SF6 zero calibration started by their touch
// commands, run by the real zul_ctrl, zul_mod and zul_adc on the simulated instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "e2e_fixture.h"
#include "instrument.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using zul_e2e::instrument;

namespace {

class E2EChecks : public zul_e2e::fixture {
 protected:
  // The SF6 module's reading in the status records, once the next one arrives.
  double sf6_reading() {
    inst->wait_status([](const UI_DATA&) { return true; }, 2000);
    return inst->last().modules[1].reading;
  }
};

}  // namespace

TEST_F(E2EChecks, LeakCheckPassesOnAHealthyInstrument) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("healthy")));
  ASSERT_TRUE(run_function(CMD_LEAK_CHECK, 6)) << diagnostics();
  const UI_DATA& d = inst->last();
  EXPECT_EQ(d.prev_state, 6);
  EXPECT_EQ(d.state_err, 0) << diagnostics();
  const module_results_t& r = d.state_results.module;
  EXPECT_TRUE(r.success) << diagnostics();
  EXPECT_EQ(r.type[0], MODULE_COMMON::H2O);  // the H2O module is the vacuum-tolerant one
  EXPECT_TRUE(r.module_result[0]);
  EXPECT_LT(r.module_initial_reading[0], 8.0);
  EXPECT_NEAR(r.module_final_reading[0], r.module_initial_reading[0], 2.0);
  EXPECT_EQ(r.type[1], 0);  // SF6 takes no part
}

TEST_F(E2EChecks, LeakCheckFailsOnALeakingCell) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("leaky")));  // the H2O cell gains 1 psi/s once sealed
  ASSERT_TRUE(run_function(CMD_LEAK_CHECK, 6)) << diagnostics();
  const UI_DATA& d = inst->last();
  EXPECT_EQ(d.state_err, 48) << diagnostics();
  const module_results_t& r = d.state_results.module;
  EXPECT_FALSE(r.success);
  EXPECT_FALSE(r.module_result[0]);
  EXPECT_GT(r.module_final_reading[0] - r.module_initial_reading[0], 2.0);
}

TEST_F(E2EChecks, DryingSucceedsOnADryInstrument) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("healthy")));
  ASSERT_TRUE(run_function(CMD_DRY_SYSTEM, 7)) << diagnostics();
  const UI_DATA& d = inst->last();
  EXPECT_EQ(d.prev_state, 7);
  EXPECT_EQ(d.state_err, 0) << diagnostics();
  const module_results_t& r = d.state_results.module;
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.type[0], MODULE_COMMON::H2O);
  EXPECT_TRUE(r.module_result[0]);
  EXPECT_TRUE(r.module_result[1]);
  EXPECT_LE(r.module_final_reading[0], -10.0);
  EXPECT_GE(r.runtime, r.min_runtime);
}

TEST_F(E2EChecks, ZeroRunWritesOneHistoryElementAndMovesTheReadingToTheReference) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("healthy")));
  // Gas through the SF6 module first, so its reading shows the vessel's purity.
  ASSERT_TRUE(inst->sample_run(0x2)) << diagnostics();
  const double before = sf6_reading();
  ASSERT_TRUE(run_function(CMD_ZERO_SF6, 8, 0, 120000)) << diagnostics();
  const UI_DATA& d = inst->last();
  EXPECT_EQ(d.prev_state, 8);
  EXPECT_EQ(d.state_err, 0) << diagnostics();
  EXPECT_TRUE(d.state_results.zero.success);
  EXPECT_GT(d.state_results.zero.cal_time, 0);
  const nlohmann::json h =
      nlohmann::json::parse(zul_test::read_text(env.root() + zul::ZERO_SF6_HISTORY_FILE), nullptr, false);
  ASSERT_TRUE(h.is_array()) << diagnostics();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0][0].get<int64_t>(), d.state_results.zero.cal_time);
  const nlohmann::json& e = h[0][1].at(0);
  EXPECT_EQ(e.at("sn"), "SF6-20417");
  EXPECT_GT(e.at("new_zero").get<double>(), 0.0);
  // The verified value lies nearer the 99.99 reference than the one the zero started from.
  EXPECT_LT(std::abs(99.99 - e.at("final_pcomp").get<double>()),
            std::abs(99.99 - e.at("initial_pcomp").get<double>()));
  EXPECT_NEAR(e.at("final_pcomp").get<double>(), 99.99, 0.1);
  EXPECT_GE(sf6_reading(), before);
}

// The SF6 zero on air (the hose open): the adjustment to 99.99 % is refused (1, no
// history element), while the zero point at 0.0 % is what air is for and succeeds.
TEST_F(E2EChecks, ZeroOnAirRefusesTheAdjustmentAndTakesTheZeroPoint) {
  const std::string history = env.root() + zul::ZERO_SF6_HISTORY_FILE;
  for (const uint32_t zero_point : {0u, 1u}) {
    SCOPED_TRACE(zero_point ? "zero point" : "adjustment");
    ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("hose-off")));
    ASSERT_TRUE(run_function(CMD_ZERO_SF6, 8, zero_point, 120000)) << diagnostics();
    const UI_DATA& d = inst->last();
    EXPECT_EQ(d.prev_state, 8);
    const nlohmann::json h = nlohmann::json::parse(zul_test::read_text(history), nullptr, false);
    if (zero_point == 0) {
      EXPECT_EQ(d.state_err, ERR_GENERIC) << diagnostics();
      EXPECT_FALSE(d.state_results.zero.success);
      EXPECT_FALSE(h.is_array() && !h.empty()) << h.dump();
    } else {
      EXPECT_EQ(d.state_err, 0) << diagnostics();
      EXPECT_TRUE(d.state_results.zero.success);
      ASSERT_TRUE(h.is_array()) << diagnostics();
      EXPECT_EQ(h.size(), 1u);
    }
    inst->stop();
  }
}

// zul_mod killed while the sealed cells are watched (the leaking one included): the
// frozen pressures show no rise, but the check ends with the module service's code.
TEST_F(E2EChecks, LeakCheckWithZulModKilledWhileMonitoringFails) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("leaky")));
  UI_CMD c;
  std::memset(&c, 0, sizeof c);
  c.id = CMD_LEAK_CHECK;
  ASSERT_TRUE(inst->send(c));
  ASSERT_TRUE(inst->wait_status(
      [](const UI_DATA& d) { return d.cur_state == 6 && std::string(d.substate_name) == "LC_MONITOR"; }, 60000))
      << diagnostics();
  ASSERT_TRUE(inst->kill_program("zul_mod"));
  ASSERT_TRUE(inst->wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, 60000)) << diagnostics();
  const UI_DATA& d = inst->last();
  EXPECT_EQ(d.prev_state, 6);
  EXPECT_EQ(d.state_err, ERR_MODULE_SERVICE) << diagnostics();
  EXPECT_FALSE(d.state_results.module.success);
}
