// The state controller: requests, transitions through IDLE, cancels, pump, valves,
// vessel pressure and bag fill. Driven pass by pass on the fake clock.
#include "state_test_rig.h"

#include <cmath>
#include <cstring>

#include "function_states.h"
#include "idle.h"
#include "tav_cfg.h"

using rig::bench;
using rig::scripted_state;

namespace {

constexpr double kAtm = 14.50377;

class StateController : public bench {
 protected:
  // Plugs scripted states in (before init) and starts the machine.
  void start(std::initializer_list<ZUL_STATE_T> scripted_at = {EVAC_HOSE}) {
    register_function_states(*sc());
    for (ZUL_STATE_T s : scripted_at) {
      scripted.push_back(std::make_unique<scripted_state>(2));
      sc()->set_state(s, scripted.back().get());
    }
    ASSERT_EQ(sc()->init(), IDLE);
  }
  scripted_state* script(size_t i = 0) { return scripted.at(i).get(); }

  // Lets IDLE settle and wait; then a request is taken within two passes.
  void settle() {
    ASSERT_GT(passes_until([&] {
                return sc()->cur_state == IDLE && IDLE::getInstance()->substate_index == 1 &&
                       IDLE::getInstance()->substate_sw.running;
              }),
              0);
  }
  // Requests a state and runs until it is running; the passes it took.
  int start_function(ZUL_STATE_T s) {
    EXPECT_EQ(sc()->try_set_next_state(s), ERR_NONE);
    return passes_until([&] { return sc()->cur_state == s; }, 100);
  }

  // Every gas-path line of the controller.
  std::vector<std::string> gas_path() {
    std::vector<std::string> names;
    for (const gpio_def_t& d : gpio_defs)
      if (d.name != "EXSA" && d.name != "EXSC" && d.name != "SA9_2") names.push_back(d.name);
    return names;
  }
  void open_everything() {
    for (const auto& n : gas_path()) ASSERT_EQ(get_ctrl_gpio(n)->set_state(GPIO_STATE_ON), 0) << n;
  }

  std::vector<std::unique_ptr<scripted_state>> scripted;
};

}  // namespace

TEST_F(StateController, StartsInIdleForReal) {
  start();
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(sc()->get_state(IDLE), IDLE::getInstance());
  EXPECT_FALSE(IDLE::getInstance()->completed);  // IDLE::enter ran
  EXPECT_TRUE(sc()->state_clock.running);
  clock.advance_ms(500);
  EXPECT_EQ(sc()->get_state_elapsed_ms(), 500u);
  // With a request at start-up, IDLE settles for > 3000 ms, then waits one pass.
  EXPECT_EQ(sc()->try_set_next_state(EVAC_HOSE), ERR_NONE);
  EXPECT_EQ(passes_until([&] { return sc()->cur_state == EVAC_HOSE; }), 34);
  EXPECT_EQ(sc()->prev_state, IDLE);
}

TEST_F(StateController, RequestTable) {
  start({EVAC_HOSE, EVAC_BAG, RUN_SAMPLES, PUMP_BACK, LEAK_CHECK});
  struct request_case {
    ZUL_STATE_T cur;
    unsigned requested;
    bool limit;
    TAV_ERR_T rc;
    ZUL_STATE_T next_after;
  };
  const request_case cases[] = {
      {IDLE, EVAC_HOSE, false, ERR_NONE, EVAC_HOSE},
      {IDLE, RUN_SAMPLES, false, ERR_NONE, RUN_SAMPLES},
      {IDLE, IDLE, false, ERR_NONE, IDLE},              // no change asked
      {IDLE, 9, false, ERR_GENERIC, IDLE},              // out of range
      {IDLE, 1000, true, ERR_GENERIC, IDLE},
      {EVAC_HOSE, LEAK_CHECK, false, ERR_NONE, IDLE},   // only through IDLE: ignored
      {EVAC_HOSE, IDLE, false, ERR_NONE, IDLE},
      {IDLE, RUN_SAMPLES, true, ERR_BAG_FULL, IDLE},    // pressure limit
      {IDLE, LEAK_CHECK, true, ERR_BAG_FULL, IDLE},
      {IDLE, EVAC_HOSE, true, ERR_NONE, EVAC_HOSE},     // the evacuations and pump-back go on
      {IDLE, EVAC_BAG, true, ERR_NONE, EVAC_BAG},
      {IDLE, PUMP_BACK, true, ERR_NONE, PUMP_BACK},
      {EVAC_BAG, RUN_SAMPLES, true, ERR_BAG_FULL, IDLE},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(state_name(tc.cur)) + " -> " + std::to_string(tc.requested) +
                 (tc.limit ? " (limit)" : ""));
    sc()->cur_state = tc.cur;
    sc()->next_state = IDLE;
    sc()->pressure_limit = tc.limit;
    env.take_errors();
    EXPECT_EQ(sc()->try_set_next_state(tc.requested), tc.rc);
    EXPECT_EQ(sc()->next_state, tc.next_after);
    EXPECT_EQ(has(env.take_errors(), "zul_state_controller", 196, ERR_BAG_FULL), tc.rc == ERR_BAG_FULL);
  }
  // A later request replaces an earlier one.
  sc()->cur_state = IDLE;
  sc()->pressure_limit = false;
  sc()->try_set_next_state(EVAC_HOSE);
  sc()->try_set_next_state(LEAK_CHECK);
  EXPECT_EQ(sc()->next_state, LEAK_CHECK);
}

