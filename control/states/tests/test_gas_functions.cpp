// Hose evacuation, bag evacuation and pump-back through the state controller, pass by
// pass on the fake clock (100 ms a pass) with scripted pressures: the substates and the
// gas-path lines of each, their entry checks, time-outs and verdicts, their results
// and the bag fill they leave behind.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "evac_bag.h"
#include "evac_hose.h"
#include "function_states.h"
#include "pump_back.h"
#include "test_sample_rig.h"
#include "ui_cmd_handler.h"
#include "zul_paths.h"

using namespace MODULE_COMMON;

namespace {

// One row of a trace: a substate and the gas-path lines open while it ran.
struct trace_row {
  std::string substate;
  std::string open;  // names of the energised lines, in kLines order
  bool operator==(const trace_row& o) const { return substate == o.substate && open == o.open; }
};
std::ostream& operator<<(std::ostream& os, const trace_row& r) { return os << r.substate << " [" << r.open << "]"; }
using trace_t = std::vector<trace_row>;

// The lines a trace shows: the pump, the eight gas-path valves, and the module valves of
// bay 1 (an H2O module, which stands vacuum) and bay 2 (an SF6 module, which does not).
const char* const kLines[] = {"PP",      "PUMP_SOL", "BAG_SOL",    "ATM_SOL", "CV_SOL", "INLET_SOL", "BYPASSA",
                              "BYPASSB", "BYPASS_SOL", "SA1",      "SB1",     "SA2",    "SB2"};

// Pressures the test sets before a pass, knowing the substate and its elapsed time.
using script_t = std::function<void(const std::string& substate, uint32_t elapsed_ms)>;

class GasFunctions : public sample_rig::bench {
 protected:
  void SetUp() override {
    sample_rig::bench::SetUp();  // closing times 300 ms, pump turn-off 100 ms, bag fill known
    ZUL_STATE_CFG& c = ctrl()->cfg.state_cfg;
    c.sol_open_time_ms = 200;
    c.eh_pressure_thresh = -2.5;
    c.eh_min_runtime_ms = 500;
    c.eh_timeout_ms = 5000;
    c.eh_settle_tm = 1000;
    c.eh_leak_thresh = 0.2;
    c.eb_pressure_thresh = -2.5;
    c.eb_min_runtime_ms = 1000;
    c.eb_timeout_ms = 5000;
    c.pb_pressure_thresh = -2.5;
    c.pb_min_runtime_ms = 1000;
    c.pb_timeout_ms = 5000;
    c.pb_pressure_max = 150.0;
    c.pb_pressure_max_fudge = 10.0;
    c.pressure_equalize_time_ms = 500;
    c.press_std_dev = 0.02;
    c.bag.bag_fill_persistent_ms = 40000;  // some gas from an earlier sample
    put(0, H2O, "H-0", -40.0, 0.001);
    put(1, SF6, "S-1", 99.0, 0.01);
    set_vessel(0.0);
    bag(0.0, 0.0);
    register_function_states(*sc());
    ASSERT_EQ(sc()->init(), IDLE);
  }

  // The bag channel's average, unsteadiness and valid flag, seen by the controller at once.
  void bag(double psi, double std_dev, bool valid = true) {
    ADC_COMMON::ZUL_ADC_CHAN_DATA& ch = adc_server->chan_data[ADC_BAG_CHANNEL];
    ch.valid = valid ? 1 : 0;
    ch.psi.rolling_average = psi;
    ch.psi.rolling_std_dev = std_dev;
    adc_server->copy_local_data_to_shm(ADC_BAG_CHANNEL);
    adc->update_adc_data();
  }
  void vessel(double psig) {
    adc_server->chan_data[ADC_VESSEL_CHANNEL].psi.rolling_average = psig;
    adc_server->copy_local_data_to_shm(ADC_VESSEL_CHANNEL);
    adc->update_adc_data();
  }

  std::string open_lines() {
    std::string s;
    for (const char* n : kLines)
      if (level(n) == 1) s += (s.empty() ? "" : " ") + std::string(n);
    return s;
  }

