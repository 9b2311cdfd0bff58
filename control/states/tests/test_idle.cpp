// The idle state: settling, the wait, request latency and the H2O heater duty cycle.
// Timelines run on the fake clock at 100 ms per control-loop pass.
#include "state_test_rig.h"

#include "function_states.h"
#include "idle.h"

using rig::bench;
using rig::scripted_state;

namespace {

// One change of a heater pin: when (ms since the machine started) and to what.
struct pin_change {
  int64_t at_ms;
  bool on;
};

class Idle : public bench {
 protected:
  void start(uint32_t heat_ms, uint32_t cool_ms) {
    ctrl()->cfg.state_cfg.heat_idle_tm = heat_ms;
    ctrl()->cfg.state_cfg.cool_idle_tm = cool_ms;
    register_function_states(*sc());
    // Built only now: a state takes the controller, which looks its lines up when it is made.
    function = std::make_unique<scripted_state>(1);
    sc()->set_state(EVAC_HOSE, function.get());
    t0_ = zul::mono_ms();
    ASSERT_EQ(sc()->init(), IDLE);
  }
  class IDLE* idle() { return IDLE::getInstance(); }
  bool pin(unsigned slot) { return module_list[slot]->local_cfg().spec.h2o.heatpin != 0; }
  int64_t now() { return zul::mono_ms() - t0_; }

  // Runs passes until `until` ms and returns the pin changes of the slot seen after each pass.
  std::vector<pin_change> watch(unsigned slot, int64_t until) {
    std::vector<pin_change> changes;
    bool last = pin(slot);
    while (now() < until) {
      pass();
      if (pin(slot) != last) {
        last = pin(slot);
        changes.push_back({now(), last});
      }
    }
    return changes;
  }
  // Requests sent to zul_mod since the last call.
  int drain_requests() {
    int n = 0;
    MODULE_COMMON::ZUL_MODULE_REQ req{};
    while (modules_reader->peek() > 0 && modules_reader->read_queue(&req, sizeof req) == 0) ++n;
    return n;
  }

  std::unique_ptr<scripted_state> function;
  int64_t t0_ = 0;
};

}  // namespace

TEST_F(Idle, HeaterCyclesTwoSecondsOnEightOff) {
  plug(0, MODULE_COMMON::H2O);
  start(2000, 8000);
  const auto changes = watch(0, 24000);
  // On at the first heater step of the wait (after the 3000 ms settle), then on 2 s,
  // off 8 s, each phase ending on the first heater step (two passes) at or after its time.
  ASSERT_GE(changes.size(), 4u);
  EXPECT_TRUE(changes[0].on);
  EXPECT_EQ(changes[0].at_ms, 3400);
  EXPECT_FALSE(changes[1].on);
  EXPECT_EQ(changes[1].at_ms - changes[0].at_ms, 2000);
  EXPECT_TRUE(changes[2].on);
  EXPECT_EQ(changes[2].at_ms - changes[1].at_ms, 8000);
  EXPECT_FALSE(changes[3].on);
  EXPECT_EQ(changes[3].at_ms - changes[2].at_ms, 2000);
}

TEST_F(Idle, LongHeatWithoutCoolingIsOffForOneHeaterStep) {
  plug(0, MODULE_COMMON::H2O);
  start(60000, 0);
  const auto changes = watch(0, 64000);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_TRUE(changes[0].on);
  EXPECT_EQ(changes[1].at_ms - changes[0].at_ms, 60000);
  EXPECT_TRUE(changes[2].on);
  EXPECT_EQ(changes[2].at_ms - changes[1].at_ms, 200);  // one heater step = two passes
}

TEST_F(Idle, DefaultDutyCycleSwitchesHeatersOff) {
  plug(0, MODULE_COMMON::H2O, 14.5, 0, /*heatpin=*/1);
  plug(1, MODULE_COMMON::SF6);
  start(0, 0);
  ASSERT_TRUE(pin(0));
  const auto changes = watch(0, 5000);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FALSE(changes[0].on);
  EXPECT_FALSE(idle()->heat_sw[0].running);
  EXPECT_FALSE(idle()->cool_sw[0].running);
  // Modules of other types are left alone.
  EXPECT_FALSE(idle()->heat_sw[1].running);
}

TEST_F(Idle, UnpluggedModuleLosesItsPhaseWithoutTouchingThePin) {
  plug(0, MODULE_COMMON::H2O);
  start(60000, 8000);
  watch(0, 3500);
  ASSERT_TRUE(pin(0));
  ASSERT_TRUE(idle()->heat_sw[0].running);
  drain_requests();
  unplug(0);
  watch(0, 5000);
  EXPECT_FALSE(idle()->heat_sw[0].running);
  EXPECT_FALSE(idle()->cool_sw[0].running);
  EXPECT_EQ(drain_requests(), 0);  // no heater request for a module that is gone
  // Back again: the cycle starts with heating.
  plug(0, MODULE_COMMON::H2O);
  watch(0, 5400);
  EXPECT_TRUE(pin(0));
  EXPECT_TRUE(idle()->heat_sw[0].running);
  EXPECT_EQ(drain_requests(), 1);
}

