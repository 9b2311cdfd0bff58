// The vessel test through the state controller (requested by its state number, as the
// service console does), pass by pass on the fake clock: the verdict table, the bag
// check at entry, the flow time and valves, and the status kept after a failure.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "check_rig.h"
#include "vessel_test.h"

using namespace MODULE_COMMON;

namespace {

class VesselTest : public check_rig::bench {
 protected:
  class VESSEL_TEST* vt() { return VESSEL_TEST::getInstance(); }
  // Runs the test with the slot-9 reading start at entry and end from the flow on.
  void run_with(double start, double end) {
    put(9, PSI, "P-9", start, start);
    watch = [this, end](const std::string& name) {
      if (name == VESSEL_TEST::VT_FLOWING) mods[9]->set_reading(end);
    };
    run(VESSEL_TEST);
  }
};

}  // namespace

TEST_F(VesselTest, VerdictTable) {
  struct row {
    double start, end, drop_limit, start_limit;
    uint32_t status;
  } rows[] = {
      {30.0, 25.5, 4.0, 15.0, VESSEL_TEST::VESSEL_NOT_CONNECTED},  // drop 4.5
      {30.0, 26.0, 4.0, 15.0, VESSEL_TEST::VESSEL_NOT_CONNECTED},  // drop exactly at the limit
      {30.0, 27.0, 4.0, 15.0, VESSEL_TEST::VESSEL_CONNECTED},      // drop 3.0
      {16.0, 15.0, 4.0, 15.0, VESSEL_TEST::VESSEL_NOT_CONNECTED},  // ends exactly at the start limit
      {16.0, 15.1, 4.0, 15.0, VESSEL_TEST::VESSEL_CONNECTED},
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const row& w : rows) {
    SCOPED_TRACE(w.end);
    ctrl()->cfg.state_cfg.vessel_not_connected_drop_thresh = w.drop_limit;
    ctrl()->cfg.state_cfg.vessel_not_connected_start_thresh = w.start_limit;
    sc()->vessel_status = 2;
    run_with(w.start, w.end);
    EXPECT_EQ(sc()->vessel_status, w.status);
    EXPECT_DOUBLE_EQ(sc()->vessel_test_psi, w.end);
    EXPECT_DOUBLE_EQ(vt()->start_reading, w.start);
    EXPECT_EQ(sc()->get_state_err(), ERR_NONE);
    // The verdict lives in the controller; the function results stay empty.
    const state_results_t r = results();
    for (uint8_t b : r.bytes) ASSERT_EQ(b, 0);
  }
}

TEST_F(VesselTest, BagNotEmptyOrUnwatchedRefusesTheTest) {
  struct row {
    double bag_psi;
    bool valid;
    const char* id;
    TAV_ERR_T code;
  } rows[] = {
      {1.6, true, "DORN", ERR_BAG_NOT_EMPTY},     // at the threshold counts as not empty
      {1.59, true, "DORN", ERR_NONE},
      {0.0, false, "DORN", ERR_BAG_NOT_EMPTY},    // no bag sensor: nobody watches the bag
      {0.0, false, "FAKEBAG", ERR_NONE},
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const row& w : rows) {
    SCOPED_TRACE(w.bag_psi);
    ctrl()->cfg.ID = w.id;
    set_bag(w.bag_psi, w.valid);
    sc()->vessel_status = 0;
    bool flowed = false;
    put(9, PSI, "P-9", 30.0, 30.0);
    watch = [&](const std::string& name) { flowed = flowed || name == VESSEL_TEST::VT_FLOWING; };
    env.take_errors();
    run(VESSEL_TEST);
    EXPECT_EQ(flowed, w.code == ERR_NONE);
    EXPECT_EQ(sc()->get_state_err(), w.code);
    if (w.code != ERR_NONE) {
      EXPECT_TRUE(has(env.take_errors(), "vessel_test", -1, w.code));
      EXPECT_EQ(sc()->vessel_status, 0u);  // the earlier verdict stays
    }
  }
}

TEST_F(VesselTest, FlowsThroughTheBypassForTheFlowTime) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(9, PSI, "P-9", 30.0, 30.0);
  int64_t bypass_open_ms = -1, bypass_closed_ms = -1;
  bool bag_and_inlet_open = false;
  watch = [&](const std::string& name) {
    if (name == VESSEL_TEST::VT_FLOWING) {
      bag_and_inlet_open = level("BAG_SOL") == 1 && level("INLET_SOL") == 1;
      if (bypass_open_ms < 0 && level("BYPASS_SOL") == 1) bypass_open_ms = zul::mono_ms();
    }
    if (bypass_open_ms >= 0 && bypass_closed_ms < 0 && level("BYPASS_SOL") == 0) bypass_closed_ms = zul::mono_ms();
    EXPECT_EQ(level("PP"), 0);  // the vessel's own pressure drives the flow
  };
  const auto names = run(VESSEL_TEST);
  const std::vector<std::string> expected = {"VT_INIT", "VT_OPEN_SOLS", "VT_FLOWING", "VT_CLOSING", "VT_COMPLETE"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(bag_and_inlet_open);
  EXPECT_EQ(bypass_closed_ms - bypass_open_ms, 500);
  EXPECT_EQ(sc()->vessel_status, VESSEL_TEST::VESSEL_CONNECTED);
}

TEST_F(VesselTest, BypassCloseFailureEndsTheTestAndKeepsTheStatus) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(9, PSI, "P-9", 30.0, 30.0);
  sc()->vessel_status = 2;
  watch = [&](const std::string& name) {
    if (name == VESSEL_TEST::VT_FLOWING && level("BYPASS_SOL") == 1) fault("BYPASS_SOL", zul::gpio_sim::FAULT_SET);
  };
  const auto names = run(VESSEL_TEST);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "VT_FLOWING");
  EXPECT_NE(sc()->get_state_err(), ERR_NONE);
  EXPECT_EQ(sc()->vessel_status, 2u);
}

TEST_F(VesselTest, NoVesselModuleReadsAsNotConnected) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  uint32_t budget = 1;
  watch = [&](const std::string&) { budget = sc()->get_max_runtime(); };
  run(VESSEL_TEST);
  EXPECT_EQ(budget, 0u);  // no time budget of its own
  EXPECT_EQ(sc()->vessel_status, VESSEL_TEST::VESSEL_NOT_CONNECTED);
}

// A slot-9 reading that is no number never shows a connected vessel.
TEST_F(VesselTest, NonFiniteReadingIsNotConnected) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> rows[] = {{30.0, nan}, {nan, 30.0}, {30.0, inf}, {-inf, 30.0}};
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const auto& w : rows) {
    SCOPED_TRACE(std::to_string(w.first) + " -> " + std::to_string(w.second));
    sc()->vessel_status = 2;
    run_with(w.first, w.second);
    EXPECT_EQ(sc()->vessel_status, VESSEL_TEST::VESSEL_NOT_CONNECTED);
  }
}