  // Requests the function and runs passes until the machine is back in IDLE after it
  // (or max passes); script sets the pressures before each pass. Returns the trace.
  trace_t run(ZUL_STATE_T s, const script_t& script, int max = 3000) {
    trace_t trace;
    sc()->prev_state = IDLE;
    EXPECT_EQ(sc()->try_set_next_state(s), ERR_NONE);
    ZUL_STATE* st = sc()->get_state(s);
    bool entered = false;
    for (int i = 0; i < max; ++i) {
      if (sc()->cur_state == s) script(st->get_substate_name(), st->substate_elapsed_ms());
      loop_pass();
      if (sc()->cur_state == s) {
        entered = true;
        // Only a substate whose enter has run shows its own lines.
        if (!st->substate_sw.running) continue;
        trace_row row{st->get_substate_name(), open_lines()};
        if (trace.empty() || !(trace.back() == row)) trace.push_back(row);
      } else if (entered || sc()->prev_state == s) {
        return trace;
      }
    }
    ADD_FAILURE() << "the function did not end within " << max << " passes";
    return trace;
  }
  // Runs the function until it is in the named substate (false when it ends first).
  bool run_to(ZUL_STATE_T s, const char* substate, const script_t& script, int max = 3000) {
    sc()->prev_state = IDLE;
    EXPECT_EQ(sc()->try_set_next_state(s), ERR_NONE);
    ZUL_STATE* st = sc()->get_state(s);
    for (int i = 0; i < max; ++i) {
      if (sc()->cur_state == s) script(st->get_substate_name(), st->substate_elapsed_ms());
      loop_pass();
      if (sc()->cur_state == s && std::string(st->get_substate_name()) == substate && st->substate_sw.running)
        return true;
      if (sc()->cur_state != s && sc()->prev_state == s) return false;
    }
    return false;
  }

  const press_results_t& results(ZUL_STATE_T s) { return sc()->get_state(s)->state_results.press; }
  TAV_ERR_T ended_with() { return sc()->get_state_err(); }
  const ZUL_BAG_CFG& bag_cfg() { return ctrl()->cfg.state_cfg.bag; }
  // The bag fill as saved in the configuration file.
  nlohmann::json saved_bag() {
    const nlohmann::json doc = nlohmann::json::parse(zul_test::read_text(env.root() + zul::CTRL_CFG_FILE));
    return doc.at("SYS").at("state_cfg").at("bag");
  }
};

}  // namespace

class EvacHose : public GasFunctions {
 public:
  // 0 psig until the pump draws, then -1 at once and -3 after 1 s of pumping; held after.
  script_t good() {
    return [this](const std::string& ss, uint32_t ms) {
      if (ss == EVAC_HOSE::EH_EVAC) vessel(ms >= 1000 ? -3.0 : -1.0);
    };
  }
};

// The passing run: each substate and its lines, then the results the status record shows.
TEST_F(EvacHose, TraceAndResultsOfAPassingRun) {
  const trace_t trace = run(EVAC_HOSE, good());
  const trace_t want = {
      {"EH_INIT", ""},
      {"EH_OPEN_SOL", "ATM_SOL INLET_SOL"},
      {"EH_PUMP_ON", "PP ATM_SOL INLET_SOL"},
      {"EH_EVAC", "PP ATM_SOL INLET_SOL BYPASSA BYPASSB BYPASS_SOL SA1 SB1"},
      {"EH_PUMP_OFF", "ATM_SOL INLET_SOL BYPASSA BYPASSB BYPASS_SOL SA1 SB1"},
      {"EH_CLOSE_SOLS", ""},
      {"EH_SETTLE", ""},
  };
  EXPECT_EQ(trace, want);
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(sc()->prev_state, EVAC_HOSE);
  EXPECT_EQ(ended_with(), ERR_NONE);
  const press_results_t& r = results(EVAC_HOSE);
  EXPECT_TRUE(r.success);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.err, 0u);
  EXPECT_DOUBLE_EQ(r.press_start, -3.0);  // the pressure once sealed
  EXPECT_DOUBLE_EQ(r.press_reading, -3.0);
  EXPECT_DOUBLE_EQ(r.press_thresh, -2.5);
  EXPECT_GT(r.runtime, 1000.0);  // the whole settling time
  EXPECT_DOUBLE_EQ(r.min_runtime, 500.0);
  EXPECT_DOUBLE_EQ(r.max_runtime, 6000.0);
  // The status record carries the same bytes.
  UI_DATA d{};
  UI_CMD_HANDLER::getInstance()->fill_ui_data(&d, sc(), false);
  EXPECT_EQ(d.prev_state, EVAC_HOSE);
  EXPECT_EQ(std::memcmp(&d.state_results, &sc()->get_state(EVAC_HOSE)->state_results, sizeof d.state_results), 0);
  // A hose evacuation leaves the bag fill alone.
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 0u);
  EXPECT_EQ(bag_cfg().bag_fill_persistent_ms, 40000u);
}