TEST_F(Idle, CurrentPhaseTimesTable) {
  plug(0, MODULE_COMMON::H2O);
  plug(2, MODULE_COMMON::H2O);
  start(60000, 8000);
  watch(0, 3500);  // both heating now
  // Slot 2 goes to cooling: its heating phase ended.
  stopwatch_stop(&idle()->heat_sw[2]);
  stopwatch_start(&idle()->cool_sw[2]);
  clock.advance_ms(20000);
  struct phase_case {
    const char* what;
    bool heat;
    uint8_t slot;
    uint32_t preset;
    TAV_ERR_T rc;
    uint32_t expect;
  };
  const phase_case cases[] = {
      {"heating slot", true, 0, 0, ERR_NONE, 20100},
      {"cooling slot asked for heat", true, 2, 0, ERR_NONE, 0},
      {"cooling slot", false, 2, 0, ERR_NONE, 20000},
      {"heating slot asked for cool", false, 0, 5, ERR_NONE, 5},
      {"empty slot", true, 1, 0, ERR_NONE, 0},
      {"slot above 8", true, 9, 777, ERR_NONE, 777},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    uint32_t ms = tc.preset;
    const TAV_ERR_T rc =
        tc.heat ? idle()->get_current_heat_tm(tc.slot, &ms) : idle()->get_current_cool_tm(tc.slot, &ms);
    EXPECT_EQ(rc, tc.rc);
    EXPECT_EQ(ms, tc.expect);
  }
  EXPECT_EQ(idle()->get_current_heat_tm(0, nullptr), ERR_GENERIC);
  EXPECT_EQ(idle()->get_current_cool_tm(0, nullptr), ERR_GENERIC);
}

TEST_F(Idle, ReturnFromAFunctionRealignsThePins) {
  plug(0, MODULE_COMMON::H2O);  // heating, switched off by the function
  plug(2, MODULE_COMMON::H2O);  // cooling, switched on by the function
  start(60000, 60000);
  watch(0, 3500);
  stopwatch_stop(&idle()->heat_sw[2]);
  stopwatch_start(&idle()->cool_sw[2]);
  module_list[2]->set_heatpin(false);
  // A function runs 20 s into the heating phase and changes both heaters.
  ASSERT_EQ(sc()->try_set_next_state(EVAC_HOSE), ERR_NONE);
  ASSERT_GT(passes_until([&] { return sc()->cur_state == EVAC_HOSE; }, 5), 0);
  module_list[0]->set_heatpin(false);
  module_list[2]->set_heatpin(true);
  clock.advance_ms(20000);
  uint32_t before = 0;
  idle()->get_current_heat_tm(0, &before);
  EXPECT_GE(before, 20000u);  // the phase kept its start while the function ran
  ASSERT_GT(passes_until([&] { return sc()->cur_state == IDLE; }, 5), 0);
  // Back in IDLE: slot 0 heats again from now, slot 2's heater is off, its cooling goes on.
  EXPECT_TRUE(pin(0));
  uint32_t after = 99999;
  idle()->get_current_heat_tm(0, &after);
  EXPECT_LT(after, 1000u);
  EXPECT_FALSE(pin(2));
  uint32_t cooled = 0;
  idle()->get_current_cool_tm(2, &cooled);
  EXPECT_GE(cooled, 20000u);
}

TEST_F(Idle, RequestWhileWaitingIsTakenWithinTwoPasses) {
  start(0, 0);
  ASSERT_GT(passes_until([&] { return idle()->substate_index == 1; }), 0);
  // Whichever pass of the wait the request arrives after, it starts within two passes.
  for (int offset = 0; offset < 2; ++offset) {
    SCOPED_TRACE(offset);
    for (int i = 0; i < offset; ++i) pass();
    ASSERT_EQ(sc()->try_set_next_state(EVAC_HOSE), ERR_NONE);
    EXPECT_LE(passes_until([&] { return sc()->cur_state == EVAC_HOSE; }, 10), 2);
    // The scripted function ends; IDLE settles again before the next request can run.
    ASSERT_GT(passes_until([&] { return sc()->cur_state == IDLE; }, 10), 0);
    ASSERT_EQ(sc()->try_set_next_state(EVAC_HOSE), ERR_NONE);
    EXPECT_GE(passes_until([&] { return sc()->cur_state == EVAC_HOSE; }), 32);
    ASSERT_GT(passes_until([&] { return sc()->cur_state == IDLE; }, 10), 0);
    ASSERT_GT(passes_until([&] { return idle()->substate_index == 1; }), 0);
  }
}

TEST_F(Idle, NewHeatTimeAppliesWithinTwoHeaterSteps) {
  plug(0, MODULE_COMMON::H2O);
  start(60000, 8000);
  watch(0, 10000);
  ASSERT_TRUE(pin(0));
  // Set through the configuration service (the console's way); the heating has run 6.6 s.
  // The working copy takes it at IDLE's next completion (within two passes), and the heater
  // step after that obeys it: at most two heater steps, four passes.
  ASSERT_EQ(ctrl()->set_cfg_uint32(1000, offsetof(ZUL_STATE_CFG, heat_idle_tm)), ERR_NONE);
  EXPECT_LE(passes_until([&] { return sc()->state_cfg.heat_idle_tm == 1000; }, 10), 2);
  EXPECT_TRUE(pin(0));
  EXPECT_LE(passes_until([&] { return !pin(0); }, 10), 2);
}
