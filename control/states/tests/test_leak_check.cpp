// The leak check through the state controller, pass by pass on the fake clock (100 ms a
// pass): the verdict per module, when the pressures are taken, which valves open, the
// fault LEDs and the results of slots that do not take part.
#include <cmath>
#include <set>

#include "check_rig.h"
#include "leak_check.h"

using namespace MODULE_COMMON;

namespace {

class LeakCheck : public check_rig::bench {
 protected:
  class LEAK_CHECK* lc() { return LEAK_CHECK::getInstance(); }
};

struct verdict_case {
  double initial, final_psi;
  bool pass;
  bool no_pressure;  // 61 recorded for the slot
};

}  // namespace

TEST_F(LeakCheck, VerdictPerModule) {
  // lc_pressure_thresh 2.0, lc_min_pressure_thresh 8.0 (the defaults).
  const verdict_case cases[] = {
      {2.0, 3.9, true, false},    // rise 1.9
      {2.0, 4.1, false, false},   // rise 2.1
      {8.0, 8.0, false, false},   // never low enough, even without a rise
      {2.0, 8.0, false, false},   // ends at the limit
      {0.05, 0.05, false, true},  // reads no pressure at all
      {3.0, 1.2, true, false},    // a fall within the limit
  };
  const unsigned n = sizeof cases / sizeof cases[0];
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (unsigned i = 0; i < n; ++i) put(i, H2O, "H-" + std::to_string(i), -40.0, cases[i].initial);
  put(7, SF6, "S-7", 99.0, 14.5);  // not vacuum-tolerant: takes no part
  env.take_errors();
  watch = [&](const std::string& name) {
    if (name != LEAK_CHECK::LC_MONITOR) return;
    for (unsigned i = 0; i < n; ++i) mods[i]->set_psi(cases[i].final_psi);
  };
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  const auto errs = env.take_errors();
  for (unsigned i = 0; i < n; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(r.type[i], H2O);
    EXPECT_DOUBLE_EQ(r.module_initial_reading[i], cases[i].initial);
    EXPECT_DOUBLE_EQ(r.module_final_reading[i], cases[i].final_psi);
    EXPECT_EQ(r.module_result[i], cases[i].pass);
    EXPECT_EQ(mods[i]->local_cfg().fault_led != 0, !cases[i].pass);
    EXPECT_EQ(has_value(errs, "leak_check", ERR_NO_MODULE_PRESSURE, static_cast<int>(i)), cases[i].no_pressure);
  }
  // Slots without a vacuum-tolerant module pass without readings.
  for (unsigned i = n; i < STATE_RESULTS_SLOTS; ++i) {
    EXPECT_EQ(r.type[i], 0) << i;
    EXPECT_TRUE(r.module_result[i]) << i;
    EXPECT_EQ(r.module_initial_reading[i], 0.0) << i;
  }
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, ERR_LEAK_CHECK);
  EXPECT_EQ(r.module_thresh[0], 0.0);
  EXPECT_EQ(r.runtime, 0.0);
  EXPECT_EQ(sc()->get_state_err(), ERR_LEAK_CHECK);
  // 61 only recorded, never the result; no error-1 noise from the empty bays.
  EXPECT_TRUE(has(errs, "leak_check", -1, ERR_NO_MODULE_PRESSURE));
  EXPECT_FALSE(has(errs, "zul_module_ctrl", -1, ERR_GENERIC));
}

TEST_F(LeakCheck, NoPressureAloneFailsTheCheckWith48) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.05);
  env.take_errors();
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_FALSE(r.module_result[0]);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, ERR_LEAK_CHECK);
  EXPECT_TRUE(has(env.take_errors(), "leak_check", -1, ERR_NO_MODULE_PRESSURE));
}

TEST_F(LeakCheck, HealthyModulesPassAndFunctionSucceeds) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  put(3, PSI, "P-3", 0.0, 2.6);  // a pressure channel in a bay is vacuum-tolerant too
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.err, 0u);
  EXPECT_TRUE(r.module_result[0]);
  EXPECT_TRUE(r.module_result[3]);
  EXPECT_EQ(r.type[3], PSI);
  EXPECT_TRUE(fault_led_requests.empty());  // nothing lit, nothing to switch off
}