// The minimum run time counts from the first check at or below the threshold, and once
// it is reached the time-out no longer applies; never reaching it gives 37 at the time-out,
// with the end pressure shown.
TEST_F(EvacHose, MinimumRunTimeStartsAtTheThresholdAndTheTimeOutGives37) {
  ctrl()->cfg.state_cfg.eh_timeout_ms = 20000;
  ctrl()->cfg.state_cfg.eh_min_runtime_ms = 2000;
  uint32_t evac_ms = 0;
  run(EVAC_HOSE, [&](const std::string& ss, uint32_t ms) {
    if (ss != EVAC_HOSE::EH_EVAC) return;
    vessel(ms >= 19000 ? -2.6 : -2.0);
    evac_ms = ms;
  });
  EXPECT_EQ(ended_with(), ERR_NONE);
  EXPECT_TRUE(results(EVAC_HOSE).success);
  // Pumping went on past the time-out, to the threshold moment plus the minimum time.
  EXPECT_GT(evac_ms, 21000u);
  EXPECT_LT(evac_ms, 21400u);

  // Already at the threshold on the first check: done after the minimum time alone.
  run(EVAC_HOSE, [&](const std::string& ss, uint32_t ms) {
    if (ss == EVAC_HOSE::EH_EVAC) evac_ms = ms;
    if (ss == EVAC_HOSE::EH_EVAC || ss == EVAC_HOSE::EH_PUMP_ON) vessel(-2.5);
  });
  EXPECT_EQ(ended_with(), ERR_NONE);
  EXPECT_GT(evac_ms, 2000u);
  EXPECT_LT(evac_ms, 2400u);

  run(EVAC_HOSE, [&](const std::string& ss, uint32_t ms) {
    if (ss == EVAC_HOSE::EH_EVAC) {
      vessel(-1.25);
      evac_ms = ms;
    }
  });
  EXPECT_EQ(ended_with(), ERR_HOSE_TIMEOUT);
  EXPECT_GE(evac_ms, 19900u);
  const press_results_t& r = results(EVAC_HOSE);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, uint32_t(ERR_HOSE_TIMEOUT));
  EXPECT_DOUBLE_EQ(r.press_reading, -1.25);  // how far it got
  EXPECT_DOUBLE_EQ(r.press_thresh, -2.5);
  EXPECT_DOUBLE_EQ(r.max_runtime, 21000.0);
  loop_pass();  // IDLE's first pass stops the pump
  EXPECT_EQ(level("PP"), 0);
  EXPECT_TRUE(has(env.take_errors(), "evac_hose", 40, ERR_HOSE_TIMEOUT));
}

// The settling verdicts.
TEST_F(EvacHose, SettleVerdicts) {
  struct settle_case {
    const char* name;
    double sealed;   // pressure when the settling starts
    double later;    // pressure from the second settle check on
    TAV_ERR_T code;
    bool before_settle_tm;  // the verdict comes before the settling time is over
    double shown_thresh;
  };
  const settle_case cases[] = {
      {"a rise of 0.21 psi is a leak at once", -3.0, -2.79, ERR_HOSE_LEAK, true, -2.8},
      {"a rise of 0.2 psi is allowed", -3.0, -2.8, ERR_NONE, false, -2.5},
      {"above the threshold at the end", -2.4, -2.4, ERR_PRESSURE_HIGH, false, -2.5},
      {"below the threshold at the end", -2.6, -2.6, ERR_NONE, false, -2.5},
      {"exactly at the threshold holds", -2.5, -2.5, ERR_NONE, false, -2.5},
  };
  for (const settle_case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t settle_ms = 0;
    run(EVAC_HOSE, [&](const std::string& ss, uint32_t ms) {
      if (ss == EVAC_HOSE::EH_EVAC) vessel(-3.0);
      if (ss == EVAC_HOSE::EH_PUMP_OFF || ss == EVAC_HOSE::EH_CLOSE_SOLS) vessel(c.sealed);
      if (ss == EVAC_HOSE::EH_SETTLE) {
        if (ms > 0) vessel(c.later);
        settle_ms = ms;
      }
    });
    EXPECT_EQ(ended_with(), c.code);
    const press_results_t& r = results(EVAC_HOSE);
    EXPECT_EQ(r.success, c.code == ERR_NONE);
    EXPECT_EQ(r.err, uint32_t(c.code));
    EXPECT_DOUBLE_EQ(r.press_start, c.sealed);
    EXPECT_DOUBLE_EQ(r.press_reading, c.later);
    EXPECT_NEAR(r.press_thresh, c.shown_thresh, 1e-9);
    if (c.before_settle_tm) {
      EXPECT_LT(settle_ms, 500u);
    } else {
      EXPECT_GE(settle_ms, 1000u);
    }
  }
}

// Entry and valve failures: the function does not run, or stops with the pump off.
TEST_F(EvacHose, EntryAndValveFailures) {
  adc_server->chan_data[ADC_VESSEL_CHANNEL].valid = 0;
  adc_server->copy_local_data_to_shm(ADC_VESSEL_CHANNEL);
  adc->update_adc_data();
  EXPECT_TRUE(run(EVAC_HOSE, [](const std::string&, uint32_t) {}).empty());
  EXPECT_EQ(ended_with(), ERR_NO_VESSEL_SENSOR);
  EXPECT_EQ(results(EVAC_HOSE).err, uint32_t(ERR_NO_VESSEL_SENSOR));
  EXPECT_FALSE(results(EVAC_HOSE).success);
  EXPECT_TRUE(has(env.take_errors(), "evac_hose", 40, ERR_NO_VESSEL_SENSOR));

  set_vessel(0.0);
  // The line fails once the state runs (IDLE could not shut it either before).
  ASSERT_TRUE(run_to(EVAC_HOSE, EVAC_HOSE::EH_OPEN_SOL, good()));
  fault("BYPASSB", zul::gpio_sim::FAULT_SET);
  for (int i = 0; i < 100 && sc()->cur_state == EVAC_HOSE; ++i) loop_pass();
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(ended_with(), ERR_SOLENOID);
  EXPECT_EQ(EVAC_HOSE::getInstance()->get_substate_name(), EVAC_HOSE::EH_EVAC);
  EXPECT_EQ(results(EVAC_HOSE).err, uint32_t(ERR_SOLENOID));
  loop_pass();  // IDLE's first pass stops the pump
  EXPECT_EQ(level("PP"), 0);
  EXPECT_EQ(level("INLET_SOL"), 0);
}