TEST_F(StateController, NormalFunctionRunsAndReturnsThroughIdle) {
  start();
  settle();
  EXPECT_LE(start_function(EVAC_HOSE), 2);
  scripted_state* st = script();
  EXPECT_EQ(st->enters, 1);
  EXPECT_EQ(sc()->prev_state, IDLE);
  EXPECT_EQ(sc()->next_state, IDLE);
  // Two instant substates: four passes, then the controller takes it back to IDLE.
  EXPECT_EQ(passes_until([&] { return sc()->cur_state == IDLE; }), 4);
  EXPECT_EQ(sc()->prev_state, EVAC_HOSE);
  EXPECT_EQ(st->cancels, 0);
  EXPECT_FALSE(st->last_results_cancelled);
  state_results_t res;
  EXPECT_EQ(sc()->get_previous_state_results(&res), ERR_NONE);
  EXPECT_TRUE(res.press.success);
  EXPECT_EQ(sc()->get_state_err(), ERR_NONE);
  EXPECT_EQ(sc()->get_previous_state_results(nullptr), ERR_BAD_ARG);
}

TEST_F(StateController, TransitionRulesOfEnterState) {
  start({EVAC_HOSE, LEAK_CHECK});
  scripted_state* hose = script(0);
  sc()->next_state = EVAC_HOSE;
  IDLE::getInstance()->completed = true;
  EXPECT_EQ(sc()->enter_state(EVAC_HOSE, false, false), EVAC_HOSE);
  // No way from one function to another.
  EXPECT_EQ(sc()->enter_state(LEAK_CHECK, false, false), EVAC_HOSE);
  EXPECT_EQ(script(1)->enters, 0);
  // A state that has not completed is not left by a normal change.
  EXPECT_FALSE(hose->completed);
  EXPECT_EQ(sc()->enter_state(IDLE, false, false), EVAC_HOSE);
  // A failure forces the way back and cancels the state.
  EXPECT_EQ(sc()->enter_state(IDLE, true, false), IDLE);
  EXPECT_EQ(hose->cancels, 1);
  EXPECT_TRUE(hose->last_results_cancelled);
  EXPECT_EQ(sc()->prev_state, EVAC_HOSE);
}

TEST_F(StateController, StateRefusedAtEntryKeepsItsCode) {
  start();
  scripted_state* st = script();
  st->enter_code = ERR_NO_VESSEL_SENSOR;
  settle();
  env.take_errors();
  ASSERT_EQ(sc()->try_set_next_state(EVAC_HOSE), ERR_NONE);
  // Within the pass that takes the request: refused, cancelled, and IDLE running again.
  EXPECT_LE(passes_until([&] { return st->enters == 1; }, 3), 2);
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(sc()->prev_state, EVAC_HOSE);
  EXPECT_EQ(sc()->next_state, IDLE);
  EXPECT_EQ(st->cancels, 1);
  EXPECT_EQ(st->result, ERR_NO_VESSEL_SENSOR);
  EXPECT_EQ(sc()->get_state_err(), ERR_NO_VESSEL_SENSOR);
  state_results_t res;
  ASSERT_EQ(sc()->get_previous_state_results(&res), ERR_NONE);
  EXPECT_FALSE(res.press.success);
  EXPECT_EQ(res.press.err, static_cast<uint32_t>(ERR_NO_VESSEL_SENSOR));
  EXPECT_TRUE(has(env.take_errors(), "zul_state_controller", 302, ERR_NO_VESSEL_SENSOR));
  // IDLE was entered anew: it settles again before it waits.
  EXPECT_EQ(IDLE::getInstance()->substate_index, 0u);
}

