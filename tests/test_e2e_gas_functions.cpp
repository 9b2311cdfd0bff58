// End to end: hose evacuation, bag evacuation and pump-back through the touch screen's
// link, on the simulated instrument's gas path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "e2e_fixture.h"
#include "instrument.h"
#include "zul_sim.h"
#include "zul_test_env.h"

using zul_e2e::instrument;

namespace {

constexpr uint32_t kBays012 = 0x7;  // the H2O, SF6 and SO2 modules of the shipped scenarios

class E2EGas : public zul_e2e::fixture {
 protected:
  // The operator moves the hose on the running simulator.
  void move_hose(const char* mode) {
    std::string err;
    ASSERT_EQ(zul_sim::send_gas_command(std::string("hose ") + mode + "\n", 3000, &err), 0) << err;
  }
  // The last record after bag evacuation or pump-back on a healthy compartment: success
  // below the threshold, and an empty bag that is known to be empty.
  void expect_bag_emptied_by(ZUL_STATE_T state) {
    const UI_DATA& d = inst->last();
    EXPECT_EQ(d.prev_state, state);
    EXPECT_EQ(d.state_err, 0) << diagnostics();
    EXPECT_TRUE(d.state_results.press.success);
    EXPECT_LE(d.state_results.press.press_reading, -2.5);
    EXPECT_FALSE(d.bag_fill_unknown);
    EXPECT_DOUBLE_EQ(d.bag_fill, 0.0);
  }
};

}  // namespace

// The operator's sequence on a healthy compartment: the hose on the shut fitting is
// evacuated, the vessel valve opened, the bag evacuated, a sample taken and pumped back.
TEST_F(E2EGas, HealthyCompartmentFromHoseToPumpBack) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("healthy")));
  ASSERT_NO_FATAL_FAILURE(move_hose("capped"));
  ASSERT_TRUE(run_function(CMD_EVAC_HOSE, EVAC_HOSE)) << diagnostics();
  UI_DATA d = inst->last();
  EXPECT_EQ(d.prev_state, EVAC_HOSE);
  EXPECT_EQ(d.state_err, 0) << diagnostics();
  EXPECT_TRUE(d.state_results.press.success);
  EXPECT_LE(d.state_results.press.press_reading, -2.5);
  EXPECT_DOUBLE_EQ(d.state_results.press.press_thresh, -2.5);
  EXPECT_GT(d.state_results.press.runtime, 8000.0);  // the whole settling time
  ASSERT_NO_FATAL_FAILURE(move_hose("vessel"));

  ASSERT_TRUE(run_function(CMD_EVAC_BAG, EVAC_BAG)) << diagnostics();
  ASSERT_NO_FATAL_FAILURE(expect_bag_emptied_by(EVAC_BAG));

  ASSERT_TRUE(inst->sample_run(kBays012)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, 0) << diagnostics();
  EXPECT_EQ(inst->test_logs().size(), 1u);
  EXPECT_GT(inst->last().bag_fill, 0.0);  // the sample went into the bag

  ASSERT_TRUE(run_function(CMD_PUMP_BACK, PUMP_BACK)) << diagnostics();
  ASSERT_NO_FATAL_FAILURE(expect_bag_emptied_by(PUMP_BACK));
}

// A hose that leaks once sealed fails hose evacuation with 65, and the bag fill is untouched.
TEST_F(E2EGas, LeakingHoseFailsHoseEvacuation) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("hose_leak")));
  ASSERT_TRUE(run_function(CMD_EVAC_HOSE, EVAC_HOSE)) << diagnostics();
  const UI_DATA& d = inst->last();
  EXPECT_EQ(d.prev_state, EVAC_HOSE);
  EXPECT_EQ(d.state_err, ERR_HOSE_LEAK) << diagnostics();
  EXPECT_FALSE(d.state_results.press.success);
  EXPECT_EQ(d.state_results.press.err, uint32_t(ERR_HOSE_LEAK));
  // The rise is shown against the allowance above the sealed pressure.
  EXPECT_GT(d.state_results.press.press_reading, d.state_results.press.press_thresh);
}

// zul_adc killed while the bag is pumped back, with the vessel module of slot 9 giving
// the vessel pressure: the pump stops with 69, not at the time-out.
TEST_F(E2EGas, PumpBackStopsWith69WhenZulAdcEnds) {
  nlohmann::json sc = zul_e2e::shipped_scenario("healthy");
  sc["bag"]["start_l"] = 8.0;  // a full bag: pumping it back takes a while
  ASSERT_NO_FATAL_FAILURE(bring_up(sc));
  UI_CMD c;
  std::memset(&c, 0, sizeof c);
  c.id = CMD_PUMP_BACK;
  ASSERT_TRUE(inst->send(c));
  ASSERT_TRUE(inst->wait_status(
      [](const UI_DATA& d) { return d.cur_state == PUMP_BACK && std::string(d.substate_name) == "PB_PUMPBACK"; },
      30000))
      << diagnostics();
  ASSERT_TRUE(inst->kill_program("zul_adc"));
  ASSERT_TRUE(inst->wait_status([](const UI_DATA& d) { return d.cur_state == IDLE; }, 60000)) << diagnostics();
  EXPECT_EQ(inst->last().prev_state, PUMP_BACK);
  EXPECT_EQ(inst->last().state_err, ERR_ADC_SERVICE) << diagnostics();
}