// The states skip empty bays before asking whether a module stands vacuum, so a
// function leaves no error record per empty bay.
TEST_F(EvacHose, EmptyBaysLeaveNoRecords) {
  env.take_errors();
  run(EVAC_HOSE, good());
  EXPECT_EQ(ended_with(), ERR_NONE);
  for (const _tav_err_t& e : env.take_errors())
    EXPECT_NE(e.code, ERR_GENERIC) << e.source << ":" << e.line << " value " << e.value;
}

// A cancel from the touch screen stops the pump and shuts every valve; the results say cancelled.
TEST_F(EvacHose, CancelStopsThePumpAndReportsNoSuccess) {
  ASSERT_TRUE(run_to(EVAC_HOSE, EVAC_HOSE::EH_EVAC, good()));
  ASSERT_EQ(level("PP"), 1);
  EXPECT_EQ(sc()->cancel(), ERR_NONE);
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(open_lines(), "");
  const press_results_t& r = results(EVAC_HOSE);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.err, 0u);
}

class EvacBag : public GasFunctions {
 public:
  // A bag that is unsteady while venting for 0.3 s, then pumps down to -3 after 0.5 s.
  script_t good() {
    return [this](const std::string& ss, uint32_t ms) {
      if (ss == EVAC_BAG::EB_PRESS_EQUALIZE) bag(ms < 300 ? 0.3 : 0.01, ms < 300 ? 0.05 : 0.01);
      if (ss == EVAC_BAG::EB_EVAC) bag(ms >= 500 ? -3.0 : -1.0, 0.2);
    };
  }
};

TEST_F(EvacBag, TraceResultsAndTheEmptyBag) {
  const trace_t trace = run(EVAC_BAG, good());
  const trace_t want = {
      {"EB_INIT", ""},
      {"EB_OPEN_ATM", "ATM_SOL"},
      {"EB_OPEN_BAG", "BAG_SOL ATM_SOL BYPASS_SOL SA1 SB1"},
      {"EB_PRESS_EQUALIZE", "BAG_SOL ATM_SOL BYPASS_SOL SA1 SB1"},
      {"EB_EVAC", "PP BAG_SOL ATM_SOL BYPASS_SOL SA1 SB1"},
      {"EB_PUMP_OFF", "BAG_SOL ATM_SOL BYPASS_SOL SA1 SB1"},
      {"EB_CLOSE_SOLS", "BAG_SOL"},  // the bag valve closes last
  };
  EXPECT_EQ(trace, want);
  EXPECT_EQ(open_lines(), "");
  EXPECT_EQ(ended_with(), ERR_NONE);
  const press_results_t& r = results(EVAC_BAG);
  EXPECT_TRUE(r.success);
  EXPECT_FALSE(r.cancelled);
  EXPECT_DOUBLE_EQ(r.press_start, 0.01);  // the bag once steady
  EXPECT_DOUBLE_EQ(r.press_reading, -3.0);
  EXPECT_DOUBLE_EQ(r.press_thresh, -2.5);
  EXPECT_GE(r.runtime, 1000.0);
  EXPECT_DOUBLE_EQ(r.min_runtime, 1000.0);
  EXPECT_DOUBLE_EQ(r.max_runtime, 5000.0);
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 0u);
  EXPECT_EQ(bag_cfg().bag_fill_persistent_ms, 0u);
  EXPECT_EQ(saved_bag().at("bag_fill_unknown"), 0);
  EXPECT_EQ(saved_bag().at("bag_fill_persistent_ms"), 0);
}

