// Drying through the state controller, pass by pass on the fake clock (100 ms a pass):
// its minimum and maximum times, the dryness verdict per module type, the heaters on
// every way out, the valves, and 47 when a module is still wet at the end.
#include <set>

#include "check_rig.h"
#include "dry_system.h"

using namespace MODULE_COMMON;

namespace {

// Shared fixture for the drying tests: each test places modules in slots, may hang a callback on
// watch to observe or disturb the run, then runs the state and reads the results.
class DrySystem : public check_rig::bench {
 protected:
  // The class keyword is needed because DRY_SYSTEM is also the state's enumerator, which hides the
  // class name in plain use; before :: only the type is found.
  class DRY_SYSTEM* ds() { return DRY_SYSTEM::getInstance(); }
  // Reads the H2O part of the spec, so ask only for slots that hold an H2O module.
  uint32_t heatpin(unsigned slot) { return mods[slot]->local_cfg().spec.h2o.heatpin; }

  // Elapsed monitor time (ms) at the pass that left DS_MONITOR; -1 if it was not left.
  int64_t monitor_end_ms = -1;
  // Call before run(), and don't combine with another watch, since it takes that slot. The clock
  // starts on the first pass where DS_MONITOR is marked running and stops on the first pass seen
  // in DS_CLOSE_MODULES. A run that leaves the monitor by any other route keeps -1. The lambda
  // holds its own mutable copy of entered, so the start time outlives this call.
  void time_monitor() {
    int64_t entered = -1;
    watch = [this, entered](const std::string& name) mutable {
      if (name == DRY_SYSTEM::DS_MONITOR && entered < 0 && ds()->substate_sw.running) entered = zul::mono_ms();
      if (name == DRY_SYSTEM::DS_CLOSE_MODULES && entered >= 0 && monitor_end_ms < 0)
        monitor_end_ms = zul::mono_ms() - entered;
    };
  }
};

}  // namespace

TEST_F(DrySystem, DryModulesEndTheMonitorAtTheMinimumNotBefore) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0);  // dry from the start (limit -10.0)
  put(1, SF6, "S-1", 0.5);    // limit 2.0
  time_monitor();
  const auto names = run(DRY_SYSTEM);
  const std::vector<std::string> expected = {"DS_INIT",          "DS_OPEN_SOL", "DS_PUMP",     "DS_MONITOR",
                                             "DS_CLOSE_MODULES", "DS_PUMP_OFF", "DS_CLOSE_ATM"};
  EXPECT_EQ(names, expected);
  // Both modules are dry from the first pass, so only the minimum time holds the monitor open.
  EXPECT_EQ(monitor_end_ms, 3000);
  const module_results_t r = results().module;
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.err, 0u);
  EXPECT_EQ(r.min_runtime, 3000.0);
  EXPECT_EQ(r.max_runtime, 6000.0);
  EXPECT_EQ(r.runtime, 3000.0);
}

TEST_F(DrySystem, ModuleDryingOutEndsTheMonitorAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -5.0);
  // The reading drops at 3900 ms, and the verdict falls on the pass at 4000 ms. That lies between
  // the 3000 ms minimum and the 6000 ms maximum, so only the dry reading can have ended the
  // monitor.
  watch = [&](const std::string& name) {
    // Dry once 4 s of monitoring have passed.
    if (name == DRY_SYSTEM::DS_MONITOR && ds()->substate_elapsed_ms() >= 3900) mods[0]->set_reading(-10.0);
  };
  run(DRY_SYSTEM);
  const module_results_t r = results().module;
  EXPECT_TRUE(r.success);
  EXPECT_TRUE(r.module_result[0]);  // at the limit counts as dry
  EXPECT_DOUBLE_EQ(r.module_initial_reading[0], -5.0);
  EXPECT_DOUBLE_EQ(r.module_final_reading[0], -10.0);
  EXPECT_DOUBLE_EQ(r.module_thresh[0], -10.0);
  EXPECT_EQ(r.runtime, 4000.0);
}

TEST_F(DrySystem, WetModuleAtTheMaximumFailsWith47AfterTheClosingSteps) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -9.5);   // above -10.0: wet
  put(1, SF6, "S-1", 2.0);    // at its limit: dry
  put(2, SO2, "X-2", 30.0);   // neither opened nor judged
  put(3, O2, "O-3", 20.9);    // not judged
  time_monitor();
  const auto names = run(DRY_SYSTEM);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "DS_CLOSE_ATM");  // closing ran in order
  EXPECT_GT(monitor_end_ms, 6000);           // the maximum is inclusive
  // A pass at 6000 ms still monitors; the next one, at 6100 ms, ends it.
  EXPECT_LE(monitor_end_ms, 6100);
  const module_results_t r = results().module;
  struct row {
    unsigned slot;
    int32_t type;
    bool dry;
    // Types that are not judged report dry with a threshold of 0.0, so 30.0 and 20.9 cannot fail
    // the run.
    double thresh;
  } rows[] = {{0, H2O, false, -10.0}, {1, SF6, true, 2.0}, {2, SO2, true, 0.0}, {3, O2, true, 0.0}};
  for (const row& w : rows) {
    SCOPED_TRACE(w.slot);
    EXPECT_EQ(r.type[w.slot], w.type);
    EXPECT_EQ(r.module_result[w.slot], w.dry);
    EXPECT_DOUBLE_EQ(r.module_thresh[w.slot], w.thresh);
  }
  EXPECT_DOUBLE_EQ(r.module_final_reading[0], -9.5);
  EXPECT_DOUBLE_EQ(r.module_final_reading[1], 2.0);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, ERR_DRY_FAILED);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(sc()->get_state_err(), ERR_DRY_FAILED);
  EXPECT_EQ(heatpin(0), 0u);
}