TEST_F(StateController, FailingSubstateEndsTheFunction) {
  start();
  scripted_state* st = script();
  st->fail_exit_at = 1;
  st->fail_code = ERR_HOSE_TIMEOUT;
  settle();
  start_function(EVAC_HOSE);
  EXPECT_EQ(passes_until([&] { return sc()->cur_state == IDLE; }), 4);
  EXPECT_EQ(st->cancels, 1);
  EXPECT_EQ(sc()->get_state_err(), ERR_HOSE_TIMEOUT);
}

TEST_F(StateController, MissingStateIsRecordedAndIdleStays) {
  start();
  sc()->set_state(VESSEL_TEST, nullptr);  // the state object is gone
  settle();
  env.take_errors();
  ASSERT_EQ(sc()->try_set_next_state(VESSEL_TEST), ERR_NONE);
  pass();
  pass();
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_TRUE(has(env.take_errors(), "zul_state_controller", 250, ERR_BAD_ARG));
  // Answered once: the request is gone and later passes record nothing more.
  EXPECT_EQ(sc()->next_state, IDLE);
  for (int i = 0; i < 20; ++i) pass();
  EXPECT_FALSE(has(env.take_errors(), "zul_state_controller", 250, ERR_BAD_ARG));
}

TEST_F(StateController, CancelDropsTheRequestWaitingInIdle) {
  struct pending_case {
    const char* what;
    bool user;
    ZUL_STATE_T requested;
    ZUL_STATE_T pending_after;
  };
  const pending_case cases[] = {
      {"operator cancel, sample run", true, RUN_SAMPLES, IDLE},
      {"operator cancel, bag evacuation", true, EVAC_BAG, IDLE},
      {"pressure limit, sample run", false, RUN_SAMPLES, IDLE},
      {"pressure limit, leak check", false, LEAK_CHECK, IDLE},
      // The evacuations and the pump-back lower the pressure: the limit leaves them waiting.
      {"pressure limit, bag evacuation", false, EVAC_BAG, EVAC_BAG},
      {"pressure limit, pump-back", false, PUMP_BACK, PUMP_BACK},
  };
  start({RUN_SAMPLES, EVAC_BAG, LEAK_CHECK, PUMP_BACK});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    sc()->next_state = IDLE;
    ASSERT_EQ(sc()->try_set_next_state(tc.requested), ERR_NONE);
    if (tc.user)
      EXPECT_EQ(sc()->cancel(), ERR_NONE);
    else
      EXPECT_EQ(sc()->hard_cancel(false, ERR_BAG_FULL), ERR_NONE);
    EXPECT_EQ(sc()->next_state, tc.pending_after);
    EXPECT_EQ(sc()->cur_state, IDLE);
  }
  // A dropped request does not start later.
  sc()->next_state = IDLE;
  settle();
  ASSERT_EQ(sc()->try_set_next_state(RUN_SAMPLES), ERR_NONE);
  sc()->cancel();
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(script(0)->enters, 0);
}

// zul_adc signals the pressure limit on every conversion while the bag stays full. The
// first cancel shuts the gas path (and turns the test LEDs off); the repeats find nothing
// to stop and leave the module line free for the requests that matter.
TEST_F(StateController, BagHeldAtItsLimitDoesNotFloodTheModuleLine) {
  start();
  settle();
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) plug(slot, MODULE_COMMON::H2O);
  open_everything();
  ASSERT_EQ(sc()->control_pump(PUMP_ON), ERR_NONE);
  MODULE_COMMON::ZUL_MODULE_REQ req{};
  auto drain = [&] {
    int n = 0;
    while (modules_reader->read_queue(&req, sizeof req) == ERR_NONE) ++n;
    return n;
  };
  drain();
  env.take_errors();
  // 10 s at 16 conversions a second, passes of 62 ms between them.
  for (int i = 0; i < 160; ++i) {
    EXPECT_EQ(sc()->hard_cancel(false, ERR_BAG_FULL), ERR_NONE);
    if (i == 0) {
      for (const auto& n : gas_path()) EXPECT_EQ(level(n), 0) << n;
      EXPECT_EQ(drain(), int(ZUL_SOLENOID_SLOTS));  // one test-LED-off request per module
      EXPECT_TRUE(sc()->idle_at_rest());
    }
    pass(62);
  }
  EXPECT_EQ(drain(), 0);
  for (const _tav_err_t& e : env.take_errors())
    EXPECT_NE(e.code, ERR_QUEUE_SOFT_FAIL) << e.source << ":" << e.line;
  // Something opened meanwhile is shut again by the next signal.
  ASSERT_EQ(get_ctrl_gpio("BAG_SOL")->set_state(GPIO_STATE_ON), 0);
  EXPECT_FALSE(sc()->idle_at_rest());
  sc()->hard_cancel(false, ERR_BAG_FULL);
  EXPECT_EQ(level("BAG_SOL"), 0);
  EXPECT_EQ(drain(), int(ZUL_SOLENOID_SLOTS));
}