// The bag fill is unknown from entry on, and only a success sets it to 0.
TEST_F(EvacBag, BagFillIsZeroOnlyAfterASuccess) {
  ASSERT_TRUE(run_to(EVAC_BAG, EVAC_BAG::EB_INIT, good()));
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 1u);
  EXPECT_EQ(saved_bag().at("bag_fill_unknown"), 1);
  ASSERT_TRUE(run_to(EVAC_BAG, EVAC_BAG::EB_EVAC, good()));
  sc()->cancel();
  EXPECT_TRUE(results(EVAC_BAG).cancelled);
  EXPECT_FALSE(results(EVAC_BAG).success);
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 1u);
  double fill = 0.0;
  EXPECT_EQ(sc()->get_bag_fill_perc(&fill), ERR_BAG_FILL_UNKNOWN);

  // A bag that never gets down: 40 at the time-out, the fill stays unknown.
  uint32_t evac_ms = 0;
  run(EVAC_BAG, [&](const std::string& ss, uint32_t ms) {
    if (ss == EVAC_BAG::EB_EVAC) {
      bag(-2.0, 0.0);
      evac_ms = ms;
    }
  });
  EXPECT_EQ(ended_with(), ERR_BAG_TIMEOUT);
  EXPECT_GE(evac_ms, 4900u);
  EXPECT_EQ(results(EVAC_BAG).err, uint32_t(ERR_BAG_TIMEOUT));
  EXPECT_DOUBLE_EQ(results(EVAC_BAG).press_reading, -2.0);
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 1u);
  loop_pass();
  EXPECT_EQ(level("PP"), 0);

  run(EVAC_BAG, good());
  EXPECT_EQ(ended_with(), ERR_NONE);
  EXPECT_EQ(sc()->get_bag_fill_perc(&fill), ERR_NONE);
  EXPECT_DOUBLE_EQ(fill, 0.0);
}

// Pumping lasts the minimum run time even for a bag already below the threshold; the
// equalisation ends at the first check for a steady bag and at its time-out otherwise.
TEST_F(EvacBag, MinimumRunTimeAndEqualisation) {
  uint32_t evac_ms = 0, equalize_ms = 0;
  run(EVAC_BAG, [&](const std::string& ss, uint32_t ms) {
    if (ss == EVAC_BAG::EB_PRESS_EQUALIZE) {
      bag(0.02, 0.02);  // steady to within press_std_dev
      equalize_ms = ms;
    }
    if (ss == EVAC_BAG::EB_EVAC) {
      bag(-5.0, 0.0);
      evac_ms = ms;
    }
  });
  EXPECT_EQ(ended_with(), ERR_NONE);
  EXPECT_LE(equalize_ms, 100u);  // the first check
  EXPECT_GE(evac_ms, 900u);
  EXPECT_LT(evac_ms, 1200u);

  run(EVAC_BAG, [&](const std::string& ss, uint32_t ms) {
    if (ss == EVAC_BAG::EB_PRESS_EQUALIZE) {
      bag(0.4, 0.3);
      equalize_ms = ms;
    }
    if (ss == EVAC_BAG::EB_EVAC) bag(-5.0, 0.0);
  });
  EXPECT_EQ(ended_with(), ERR_NONE);  // not steady in time is no fault
  EXPECT_GE(equalize_ms, 400u);
  EXPECT_DOUBLE_EQ(results(EVAC_BAG).press_start, 0.4);
}

// Entry: 51 without a bag sensor, unless the instrument is "FAKEBAG", which runs with a
// recorded warning; a refused entry leaves the bag fill as it was.
TEST_F(EvacBag, BagSensorAndTheFakeBagBypass) {
  bag(0.0, 0.0, false);
  EXPECT_TRUE(run(EVAC_BAG, good()).empty());
  EXPECT_EQ(ended_with(), ERR_NO_BAG_SENSOR);
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 0u);
  EXPECT_EQ(bag_cfg().bag_fill_persistent_ms, 40000u);
  EXPECT_TRUE(has(env.take_errors(), "evac_bag", 40, ERR_NO_BAG_SENSOR));

  ctrl()->cfg.ID = "fakebag";  // the bypass is the exact name only
  run(EVAC_BAG, good());
  EXPECT_EQ(ended_with(), ERR_NO_BAG_SENSOR);

  ctrl()->cfg.ID = "FAKEBAG";
  run(EVAC_BAG, [this](const std::string& ss, uint32_t ms) {
    if (ss == EVAC_BAG::EB_EVAC) bag(ms >= 500 ? -3.0 : -1.0, 0.0, false);
  });
  EXPECT_EQ(ended_with(), ERR_NONE);
  EXPECT_TRUE(results(EVAC_BAG).success);
  EXPECT_TRUE(has(env.take_errors(), "evac_bag", 50, ERR_NO_BAG_SENSOR));
}

// A full bag (the pressure-limit signal) refuses other functions but not this one.
TEST_F(EvacBag, RunsWhileThePressureLimitIsSet) {
  sc()->pressure_limit = true;
  EXPECT_EQ(sc()->try_set_next_state(RUN_SAMPLES), ERR_BAG_FULL);
  run(EVAC_BAG, good());
  EXPECT_EQ(ended_with(), ERR_NONE);
  EXPECT_TRUE(results(EVAC_BAG).success);
}

class PumpBack : public GasFunctions {
 public:
  void SetUp() override {
    GasFunctions::SetUp();
    set_vessel(50.0);
    bag(0.02, 0.0);
  }
  // The bag empties into the vessel: -1 at once, -3 after 0.5 s of pumping.
  script_t good() {
    return [this](const std::string& ss, uint32_t ms) {
      if (ss == PUMP_BACK::PB_PUMPBACK) bag(ms >= 500 ? -3.0 : -1.0, 0.2);
    };
  }
};