TEST_F(LeakCheck, InitialPressuresTakenOnceWhenTheCloseTimeHasPassed) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.0);
  double published = 2.0, at_record = -1.0;
  bool recorded = false;
  int64_t close_entered_ms = -1, record_ms = -1;
  watch = [&](const std::string& name) {
    if (name == LEAK_CHECK::LC_CLOSE_MODULES) {
      if (close_entered_ms < 0 && lc()->substate_sw.running) close_entered_ms = zul::mono_ms();
      // A value that changes on every pass shows which pass was read.
      published += 0.1;
      mods[0]->set_psi(published);
    } else if (!recorded && close_entered_ms >= 0) {
      recorded = true;
      at_record = published;
      record_ms = zul::mono_ms();
      // Later values must not replace the initial reading.
      mods[0]->set_psi(published + 1.0);
    }
  };
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_DOUBLE_EQ(r.module_initial_reading[0], at_record);
  EXPECT_DOUBLE_EQ(r.module_final_reading[0], at_record + 1.0);
  EXPECT_EQ(record_ms - close_entered_ms, int64_t(ctrl()->cfg.state_cfg.sol_close_time_ms));
}

TEST_F(LeakCheck, OnlySbOpensAndTheVentStaysOpenWhileMonitoring) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  put(1, SF6, "S-1", 99.0, 14.5);
  std::set<std::string> seen_open;
  bool monitor_checked = false;
  watch = [&](const std::string& name) {
    for (const char* l : {"SA1", "SB1", "SA2", "SB2", "ATM_SOL", "BYPASS_SOL", "INLET_SOL", "PP"})
      if (level(l) == 1) seen_open.insert(l);
    if (name == LEAK_CHECK::LC_PUMP_ON) {
      EXPECT_EQ(level("SB1"), 1);
      EXPECT_EQ(level("SA1"), 0);
    }
    if (name == LEAK_CHECK::LC_MONITOR && lc()->substate_sw.running && !monitor_checked) {
      monitor_checked = true;
      EXPECT_EQ(level("SB1"), 0);
      EXPECT_EQ(level("PP"), 0);
      EXPECT_EQ(level("BAG_SOL"), 0);
      EXPECT_EQ(level("ATM_SOL"), 1);
      EXPECT_EQ(level("BYPASS_SOL"), 1);
    }
  };
  const auto names = run(LEAK_CHECK);
  const std::vector<std::string> expected = {"LC_INIT", "LC_OPEN_SOL", "LC_PUMP_ON",
                                             "LC_CLOSE_MODULES", "LC_PUMP_OFF", "LC_MONITOR"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(monitor_checked);
  EXPECT_EQ(seen_open, (std::set<std::string>{"SB1", "ATM_SOL", "BYPASS_SOL", "PP"}));
  // IDLE closes the rest.
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(level("ATM_SOL"), 0);
  EXPECT_EQ(level("BYPASS_SOL"), 0);
}

TEST_F(LeakCheck, EntrySwitchesOffOnlyTheFaultLedsOfModulesUnderTest) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  put(1, O2, "O-1", 20.9, 14.5);
  mods[1]->cfg_rw().spec.o2.battery_good = 1;
  for (unsigned s : {0u, 1u}) {
    mods[s]->cfg_rw().fault_led = 1;  // lit by an earlier check, and the O2 battery
    mods[s]->publish_cfg();
    module_list[s]->update_module(sc()->cur_state);
  }
  serve_requests();
  fault_led_requests.clear();  // the O2 module's battery LED came on as it was plugged
  run(LEAK_CHECK);
  ASSERT_FALSE(fault_led_requests.empty());
  EXPECT_EQ(fault_led_requests.front(), (std::pair<unsigned, bool>{0, false}));
  for (const auto& req : fault_led_requests) EXPECT_NE(req.first, 1u);
  EXPECT_EQ(mods[1]->local_cfg().fault_led, 1);
  EXPECT_TRUE(results().module.success);
}

TEST_F(LeakCheck, SbFailureEndsWith49) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  env.take_errors();
  watch = [&](const std::string& name) {
    if (name == LEAK_CHECK::LC_OPEN_SOL) fault("SB1", zul::gpio_sim::FAULT_SET);  // INIT closed it fine
  };
  const auto names = run(LEAK_CHECK);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "LC_OPEN_SOL");
  const module_results_t r = results().module;
  EXPECT_EQ(r.err, ERR_SOLENOID);
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(has(env.take_errors(), "leak_check", -1, ERR_SOLENOID));
}