TEST_F(DrySystem, ValvesOfConnectedNonSo2ModulesOpen) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0);
  put(1, SO2, "X-1", 0.0);
  put(2, SF6, "S-2", 0.1);
  // Gathers lines over the whole run, so valves open at different moments all count. Slot n drives
  // SAn+1 and SBn+1: the SO2 module in slot 1 keeps SA2 and SB2 out of the set, and empty slot 3
  // does the same for SA4 and SB4.
  std::set<std::string> seen_open;
  watch = [&](const std::string&) {
    for (const char* l : {"SA1", "SB1", "SA2", "SB2", "SA3", "SB3", "SA4", "SB4", "ATM_SOL", "BYPASS_SOL",
                          "INLET_SOL", "BAG_SOL", "PP"})
      if (level(l) == 1) seen_open.insert(l);
  };
  // Drops earlier records so that the check after the run sees only its own.
  env.take_errors();
  run(DRY_SYSTEM);
  EXPECT_EQ(seen_open, (std::set<std::string>{"SA1", "SB1", "SA3", "SB3", "ATM_SOL", "BYPASS_SOL", "PP"}));
  EXPECT_FALSE(has(env.take_errors(), "zul_module_ctrl", -1, ERR_GENERIC));
}

TEST_F(DrySystem, HeatersOnAtEntryAndOffOnEveryWayOut) {
  enum class end_t { complete, cancel, fail };
  for (end_t how : {end_t::complete, end_t::cancel, end_t::fail}) {
    SCOPED_TRACE(static_cast<int>(how));
    ASSERT_NO_FATAL_FAILURE(start_machine());
    put(0, H2O, "H-0", -40.0);
    put(4, H2O, "H-4", -40.0);
    bool heated = false;
    watch = [&](const std::string& name) {
      // SB5 belongs to slot 4, so the valve fault strikes while both heaters are in use.
      if (how == end_t::fail && name == DRY_SYSTEM::DS_OPEN_SOL) fault("SB5", zul::gpio_sim::FAULT_SET);
      // Both heaters must be on in the same pass; one after the other does not count.
      if (name == DRY_SYSTEM::DS_OPEN_SOL || name == DRY_SYSTEM::DS_MONITOR)
        heated = heated || (heatpin(0) == 1 && heatpin(4) == 1);
      if (how == end_t::cancel && name == DRY_SYSTEM::DS_MONITOR) sc()->cancel();
    };
    run(DRY_SYSTEM);
    // Serves requests still pending when the run ended, before the heater pins are read.
    serve_requests();
    EXPECT_TRUE(heated);
    EXPECT_EQ(heatpin(0), 0u);
    EXPECT_EQ(heatpin(4), 0u);
    const module_results_t r = results().module;
    EXPECT_EQ(r.success, how == end_t::complete);
    // A valve fault sets cancelled as well as err, unlike a wet module at the maximum, which
    // leaves cancelled false.
    EXPECT_EQ(r.cancelled, how != end_t::complete);
    EXPECT_EQ(r.err, how == end_t::fail ? uint32_t(ERR_SOLENOID) : 0u);
    if (how == end_t::fail) fault("SB5", zul::gpio_sim::FAULT_NONE);
  }
}

TEST_F(DrySystem, SaOrSbFailureEndsWith49) {
  for (const char* line : {"SA1", "SB1"}) {
    SCOPED_TRACE(line);
    ASSERT_NO_FATAL_FAILURE(start_machine());
    put(0, H2O, "H-0", -40.0);
    watch = [&](const std::string& name) {
      if (name == DRY_SYSTEM::DS_OPEN_SOL) fault(line, zul::gpio_sim::FAULT_SET);
    };
    const auto names = run(DRY_SYSTEM);
    ASSERT_FALSE(names.empty());
    // The run stops in the failing substate, without the closing substates that a wet module still
    // goes through.
    EXPECT_EQ(names.back(), "DS_OPEN_SOL");
    EXPECT_EQ(results().module.err, ERR_SOLENOID);
    // Cleared before the next round; otherwise a stuck SA1 could produce the error expected from
    // SB1.
    fault(line, zul::gpio_sim::FAULT_NONE);
  }
}

TEST_F(DrySystem, ControllerBudgetIsTheMaximum) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0);
  uint32_t budget = 0;
  // Sampled during the run because the budget belongs to the active state; the initial 0 fails the
  // test if no pass is watched.
  watch = [&](const std::string&) { budget = sc()->get_max_runtime(); };
  run(DRY_SYSTEM);
  EXPECT_EQ(budget, 6000u);
}