TEST_F(PumpBack, TraceResultsAndTheEmptyBag) {
  const trace_t trace = run(PUMP_BACK, good());
  const trace_t want = {
      {"PB_INIT", ""},
      {"PB_OPEN_SOL", "PUMP_SOL BAG_SOL CV_SOL"},
      {"PB_PRESS_EQUALIZE", "PUMP_SOL BAG_SOL CV_SOL"},
      {"PB_PUMP_ON", "PP PUMP_SOL BAG_SOL CV_SOL"},
      {"PB_PUMPBACK", "PP PUMP_SOL BAG_SOL CV_SOL BYPASS_SOL SA1 SB1"},
      {"PB_PUMP_OFF", "PUMP_SOL BAG_SOL CV_SOL BYPASS_SOL SA1 SB1"},
      {"PB_CLOSE_SOLS", "BAG_SOL"},
  };
  EXPECT_EQ(trace, want);
  EXPECT_EQ(ended_with(), ERR_NONE);
  const press_results_t& r = results(PUMP_BACK);
  EXPECT_TRUE(r.success);
  EXPECT_DOUBLE_EQ(r.press_start, 0.02);
  EXPECT_DOUBLE_EQ(r.press_reading, -3.0);
  EXPECT_DOUBLE_EQ(r.press_thresh, -2.5);
  EXPECT_DOUBLE_EQ(r.min_runtime, 1000.0);
  EXPECT_DOUBLE_EQ(r.max_runtime, 5000.0);
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 0u);
  EXPECT_EQ(bag_cfg().bag_fill_persistent_ms, 0u);
  EXPECT_EQ(saved_bag().at("bag_fill_persistent_ms"), 0);
}

// The entry checks in their order; a refused entry leaves the bag fill as it was.
TEST_F(PumpBack, EntryChecksInOrder) {
  struct entry_case {
    const char* name;
    bool vessel_sensor;
    double vessel_psig;
    bool bag_sensor;
    const char* id;
    TAV_ERR_T code;
  };
  const entry_case cases[] = {
      {"no vessel sensor", false, 50.0, false, "DORN", ERR_NO_VESSEL_SENSOR},
      {"vessel exactly at the limit, before the bag sensor", true, 150.0, false, "DORN", ERR_PUMPBACK_PRESSURE},
      {"vessel just below the limit", true, 149.9, true, "DORN", ERR_NONE},
      {"no bag sensor", true, 50.0, false, "DORN", ERR_NO_BAG_SENSOR},
      {"no bag sensor on a FAKEBAG instrument", true, 50.0, false, "FAKEBAG", ERR_NONE},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrl()->set_current_bag_fill(40000);
    ctrl()->cfg.ID = c.id;
    set_adc(ADC_VESSEL_CHANNEL, c.vessel_sensor, c.vessel_psig, true);
    bag(0.02, 0.0, c.bag_sensor);
    const trace_t trace = run(PUMP_BACK, [&](const std::string& ss, uint32_t ms) {
      if (ss == PUMP_BACK::PB_PUMPBACK) bag(ms >= 500 ? -3.0 : -1.0, 0.0, c.bag_sensor);
    });
    EXPECT_EQ(ended_with(), c.code);
    EXPECT_EQ(results(PUMP_BACK).err, uint32_t(c.code));
    if (c.code != ERR_NONE) {
      EXPECT_TRUE(trace.empty());
      EXPECT_EQ(bag_cfg().bag_fill_unknown, 0u);
      EXPECT_EQ(bag_cfg().bag_fill_persistent_ms, 40000u);
    } else {
      EXPECT_EQ(bag_cfg().bag_fill_persistent_ms, 0u);
    }
  }
  EXPECT_TRUE(has(env.take_errors(), "pump_back", 50, ERR_NO_BAG_SENSOR));
}

// While pumping, the vessel may rise to the limit plus the allowance: 155 goes on, 160
// stops the pump and shuts the path in the same pass.
TEST_F(PumpBack, VesselLimitWhilePumping) {
  bool at_155_running = false;
  ASSERT_TRUE(run_to(PUMP_BACK, PUMP_BACK::PB_PUMPBACK, good()));
  vessel(155.0);
  loop_pass();
  at_155_running = sc()->cur_state == PUMP_BACK && level("PP") == 1;
  EXPECT_TRUE(at_155_running);
  vessel(160.0);
  clock.advance_ms(100);
  serve_requests();
  refresh_modules();
  sc()->run_pass();
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(ended_with(), ERR_PUMPBACK_PRESSURE);
  // Before IDLE's own pass could do it.
  EXPECT_EQ(level("PP"), 0);
  EXPECT_EQ(level("CV_SOL"), 0);
  EXPECT_EQ(level("PUMP_SOL"), 0);
  EXPECT_EQ(level("BAG_SOL"), 0);
  EXPECT_EQ(results(PUMP_BACK).err, uint32_t(ERR_PUMPBACK_PRESSURE));
  EXPECT_FALSE(results(PUMP_BACK).success);
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 1u);
  EXPECT_TRUE(has(env.take_errors(), "pump_back", 40, ERR_PUMPBACK_PRESSURE));
}