// The control loop says "Hard cancel from adc" when the signal is news, not on every conversion.
TEST_F(StateController, PressureLimitCancelIsNewsOncePerEpisode) {
  start();
  settle();
  sc()->close_all_sols();
  EXPECT_TRUE(sc()->note_pressure_limit_cancel());  // the first ever
  for (int i = 0; i < 30; ++i) {
    clock.advance_ms(62);
    EXPECT_FALSE(sc()->note_pressure_limit_cancel()) << i;  // the same episode, nothing to stop
  }
  ASSERT_EQ(get_ctrl_gpio("PP")->set_state(GPIO_STATE_ON), 0);
  EXPECT_TRUE(sc()->note_pressure_limit_cancel());  // something to stop
  sc()->hard_cancel(false, ERR_BAG_FULL);
  clock.advance_ms(ZUL_STATE_CONTROLLER::PRESSURE_LIMIT_QUIET_MS - 1);
  EXPECT_FALSE(sc()->note_pressure_limit_cancel());
  clock.advance_ms(ZUL_STATE_CONTROLLER::PRESSURE_LIMIT_QUIET_MS);  // the limit was quiet: a new episode
  EXPECT_TRUE(sc()->note_pressure_limit_cancel());
}

TEST_F(StateController, ConfigurationIsCopiedAtEveryStep) {
  start();
  settle();
  ctrl()->cfg.state_cfg.heat_idle_tm = 1234;
  ctrl()->cfg.state_cfg.eh_timeout_ms = 777;
  EXPECT_LE(passes_until([&] { return sc()->state_cfg.heat_idle_tm == 1234; }, 5), 2);
  for (ZUL_STATE* s : {sc()->get_state(IDLE), sc()->get_state(EVAC_HOSE)}) {
    EXPECT_EQ(s->state_cfg.heat_idle_tm, 1234u);
    EXPECT_EQ(s->state_cfg.eh_timeout_ms, 777u);
  }
}

TEST_F(StateController, HardCancelTable) {
  struct cancel_case {
    const char* what;
    bool user;
    TAV_ERR_T code;
    TAV_ERR_T result_after;
  };
  const cancel_case cases[] = {
      {"operator", true, ERR_NONE, ERR_NONE},
      {"pressure limit", false, ERR_BAG_FULL, ERR_BAG_FULL},
  };
  start();
  scripted_state* st = script();
  st->fail_exit_at = 99;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    settle();
    ASSERT_GT(start_function(EVAC_HOSE), 0);
    open_everything();
    sc()->control_pump(PUMP_ON);
    const int cancels_before = st->cancels;
    if (tc.user)
      EXPECT_EQ(sc()->cancel(), ERR_NONE);
    else
      EXPECT_EQ(sc()->hard_cancel(false, tc.code), ERR_NONE);
    for (const auto& n : gas_path()) EXPECT_EQ(level(n), 0) << n;
    EXPECT_EQ(sc()->cur_state, IDLE);
    EXPECT_EQ(sc()->prev_state, EVAC_HOSE);
    EXPECT_EQ(st->cancels, cancels_before + 1);
    EXPECT_EQ(st->result, tc.result_after);
    state_results_t res;
    ASSERT_EQ(sc()->get_previous_state_results(&res), ERR_NONE);
    // A cancel is never reported as success.
    EXPECT_FALSE(res.press.success);
    EXPECT_TRUE(res.press.cancelled);
    EXPECT_EQ(res.press.err, static_cast<uint32_t>(tc.result_after));
  }
}

TEST_F(StateController, CancelInIdleShutsTheGasPathAndIdleGoesOn) {
  start();
  settle();
  open_everything();
  class IDLE* idle = IDLE::getInstance();
  const uint32_t index = idle->substate_index;
  EXPECT_EQ(sc()->cancel(), ERR_NONE);
  for (const auto& n : gas_path()) EXPECT_EQ(level(n), 0) << n;
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(idle->substate_index, index);  // not entered again
  EXPECT_TRUE(idle->substate_sw.running);
}