TEST_F(LeakCheck, CancelReportsNoSuccess) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  watch = [&](const std::string& name) {
    if (name == LEAK_CHECK::LC_MONITOR) sc()->cancel();
  };
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(level("PP"), 0);
}

TEST_F(LeakCheck, ControllerBudgetIsPumpPlusSettle) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  uint32_t budget = 0;
  watch = [&](const std::string&) { budget = sc()->get_max_runtime(); };
  run(LEAK_CHECK);
  EXPECT_EQ(budget, 1000u + 2000u);
}

// A cell recorded at the seal whose module goes away before the verdict: its seal is
// not shown, so the slot fails (61 recorded for it) and so does the check.
TEST_F(LeakCheck, ModuleGoneWhileMonitoredFailsItsSlot) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  put(1, H2O, "H-1", -40.0, 2.5);
  env.take_errors();
  watch = [&](const std::string& name) {
    if (name == LEAK_CHECK::LC_MONITOR) mods[1]->unplug();
  };
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_TRUE(r.module_result[0]);
  EXPECT_FALSE(r.module_result[1]);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, ERR_LEAK_CHECK);
  EXPECT_TRUE(has_value(env.take_errors(), "leak_check", ERR_NO_MODULE_PRESSURE, 1));
}

// Nothing under test shows no seal: never a success.
TEST_F(LeakCheck, NoModuleUnderTestIsNoSuccess) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(7, SF6, "S-7", 99.0, 14.5);  // not vacuum-tolerant
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, ERR_NO_MODULE_PRESSURE);
  EXPECT_EQ(sc()->get_state_err(), ERR_NO_MODULE_PRESSURE);
}

// zul_mod killed while the cells are monitored: their frozen pressures show no rise,
// but the check must end with the module service's code.
TEST_F(LeakCheck, ModuleServiceEndedWhileMonitoringStopsWith68) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  bool ended = false;
  watch = [&](const std::string& name) {
    if (name == LEAK_CHECK::LC_MONITOR && !ended) {
      ended = true;
      mods[0]->set_psi(9.0);  // the leak zul_mod would have shown
      end_module_service();
    }
  };
  run(LEAK_CHECK);
  ASSERT_TRUE(ended);
  const module_results_t r = results().module;
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, ERR_MODULE_SERVICE);
  EXPECT_EQ(sc()->get_state_err(), ERR_MODULE_SERVICE);
}

// zul_mod stopped after the seal: the frozen pressures show no rise, yet nothing of the
// seal was seen. The cell fails (61 recorded for it), and with it the check.
TEST_F(LeakCheck, PressureNotRefreshedSinceTheSealFailsTheCell) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 2.5);
  watch = [&](const std::string& name) {
    if (name == LEAK_CHECK::LC_PUMP_OFF) modules_frozen = true;  // the pass after the seal's reading
  };
  env.take_errors();
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_FALSE(r.module_result[0]);
  EXPECT_FALSE(r.success);
  EXPECT_NE(r.err, 0u);
  EXPECT_TRUE(has_value(env.take_errors(), "leak_check", ERR_NO_MODULE_PRESSURE, 0));
}

// A cell pressure that is no number shows no seal: the cell fails.
TEST_F(LeakCheck, NonFinitePressureFailsTheCell) {
  const double nan = std::nan("");
  const double rows[][2] = {{2.0, nan}, {nan, 2.0}};
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (unsigned i = 0; i < 2; ++i) put(i, H2O, "H-" + std::to_string(i), -40.0, rows[i][0]);
  watch = [&](const std::string& name) {
    if (name != LEAK_CHECK::LC_MONITOR) return;
    for (unsigned i = 0; i < 2; ++i) mods[i]->set_psi(rows[i][1]);
  };
  run(LEAK_CHECK);
  const module_results_t r = results().module;
  EXPECT_FALSE(r.module_result[0]);
  EXPECT_FALSE(r.module_result[1]);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, ERR_LEAK_CHECK);
}