// A bag already below the threshold still pumps for the minimum run time; one that stays
// above it gives 41 at the time-out and leaves the fill unknown.
TEST_F(PumpBack, MinimumRunTimeAndTimeOut) {
  uint32_t pump_ms = 0;
  run(PUMP_BACK, [&](const std::string& ss, uint32_t ms) {
    if (ss == PUMP_BACK::PB_PUMPBACK) {
      bag(-4.0, 0.0);
      pump_ms = ms;
    }
  });
  EXPECT_EQ(ended_with(), ERR_NONE);
  EXPECT_GE(pump_ms, 900u);
  EXPECT_LT(pump_ms, 1200u);

  run(PUMP_BACK, [&](const std::string& ss, uint32_t ms) {
    if (ss == PUMP_BACK::PB_PUMPBACK) {
      bag(-1.0, 0.0);
      pump_ms = ms;
    }
  });
  EXPECT_EQ(ended_with(), ERR_PUMPBACK_TIMEOUT);
  EXPECT_GE(pump_ms, 4900u);
  EXPECT_EQ(bag_cfg().bag_fill_unknown, 1u);
  loop_pass();
  EXPECT_EQ(level("PP"), 0);
}

// The touch screen's commands 2, 3 and 1 run the three functions to their results.
TEST_F(GasFunctions, UiCommandsRunTheFunctions) {
  struct cmd_case {
    UI_CMD_T cmd;
    ZUL_STATE_T state;
  };
  const cmd_case cases[] = {{CMD_EVAC_HOSE, EVAC_HOSE}, {CMD_EVAC_BAG, EVAC_BAG}, {CMD_PUMP_BACK, PUMP_BACK}};
  set_vessel(20.0);
  UI_CMD_HANDLER* ui = UI_CMD_HANDLER::getInstance();
  for (const cmd_case& c : cases) {
    SCOPED_TRACE(state_name(c.state));
    sc()->prev_state = IDLE;
    ui->cmd = UI_CMD{};
    ui->cmd.id = c.cmd;
    ASSERT_EQ(ui->process_cmd(sc()), ERR_NONE);
    bool entered = false;
    for (int i = 0; i < 3000 && !(entered && sc()->cur_state == IDLE); ++i) {
      const std::string ss = sc()->cur_state == c.state ? sc()->get_state(c.state)->get_substate_name() : "";
      if (ss == EVAC_HOSE::EH_EVAC) vessel(-3.0);
      if (ss == EVAC_HOSE::EH_SETTLE) vessel(-3.0);
      if (ss == EVAC_BAG::EB_EVAC || ss == PUMP_BACK::PB_PUMPBACK) bag(-3.0, 0.0);
      loop_pass();
      entered = entered || sc()->cur_state == c.state;
    }
    EXPECT_TRUE(entered);
    EXPECT_EQ(sc()->prev_state, c.state);
    UI_DATA d{};
    ui->fill_ui_data(&d, sc(), false);
    EXPECT_EQ(d.prev_state, static_cast<int32_t>(c.state));
    EXPECT_EQ(d.state_err, 0);
    EXPECT_TRUE(d.state_results.press.success);
    EXPECT_DOUBLE_EQ(d.state_results.press.press_reading, -3.0);
    set_vessel(20.0);
  }
}

// Without the controller's lines the states are not constructed: each entry answers 35.
class GasFunctionsMissingLine : public rig::bench {
 protected:
  void SetUp() override {
    build([](zul::gpio_sim::state& s) { s.set_faults(1, 16, zul::gpio_sim::FAULT_REFUSE); });  // "PP"
  }
};

TEST_F(GasFunctionsMissingLine, EntryAnswersNotConstructed) {
  ASSERT_EQ(sc()->gpio_err, ERR_GPIO_MISSING);
  ZUL_STATE* const states[] = {EVAC_HOSE::getInstance(), EVAC_BAG::getInstance(), PUMP_BACK::getInstance()};
  for (ZUL_STATE* st : states) {
    EXPECT_FALSE(st->constructed);
    EXPECT_EQ(st->enter(), ERR_NOT_CONSTRUCTED);
  }
  // Refused before the bag fill is touched.
  EXPECT_EQ(ctrl()->cfg.state_cfg.bag.bag_fill_unknown, 0u);
}

