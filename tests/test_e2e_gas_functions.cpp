// End to end: hose evacuation, bag evacuation and pump-back through the touch screen's
// link, on the simulated instrument's gas path.
#include <gtest/gtest.h>

#include <string>

#include "instrument.h"
#include "zul_sim.h"
#include "zul_test_env.h"

using zul_e2e::instrument;

namespace {

constexpr uint32_t kBays012 = 0x7;  // the H2O, SF6 and SO2 modules of the shipped scenarios

class E2EGas : public zul_test::env_fixture {
 protected:
  void bring_up(const nlohmann::json& scenario) {
    inst = std::make_unique<instrument>(env, scenario.dump(2));
    ASSERT_TRUE(inst->start({0, 1, 2})) << diagnostics();
  }
  std::string diagnostics() {
    std::string out;
    for (const char* p : {"zul_sim", "zul_adc", "zul_mod", "zul_ctrl"}) {
      const std::string log = inst->log_of(p);
      out += std::string("\n--- ") + p + (inst->alive(p) ? "" : " (ended)") + "\n" +
             log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
    }
    return out;
  }
  // Sends a function's command as the touch screen does and waits until the machine has
  // run it and is back in IDLE; the last record then holds its results.
  bool run_function(UI_CMD_T cmd, ZUL_STATE_T state, int timeout_ms = 90000) {
    UI_CMD c{};
    c.id = cmd;
    if (!inst->send(c)) return false;
    if (!inst->wait_status([&](const UI_DATA& d) { return d.cur_state == static_cast<int32_t>(state); }, 15000))
      return false;
    return inst->wait_status([](const UI_DATA& d) { return d.cur_state == IDLE; }, timeout_ms);
  }
  // The operator moves the hose on the running simulator.
  void move_hose(const char* mode) {
    std::string err;
    ASSERT_EQ(zul_sim::send_gas_command(std::string("hose ") + mode + "\n", 3000, &err), 0) << err;
  }
  std::unique_ptr<instrument> inst;
};

}  // namespace

// The operator's sequence on a healthy compartment: the hose on the shut fitting is
// evacuated, the vessel valve opened, the bag evacuated, a sample taken and pumped back.
TEST_F(E2EGas, HealthyCompartmentFromHoseToPumpBack) {
  bring_up(zul_e2e::shipped_scenario("healthy"));
  move_hose("capped");
  ASSERT_TRUE(run_function(CMD_EVAC_HOSE, EVAC_HOSE)) << diagnostics();
  UI_DATA d = inst->last();
  EXPECT_EQ(d.prev_state, EVAC_HOSE);
  EXPECT_EQ(d.state_err, 0) << diagnostics();
  EXPECT_TRUE(d.state_results.press.success);
  EXPECT_LE(d.state_results.press.press_reading, -2.5);
  EXPECT_DOUBLE_EQ(d.state_results.press.press_thresh, -2.5);
  EXPECT_GT(d.state_results.press.runtime, 8000.0);  // the whole settling time
  move_hose("vessel");

  ASSERT_TRUE(run_function(CMD_EVAC_BAG, EVAC_BAG)) << diagnostics();
  d = inst->last();
  EXPECT_EQ(d.prev_state, EVAC_BAG);
  EXPECT_EQ(d.state_err, 0) << diagnostics();
  EXPECT_TRUE(d.state_results.press.success);
  EXPECT_LE(d.state_results.press.press_reading, -2.5);
  EXPECT_FALSE(d.bag_fill_unknown);
  EXPECT_DOUBLE_EQ(d.bag_fill, 0.0);

  ASSERT_TRUE(inst->sample_run(kBays012)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, 0) << diagnostics();
  EXPECT_EQ(inst->test_logs().size(), 1u);
  EXPECT_GT(inst->last().bag_fill, 0.0);  // the sample went into the bag

  ASSERT_TRUE(run_function(CMD_PUMP_BACK, PUMP_BACK)) << diagnostics();
  d = inst->last();
  EXPECT_EQ(d.prev_state, PUMP_BACK);
  EXPECT_EQ(d.state_err, 0) << diagnostics();
  EXPECT_TRUE(d.state_results.press.success);
  EXPECT_LE(d.state_results.press.press_reading, -2.5);
  EXPECT_FALSE(d.bag_fill_unknown);
  EXPECT_DOUBLE_EQ(d.bag_fill, 0.0);
}

// A hose that leaks once sealed fails hose evacuation with 65, and the bag fill is untouched.
TEST_F(E2EGas, LeakingHoseFailsHoseEvacuation) {
  bring_up(zul_e2e::shipped_scenario("hose_leak"));
  ASSERT_TRUE(run_function(CMD_EVAC_HOSE, EVAC_HOSE)) << diagnostics();
  const UI_DATA& d = inst->last();
  EXPECT_EQ(d.prev_state, EVAC_HOSE);
  EXPECT_EQ(d.state_err, ERR_HOSE_LEAK) << diagnostics();
  EXPECT_FALSE(d.state_results.press.success);
  EXPECT_EQ(d.state_results.press.err, uint32_t(ERR_HOSE_LEAK));
  // The rise is shown against the allowance above the sealed pressure.
  EXPECT_GT(d.state_results.press.press_reading, d.state_results.press.press_thresh);
}