TEST_F(StateController, PumpRunTimeAccounting) {
  start();
  ZUL_CTRL_CFG& cfg = ctrl()->cfg;
  cfg.pump_run_time_s = 0;
  // On, 5 s, off: 5 s added and saved.
  EXPECT_EQ(sc()->control_pump(PUMP_ON), ERR_NONE);
  EXPECT_EQ(level("PP"), 1);
  clock.advance_ms(5000);
  EXPECT_EQ(sc()->control_pump(PUMP_OFF), ERR_NONE);
  EXPECT_EQ(level("PP"), 0);
  EXPECT_EQ(cfg.pump_run_time_s, 5u);
  // Switching on while it runs keeps the first start.
  sc()->control_pump(PUMP_ON);
  clock.advance_ms(3000);
  sc()->control_pump(PUMP_ON);
  clock.advance_ms(3000);
  sc()->control_pump(PUMP_OFF);
  EXPECT_EQ(cfg.pump_run_time_s, 11u);
  // Off without on adds nothing, but still stops a pump driven on by name.
  ASSERT_EQ(get_ctrl_gpio("PP")->set_state(GPIO_STATE_ON), 0);
  clock.advance_ms(9000);
  EXPECT_EQ(sc()->control_pump(PUMP_OFF), ERR_NONE);
  EXPECT_EQ(level("PP"), 0);
  EXPECT_EQ(cfg.pump_run_time_s, 11u);
  ZUL_CTRL_CFG disk;
  ASSERT_EQ(TAV_CFG::read_cfg(ZUL_CTRL::cfg_path(), &disk), 0);
  EXPECT_EQ(disk.pump_run_time_s, 11u);
  // On and off within the same second: nothing added, recorded.
  env.take_errors();
  clock.advance_ms(1000 - (zul::mono_ms() % 1000));  // to the start of a second
  sc()->control_pump(PUMP_ON);
  clock.advance_ms(300);
  EXPECT_EQ(sc()->control_pump(PUMP_OFF), ERR_NONE);
  EXPECT_EQ(cfg.pump_run_time_s, 11u);
  EXPECT_TRUE(has(env.take_errors(), "zul_state_controller", 899, ERR_NOT_HANDLED));
  // Reaching the service interval is recorded, and switching still answers 0.
  cfg.state_cfg.pump_max_run_time_s = 12;
  sc()->control_pump(PUMP_ON);
  clock.advance_ms(2000);
  EXPECT_EQ(sc()->control_pump(PUMP_OFF), ERR_NONE);
  EXPECT_TRUE(has(env.take_errors(), "zul_state_controller", 889, ERR_PUMP_SERVICE));
  // A pump line that does not switch off is reported, accounting or not.
  sc()->control_pump(PUMP_ON);
  clock.advance_ms(2000);
  fault("PP", zul::gpio_sim::FAULT_SET);
  EXPECT_EQ(sc()->control_pump(PUMP_OFF), ERR_GPIO_SET);
}