// Every function that judges module or pressure readings stops with the code of the
// service that ended while it ran (its readings are frozen from then on).
TEST_F(GasFunctions, EachJudgingFunctionStopsWhenItsServiceEnds) {
  struct service_case {
    ZUL_STATE_T state;
    bool adc;  // zul_adc ends, else zul_mod
    TAV_ERR_T code;
  };
  const service_case cases[] = {
      {LEAK_CHECK, false, ERR_MODULE_SERVICE}, {DRY_SYSTEM, false, ERR_MODULE_SERVICE},
      {ZERO_SF6, false, ERR_MODULE_SERVICE},   {VESSEL_TEST, false, ERR_MODULE_SERVICE},
      {EVAC_HOSE, false, ERR_MODULE_SERVICE},  {EVAC_HOSE, true, ERR_ADC_SERVICE},
      {EVAC_BAG, false, ERR_MODULE_SERVICE},   {EVAC_BAG, true, ERR_ADC_SERVICE},
      {PUMP_BACK, false, ERR_MODULE_SERVICE},  {PUMP_BACK, true, ERR_ADC_SERVICE},
  };
  for (const service_case& c : cases) {
    SCOPED_TRACE(std::string(state_name(c.state)) + (c.adc ? " zul_adc" : " zul_mod"));
    bool ended = false;
    run(c.state, [&](const std::string&, uint32_t) {
      if (ended || sc()->get_state(c.state)->get_substate_index() < 1) return;
      ended = true;
      if (c.adc)
        end_adc_service();
      else
        end_module_service();
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(sc()->get_state_err(), c.code);
    if (c.adc)
      restart_adc_service();
    else
      restart_module_service();
    refresh_modules();
    bag(0.0, 0.0);
    for (int i = 0; i < 5; ++i) loop_pass();  // IDLE settles
  }
}

// A vessel module in slot 9 gives the vessel pressure, so losing zul_adc leaves the
// vessel check working: the pump must still stop with 69 once the bag pressure is gone
// (zul_adc ended) or stale (zul_adc stopped), not run on until its time-out.
TEST_F(PumpBack, StopsWith69WhenTheBagPressureIsGoneOrStale) {
  live[9]->plug_named(PSI, "P-9", 0.0, [&](MODULE_COMMON::module_sens_data_t& d) {
    d.psi_rolling_average = 64.7;  // 50 psig
    d.spec.psi.counts = sc()->state_cfg.module_vessel_dc_counts + 1000;
  });
  module_list[9]->update_module(sc()->cur_state);
  ASSERT_TRUE(sc()->vessel_module_sensing());
  for (bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "zul_adc ended" : "zul_adc stopped");
    bag(0.02, 0.0);
    const auto never_empty = [this](const std::string& ss, uint32_t) {
      if (ss == PUMP_BACK::PB_PUMPBACK && !adc_frozen && adc->server_alive()) bag(-1.0, 0.2);
    };
    ASSERT_TRUE(run_to(PUMP_BACK, PUMP_BACK::PB_PUMPBACK, never_empty));
    if (ended)
      end_adc_service();
    else
      adc_frozen = true;
    ZUL_STATE* st = sc()->get_state(PUMP_BACK);
    for (int i = 0; i < 3000 && sc()->cur_state == PUMP_BACK; ++i) {
      never_empty(st->get_substate_name(), st->substate_elapsed_ms());
      loop_pass();
    }
    EXPECT_EQ(sc()->cur_state, IDLE);
    EXPECT_EQ(ended_with(), ERR_ADC_SERVICE);
    loop_pass();  // IDLE's first pass
    EXPECT_EQ(level("PP"), 0);
    adc_frozen = false;
    if (ended) restart_adc_service();
    for (int i = 0; i < 5; ++i) loop_pass();
  }
}

// A pressure that is no number decides nothing: hose settling, the pump-back's vessel
// check and the bag pumping each stop on it (19) instead of passing or pumping on.
TEST_F(GasFunctions, NonFinitePressureStopsTheFunction) {
  const double nan = std::nan("");
  struct nan_case {
    const char* what;
    ZUL_STATE_T state;
    const char* substate;
    bool bag_nan;  // else the vessel
  } cases[] = {
      {"hose settling", EVAC_HOSE, EVAC_HOSE::EH_SETTLE, false},
      {"pump-back vessel", PUMP_BACK, PUMP_BACK::PB_PUMPBACK, false},
      {"pump-back bag", PUMP_BACK, PUMP_BACK::PB_PUMPBACK, true},
      {"bag evacuation", EVAC_BAG, EVAC_BAG::EB_EVAC, true},
  };
  for (const nan_case& c : cases) {
    SCOPED_TRACE(c.what);
    set_vessel(c.state == PUMP_BACK ? 50.0 : 0.0);
    bag(0.02, 0.0);
    run(c.state, [&](const std::string& ss, uint32_t ms) {
      if (c.state == EVAC_HOSE) vessel(ss == EVAC_HOSE::EH_SETTLE ? nan : -3.0);
      if (ss != c.substate) return;
      if (c.bag_nan)
        bag(nan, 0.0);
      else if (c.state == PUMP_BACK)
        vessel(nan);
      (void)ms;
    });
    EXPECT_EQ(ended_with(), ERR_BAD_READING);
    for (int i = 0; i < 3; ++i) loop_pass();
    EXPECT_EQ(level("PP"), 0);
  }
}