TEST_F(StateController, ValveGroupsDriveEveryLineAndAnswerTheFirstFailure) {
  start();
  struct group_case {
    const char* what;
    bool open;
    std::function<TAV_ERR_T()> call;
    std::vector<std::string> untouched;  // lines the group leaves alone
  };
  const group_case cases[] = {
      {"open_all_sols", true, [&] { return sc()->open_all_sols(); }, {"PP"}},
      {"close_all_sols", false, [&] { return sc()->close_all_sols(); }, {"PP"}},
      {"close_all_sols_except_bag", false, [&] { return sc()->close_all_sols_except_bag(); }, {"PP", "BAG_SOL"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    fault("PUMP_SOL", zul::gpio_sim::FAULT_NONE);
    for (const auto& n : gas_path()) get_ctrl_gpio(n)->set_state(tc.open ? GPIO_STATE_OFF : GPIO_STATE_ON);
    // "PUMP_SOL" is driven first after the module valves; the lines after it must still move.
    fault("PUMP_SOL", zul::gpio_sim::FAULT_SET);
    EXPECT_EQ(tc.call(), ERR_GPIO_SET);
    for (const auto& n : gas_path()) {
      if (n == "PUMP_SOL") continue;
      const bool untouched = std::find(tc.untouched.begin(), tc.untouched.end(), n) != tc.untouched.end();
      const int expect = untouched ? (tc.open ? 0 : 1) : (tc.open ? 1 : 0);
      EXPECT_EQ(level(n), expect) << n;
    }
  }
}

TEST_F(StateController, BypassAndCvGroupsStopAtTheFirstFailure) {
  start();
  fault("BYPASSB", zul::gpio_sim::FAULT_SET);
  EXPECT_EQ(sc()->open_bypass(), ERR_GPIO_SET);
  EXPECT_EQ(level("BYPASSA"), 1);
  EXPECT_EQ(level("BYPASS_SOL"), 0);
  EXPECT_EQ(sc()->open_cv_sol(), ERR_NONE);
  EXPECT_EQ(level("CV_SOL"), 1);
  EXPECT_EQ(level("PUMP_SOL"), 1);
  EXPECT_EQ(sc()->open_sol(nullptr), ERR_GPIO_MISSING);
  EXPECT_EQ(sc()->close_sol(nullptr), ERR_GPIO_MISSING);
}

TEST_F(StateController, NamedLinesAreDrivenOnlyInIdle) {
  start();
  TAV_ERR_T err = ERR_NONE;
  EXPECT_EQ(sc()->get_gpio("NOPE", &err), nullptr);
  EXPECT_EQ(err, ERR_GPIO_MISSING);
  EXPECT_EQ(sc()->try_open_sol("EXSA"), ERR_NONE);
  EXPECT_EQ(level("EXSA"), 1);
  EXPECT_EQ(sc()->try_open_sol("NOPE"), ERR_GPIO_MISSING);
  EXPECT_EQ(sc()->try_open_sol(nullptr), ERR_GENERIC);
  sc()->cur_state = EVAC_HOSE;
  EXPECT_EQ(sc()->try_close_sol("EXSA"), ERR_GENERIC);
  EXPECT_EQ(level("EXSA"), 1);
  sc()->cur_state = IDLE;
  EXPECT_EQ(sc()->try_close_sol("EXSA"), ERR_NONE);
  EXPECT_EQ(level("EXSA"), 0);
}

TEST_F(StateController, VesselPressureTable) {
  start();
  constexpr double kOffset = 14.503;  // the ADC channel's default gauge offset
  struct vessel_case {
    const char* what;
    MODULE_COMMON::module_t slot9;  // DC: slot 9 empty
    uint32_t counts;                // raw counts of the slot-9 sensor
    bool adc_valid;
    double adc_psi;
    bool is_guage;
    bool gauge;
    TAV_ERR_T rc;
    double expect;
  };
  const vessel_case cases[] = {
      {"slot 9 sensing, absolute", MODULE_COMMON::PSI, 5000, true, 40.0, false, false, ERR_NONE, 30.0},
      {"slot 9 sensing, gauge", MODULE_COMMON::PSI, 5000, true, 40.0, false, true, ERR_NONE, 30.0 - kAtm},
      {"slot 9 dead sensor, ADC used", MODULE_COMMON::PSI, 1000, true, 40.0, false, false, ERR_NONE, 40.0},
      {"slot 9 dead sensor, no ADC", MODULE_COMMON::PSI, 0, false, 40.0, false, true, ERR_NO_VESSEL_SENSOR, 0.0},
      {"slot 9 not a PSI module", MODULE_COMMON::H2O, 5000, true, 40.0, false, false, ERR_NONE, 40.0},
      {"adc absolute sensor, absolute", MODULE_COMMON::DC, 0, true, 40.0, false, false, ERR_NONE, 40.0},
      {"adc absolute sensor, gauge", MODULE_COMMON::DC, 0, true, 40.0, false, true, ERR_NONE, 40.0 - kOffset},
      {"adc gauge sensor at 10 psig, gauge", MODULE_COMMON::DC, 0, true, 10.0, true, true, ERR_NONE, 10.0},
      {"adc gauge sensor at 10 psig, absolute", MODULE_COMMON::DC, 0, true, 10.0, true, false, ERR_NONE,
       10.0 + kOffset},
      {"no sensor", MODULE_COMMON::DC, 0, false, 40.0, false, true, ERR_NO_VESSEL_SENSOR, 0.0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    if (tc.slot9 == MODULE_COMMON::DC)
      unplug(9);
    else
      plug(9, tc.slot9, 30.0, tc.counts);
    set_adc(ADC_VESSEL_CHANNEL, tc.adc_valid, tc.adc_psi, tc.is_guage, kOffset);
    double p = -99.0;
    EXPECT_EQ(sc()->get_vessel_pressure(&p, tc.gauge), tc.rc);
    EXPECT_NEAR(p, tc.expect, 1e-9);
    // One rule for both: the pressure comes from a sensor exactly when one is said to be there.
    EXPECT_EQ(sc()->get_vessel_sensor_connected(), tc.rc == ERR_NONE);
  }
  EXPECT_EQ(sc()->get_vessel_pressure(nullptr, true), ERR_BAD_ARG);
}

TEST_F(StateController, VesselSensorConnectedTable) {
  start();
  struct sensor_case {
    const char* what;
    MODULE_COMMON::module_t type;  // DC: slot 9 empty
    uint32_t counts;
    bool adc_valid;
    bool expect;
  };
  const sensor_case cases[] = {
      {"PSI module above the count limit", MODULE_COMMON::PSI, 1001, false, true},
      {"PSI module at the count limit", MODULE_COMMON::PSI, 1000, false, false},
      {"PSI module at the limit, ADC sensor", MODULE_COMMON::PSI, 1000, true, true},
      {"another module type", MODULE_COMMON::H2O, 5000, false, false},
      {"empty slot, ADC sensor", MODULE_COMMON::DC, 0, true, true},
      {"nothing", MODULE_COMMON::DC, 0, false, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    if (tc.type == MODULE_COMMON::DC)
      unplug(9);
    else
      plug(9, tc.type, 20.0, tc.counts);
    set_adc(ADC_VESSEL_CHANNEL, tc.adc_valid, 20.0);
    EXPECT_EQ(sc()->get_vessel_sensor_connected(), tc.expect);
  }
}

TEST_F(StateController, BagFillGrowsWithFlowingModulesAndSavesThrottled) {
  start({EVAC_HOSE});
  ZUL_BAG_CFG& bag = ctrl()->cfg.state_cfg.bag;
  bag.bag_fill_persistent_ms = 0;
  plug(0, MODULE_COMMON::H2O);
  plug(1, MODULE_COMMON::SF6);
  plug(2, MODULE_COMMON::O2);
  auto disk_fill = [&] {
    ZUL_CTRL_CFG disk;
    EXPECT_EQ(TAV_CFG::read_cfg(ZUL_CTRL::cfg_path(), &disk), 0);
    return disk.state_cfg.bag.bag_fill_persistent_ms;
  };
  // Slots 0 and 1 flow into the bag; slot 2 has only its A valve open.
  for (const char* n : {"SA1", "SB1", "SA2", "SB2", "SA3", "BAG_SOL"}) get_ctrl_gpio(n)->set_state(GPIO_STATE_ON);
  sc()->update_bag_fill();  // nothing has elapsed yet
  clock.advance_ms(250);
  sc()->update_bag_fill();
  EXPECT_EQ(bag.bag_fill_persistent_ms, 500u);
  EXPECT_EQ(disk_fill(), 500u);  // the first flow is saved at once
  // Further flow is kept in memory and saved every few seconds, not every pass.
  for (int i = 0; i < 10; ++i) {
    clock.advance_ms(100);
    sc()->update_bag_fill();
  }
  EXPECT_EQ(bag.bag_fill_persistent_ms, 2500u);
  EXPECT_EQ(disk_fill(), 500u);
  for (int i = 0; i < 40; ++i) {
    clock.advance_ms(100);
    sc()->update_bag_fill();
  }
  EXPECT_EQ(bag.bag_fill_persistent_ms, 10500u);
  EXPECT_GT(disk_fill(), 500u);
  // Flow stops: the sum is saved once more.
  get_ctrl_gpio("BAG_SOL")->set_state(GPIO_STATE_OFF);
  clock.advance_ms(100);
  sc()->update_bag_fill();
  EXPECT_EQ(bag.bag_fill_persistent_ms, 10500u);
  EXPECT_EQ(disk_fill(), 10500u);
  // Outside IDLE, RUN_SAMPLES and ZERO_SF6 nothing is counted.
  get_ctrl_gpio("BAG_SOL")->set_state(GPIO_STATE_ON);
  sc()->cur_state = EVAC_HOSE;
  clock.advance_ms(1000);
  sc()->update_bag_fill();
  sc()->cur_state = IDLE;
  clock.advance_ms(100);
  sc()->update_bag_fill();
  EXPECT_EQ(bag.bag_fill_persistent_ms, 10700u);
}

TEST_F(StateController, BagFillFractionTable) {
  start();
  ZUL_BAG_CFG& bag = ctrl()->cfg.state_cfg.bag;
  double f = 0;
  bag.bag_fill_persistent_ms = 570000;
  EXPECT_EQ(sc()->get_bag_fill_perc(&f), ERR_NONE);
  EXPECT_DOUBLE_EQ(f, 0.5);
  bag.bag_fill_unknown = 1;
  EXPECT_EQ(sc()->get_bag_fill_perc(&f), ERR_BAG_FILL_UNKNOWN);
  EXPECT_EQ(f, -1.0);
  bag.bag_fill_unknown = 0;
  bag.internal_bag_capacity_l = 0.0;
  EXPECT_EQ(sc()->get_bag_fill_perc(&f), ERR_NONE);
  EXPECT_EQ(f, 1.0);  // no capacity: full, never a division by zero
  EXPECT_EQ(sc()->get_bag_fill_perc(nullptr), ERR_BAD_ARG);
}

TEST_F(StateController, BagValveThatCannotBeReadMakesTheFillUnknown) {
  start();
  ctrl()->cfg.state_cfg.bag.bag_fill_unknown = 0;
  fault("BAG_SOL", zul::gpio_sim::FAULT_READ);
  clock.advance_ms(100);
  sc()->update_bag_fill();
  double f = 0;
  EXPECT_EQ(sc()->get_bag_fill_perc(&f), ERR_BAG_FILL_UNKNOWN);
}

TEST_F(StateController, NewDayComparesTheWholeDate) {
  start();
  uint32_t& last = ctrl()->cfg.state_cfg.last_test_heat_tm;
  const std::time_t day = 1767225600;  // 2026-01-01 00:00 UTC
  struct day_case {
    const char* what;
    std::time_t last, now;
    bool expect;
  };
  const day_case cases[] = {
      {"same day", day + 3600, day + 80000, false},
      {"next day", day + 80000, day + 86400 + 10, true},
      {"same day of the next year", day + 100, day + 365 * 86400 + 100, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    last = static_cast<uint32_t>(tc.last);
    clock.set_wall(tc.now);
    EXPECT_EQ(sc()->is_new_day(), tc.expect);
  }
  sc()->set_new_day();
  EXPECT_FALSE(sc()->is_new_day());
}

TEST_F(StateController, MaximumRunTimeByState) {
  start({EVAC_HOSE, EVAC_BAG, PUMP_BACK, LEAK_CHECK, DRY_SYSTEM, ZERO_SF6});
  const ZUL_STATE_CFG& c = sc()->state_cfg;
  const MODULE_TEST_CFG& sf6 = sc()->get_state(ZERO_SF6)->state_cfg.module_cfg[MODULE_COMMON::SF6];
  struct runtime_case {
    ZUL_STATE_T s;
    uint32_t expect;
  };
  const runtime_case cases[] = {
      {IDLE, 0},
      {VESSEL_TEST, 0},
      {EVAC_HOSE, c.eh_timeout_ms + c.eh_settle_tm},
      {EVAC_BAG, c.eb_timeout_ms},
      {PUMP_BACK, c.pb_timeout_ms},
      {LEAK_CHECK, c.lc_pump_runtime + c.lc_pressure_settle_tm},
      {DRY_SYSTEM, c.ds_max_runtime},
      {ZERO_SF6, sf6.maxst_ms + 2 * sf6.max_gathertm_ms},
      {RUN_SAMPLES, c.sol_close_time_ms},  // a sample run with no module selected
  };
  for (const auto& tc : cases) {
    sc()->cur_state = tc.s;
    EXPECT_EQ(sc()->get_max_runtime(), tc.expect) << state_name(tc.s);
  }
  EXPECT_EQ(sc()->get_max_flowtime(), 0u);
  // The defaults, spelled out once.
  sc()->cur_state = ZERO_SF6;
  EXPECT_EQ(sc()->get_max_runtime(), 90000u + 2 * 20000u);
}

TEST_F(StateController, ValvesThatKeepFailingInIdleAreRecordedOnceNotEveryPass) {
  // IDLE retries its settle step on every pass while the gas path cannot be shut.
  fault("INLET_SOL", zul::gpio_sim::FAULT_SET);
  fault("CV_SOL", zul::gpio_sim::FAULT_SET);
  fault("SA2", zul::gpio_sim::FAULT_SET);
  start();
  env.take_errors();
  for (int i = 0; i < 20; ++i) pass();
  unsigned records = 0;
  for (const _tav_err_t& e : env.take_errors())
    if (std::strcmp(e.source, "zul_state_controller") == 0) records += e.count;
  EXPECT_EQ(sc()->cur_state, IDLE);
  // INLET_SOL and CV_SOL of close_all_sols, SA2 of slot 1, and the failed pass itself.
  EXPECT_LE(records, 4u) << "one record per failing line, not one per pass";
  // Once a line works again and then fails anew, the new failure is recorded.
  fault("INLET_SOL", zul::gpio_sim::FAULT_NONE);
  fault("CV_SOL", zul::gpio_sim::FAULT_NONE);
  fault("SA2", zul::gpio_sim::FAULT_NONE);
  for (int i = 0; i < 3; ++i) pass();
  env.take_errors();
  fault("CV_SOL", zul::gpio_sim::FAULT_SET);
  EXPECT_EQ(sc()->close_all_sols(), ERR_GPIO_SET);
  EXPECT_TRUE(has(env.take_errors(), "zul_state_controller", -1, ERR_GPIO_SET));
}
