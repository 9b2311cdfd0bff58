// The state base: the stopwatch, the substate runner and the shared substates.
#include "state_test_rig.h"

#include "idle.h"

using rig::bench;
using rig::scripted_state;

namespace {

class StateBase : public bench {};

// Every gas-path line of the controller (module solenoids, valves, pump).
std::vector<std::string> gas_path_lines() {
  // Lines are dropped by name and the rest kept, so a line added to gpio_defs joins every
  // shut-down check below unless its name is listed here.
  std::vector<std::string> names;
  for (const gpio_def_t& d : gpio_defs)
    if (d.name != "EXSA" && d.name != "EXSC" && d.name != "SA9_2") names.push_back(d.name);
  return names;
}

}  // namespace

TEST_F(StateBase, StopwatchRunsOnTheMonotonicClock) {
  stopwatch_t sw;
  // The 77 is a marker: the 0 expected below proves that a failed reading still overwrites the
  // output.
  uint32_t ms = 77;
  EXPECT_EQ(stopwatch_elapsed_ms(&sw, &ms), ERR_STOPWATCH);
  EXPECT_EQ(ms, 0u);
  // The stopwatch is not running here either, so ERR_BAD_ARG shows that the pointer is checked
  // before the running state.
  EXPECT_EQ(stopwatch_elapsed_ms(&sw, nullptr), ERR_BAD_ARG);
  stopwatch_start(&sw);
  clock.advance_ms(1234);
  // A wall-clock step (the UI sets the date) does not move it.
  clock.set_wall(0);
  EXPECT_EQ(stopwatch_elapsed_ms(&sw, &ms), ERR_NONE);
  EXPECT_EQ(ms, 1234u);
  stopwatch_stop(&sw);
  // Stopping does not freeze the 1234 ms for later: a stopped stopwatch answers like one never
  // started, so read it before stopping.
  EXPECT_EQ(stopwatch_elapsed_ms(&sw, &ms), ERR_STOPWATCH);
}

TEST_F(StateBase, EachSubstateTakesAnEnterPassAndAnExitPass) {
  scripted_state st(2);
  st.enter();
  // Starts as true so that the first EXPECT_FALSE can pass only if run() writes the flag itself.
  bool done = true;
  // Pass 1 enters SCRIPT_0, pass 2 finishes it and moves on, pass 3 enters SCRIPT_1.
  EXPECT_EQ(st.run(&done), ERR_NONE);
  EXPECT_FALSE(done);
  EXPECT_EQ(st.substate_enters, 1);
  EXPECT_EQ(st.run(&done), ERR_NONE);
  EXPECT_FALSE(done);
  // The index moves in the exit pass while the enter count stays at 1: entering the next substate
  // is left to the next call.
  EXPECT_EQ(st.index, 1u);
  EXPECT_EQ(st.substate_enters, 1);
  EXPECT_FALSE(st.completed);
  EXPECT_EQ(st.run(&done), ERR_NONE);
  EXPECT_EQ(st.substate_enters, 2);
  EXPECT_FALSE(done);
  // Pass 4: the last substate finishes: completed, and done with 0 in the same pass.
  EXPECT_EQ(st.run(&done), ERR_NONE);
  EXPECT_TRUE(done);
  EXPECT_TRUE(st.completed);
  EXPECT_EQ(st.result, ERR_NONE);
  EXPECT_EQ(st.run(nullptr), ERR_BAD_ARG);
}

// A substate can fail by its return value or by setting result and returning ERR_NONE. Whichever
// way is used, and in enter or exit, the state must end with the same code in the answer and in
// result, with done set.
TEST_F(StateBase, NonzeroAnswerOrResultFailsTheState) {
  struct fail_case {
    const char* what;
    bool in_enter;
    bool set_result_only;
  };
  const fail_case cases[] = {
      {"enter answers, result untouched", true, false},
      {"enter sets result, answers 0", true, true},
      {"exit answers, result untouched", false, false},
      {"exit sets result, answers 0", false, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    scripted_state st(2);
    const char* name = st.get_substate_name();
    auto& ss = st.substates.at(name);
    auto failing_enter = [&st, tc]() -> TAV_ERR_T {
      if (tc.set_result_only) {
        st.result = ERR_PUMP;
        return ERR_NONE;
      }
      return ERR_PUMP;
    };
    if (tc.in_enter) {
      ss.enter = failing_enter;
    } else {
      // The wrapper ignores its arguments and never writes the done flag, so the true expected
      // below has to come from run().
      ss.exit = [failing_enter](bool*, unsigned) { return failing_enter(); };
    }
    bool done = false;
    TAV_ERR_T r = st.run(&done);
    // The first pass only enters, so a failing exit stays hidden until the second one.
    if (!tc.in_enter) {
      EXPECT_EQ(r, ERR_NONE);
      EXPECT_FALSE(done);
      r = st.run(&done);
    }
    EXPECT_EQ(r, ERR_PUMP);
    EXPECT_TRUE(done);
    EXPECT_EQ(st.result, ERR_PUMP);
  }
}

TEST_F(StateBase, SubstateIsFoundByTheAddressOfItsName) {
  scripted_state st(1);
  // The copy holds the same characters at another address, and the lookup compares pointers.
  // Callers must pass the pointer from get_substate_name(), not a rebuilt string.
  const std::string same_text = st.get_substate_name();
  bool done = false;
  EXPECT_EQ(st.run_substate(same_text.c_str(), &done), ERR_NO_SUBSTATE);
  EXPECT_EQ(st.run_substate(st.get_substate_name(), &done), ERR_NONE);
}

TEST_F(StateBase, GenericWaitHonoursItsTimeOut) {
  scripted_state st(1);
  bool done = false;
  EXPECT_EQ(st.generic_subsubstate_exit(&done, 0), ERR_NONE);
  EXPECT_TRUE(done);  // a time-out of 0 finishes at once
  stopwatch_start(&st.substate_sw);
  clock.advance_ms(1000);
  // The elapsed time must exceed the time-out: 1000 ms of 1000 still waits, 1001 ms finishes.
  EXPECT_EQ(st.generic_subsubstate_exit(&done, 1000), ERR_NONE);
  EXPECT_FALSE(done);
  clock.advance_ms(1);
  EXPECT_EQ(st.generic_subsubstate_exit(&done, 1000), ERR_NONE);
  EXPECT_TRUE(done);
}

// Equal numbers are not enough to pass: required 2 with status 2 is refused, while 1 with 1 and 0
// with 0 are accepted. With the check off, even the 2 and 2 pair passes.
TEST_F(StateBase, VesselRequirementTable) {
  struct vessel_case {
    bool check;
    uint32_t required;
    uint32_t status;
    TAV_ERR_T expect;
  };
  const vessel_case cases[] = {
      {false, 2, 2, ERR_NONE}, {true, 2, 2, ERR_VESSEL_REQ}, {true, 1, 1, ERR_NONE},
      {true, 1, 0, ERR_VESSEL_REQ}, {true, 0, 0, ERR_NONE},
  };
  scripted_state st(1);
  for (const auto& tc : cases) {
    st.vessel_check = tc.check;
    st.vessel_status_required = tc.required;
    sc()->vessel_status = tc.status;
    EXPECT_EQ(st.check_vessel_test(), tc.expect) << tc.check << " " << tc.required << " " << tc.status;
  }
}

TEST_F(StateBase, InitSubstateShutsEverythingAndWaitsForTheSlowerPart) {
  scripted_state st(1);
  // With the vessel check off, the first entry is judged on shutting the lines alone; it is
  // switched on again at the end.
  st.vessel_check = false;
  for (const auto& n : gas_path_lines()) ASSERT_EQ(get_ctrl_gpio(n)->set_state(GPIO_STATE_ON), 0) << n;
  ASSERT_EQ(sc()->control_pump(PUMP_ON), ERR_NONE);
  EXPECT_EQ(st.substate_init_enter(), ERR_NONE);
  for (const auto& n : gas_path_lines()) EXPECT_EQ(level(n), 0) << n;
  // The exit waits for the longer of the two times, not their sum, and its own time-out argument
  // of 0 does not shorten that: 4000 ms is not enough, 4001 ms is.
  st.state_cfg.sol_close_time_ms = 3000;
  st.state_cfg.pump_turnoff_time_ms = 4000;
  stopwatch_start(&st.substate_sw);
  bool done = false;
  clock.advance_ms(4000);
  EXPECT_EQ(st.substate_init_exit(&done, 0), ERR_NONE);
  EXPECT_FALSE(done);
  clock.advance_ms(1);
  EXPECT_EQ(st.substate_init_exit(&done, 0), ERR_NONE);
  EXPECT_TRUE(done);
  // A vessel requirement that is not met fails the entry with 36.
  st.vessel_check = true;
  EXPECT_EQ(st.substate_init_enter(), ERR_VESSEL_REQ);
}

TEST_F(StateBase, CloseSubstateShutsTheBagValveLastAfterItsTime) {
  scripted_state st(1);
  for (const auto& n : gas_path_lines()) ASSERT_EQ(get_ctrl_gpio(n)->set_state(GPIO_STATE_ON), 0) << n;
  EXPECT_EQ(st.close_sols_subsubstate_enter(), ERR_NONE);
  // The entry leaves the bag valve and the pump as they were; both were switched on above, so they
  // must still read 1.
  for (const auto& n : gas_path_lines()) EXPECT_EQ(level(n), n == "BAG_SOL" || n == "PP" ? 1 : 0) << n;
  stopwatch_start(&st.substate_sw);
  bool done = false;
  clock.advance_ms(3000);
  EXPECT_EQ(st.close_sols_subsubstate_exit(&done, 3000), ERR_NONE);
  EXPECT_FALSE(done);
  EXPECT_EQ(level("BAG_SOL"), 1);
  // A bag valve that fails to close is tried again on the next pass, recorded once.
  fault("BAG_SOL", zul::gpio_sim::FAULT_SET);
  // Empties the error log so that the count below covers the failing retries only.
  env.take_errors();
  clock.advance_ms(1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(st.close_sols_subsubstate_exit(&done, 3000), ERR_NONE);
    EXPECT_FALSE(done);
  }
  // Sums the count of each matching record instead of counting entries, so repeats folded into one
  // entry would still show up. Source and line must both match what the close step records.
  int records = 0;
  for (const auto& e : env.take_errors())
    if (std::string(e.source) == "zul_states" && e.line == 268) records += static_cast<int>(e.count);
  EXPECT_EQ(records, 1);
  fault("BAG_SOL", zul::gpio_sim::FAULT_NONE);
  // The stopwatch was not restarted, so the first pass after the line recovers closes the valve
  // and finishes.
  EXPECT_EQ(st.close_sols_subsubstate_exit(&done, 3000), ERR_NONE);
  EXPECT_TRUE(done);
  EXPECT_EQ(level("BAG_SOL"), 0);
}

TEST_F(StateBase, PumpSubstatesReport50WhenThePumpFails) {
  scripted_state st(1);
  EXPECT_EQ(st.pump_on_subsubstate_enter(), ERR_NONE);
  EXPECT_EQ(level("PP"), 1);
  EXPECT_EQ(st.pump_off_subsubstate_enter(), ERR_NONE);
  EXPECT_EQ(level("PP"), 0);
  fault("PP", zul::gpio_sim::FAULT_SET);
  EXPECT_EQ(st.pump_on_subsubstate_enter(), ERR_PUMP);
  // The code is stored in result as well as returned.
  EXPECT_EQ(st.result, ERR_PUMP);
}

TEST_F(StateBase, ControlSolenoidsStopsAtTheFirstFailure) {
  scripted_state st(1);
  ZUL_GPIO* lines[] = {get_ctrl_gpio("ATM_SOL"), get_ctrl_gpio("CV_SOL"), get_ctrl_gpio("INLET_SOL")};
  fault("CV_SOL", zul::gpio_sim::FAULT_SET);
  EXPECT_EQ(st.control_solenoids(lines, 3, SOL_OPEN), ERR_GPIO_SET);
  // There is no rollback: valves opened before the failing one stay open, and the caller has to
  // deal with them.
  EXPECT_EQ(level("ATM_SOL"), 1);
  EXPECT_EQ(level("INLET_SOL"), 0);  // not reached
  EXPECT_EQ(st.control_solenoids(lines, 0, SOL_OPEN), ERR_GENERIC);
  // The list is worked through in order, not validated beforehand: ATM_SOL, left open by the first
  // call, is closed before the null entry gives ERR_GENERIC.
  ZUL_GPIO* with_null[] = {get_ctrl_gpio("ATM_SOL"), nullptr};
  EXPECT_EQ(st.control_solenoids(with_null, 2, SOL_CLOSED), ERR_GENERIC);
  EXPECT_EQ(level("ATM_SOL"), 0);
}

// A missing core line disables every state: each step answers 35, recorded once, not every pass.
class StateBaseMissingLine : public bench {
 protected:
  // Builds the bench itself instead of calling the base SetUp, so that the refused line is already
  // in place when the controller looks for its pump.
  void SetUp() override {
    build([](zul::gpio_sim::state& s) { s.set_faults(1, 16, zul::gpio_sim::FAULT_REFUSE); });  // "PP"
  }
};

TEST_F(StateBaseMissingLine, StateWithoutItsLinesIsNotConstructed) {
  EXPECT_EQ(sc()->gpio_err, ERR_GPIO_MISSING);
  EXPECT_EQ(sc()->pump, nullptr);
  scripted_state st(1);
  EXPECT_FALSE(st.constructed);
  EXPECT_EQ(st.construct_err, ERR_GPIO_MISSING);
  // Discards the records made during construction, leaving only those of the runs below.
  env.take_errors();
  bool done = false;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(st.run(&done), ERR_NOT_CONSTRUCTED);
    // Done is set along with the error, so a caller waiting on the flag does not wait forever on a
    // state that cannot run.
    EXPECT_TRUE(done);
  }
  int records157 = 0;
  for (const auto& e : env.take_errors())
    if (std::string(e.source) == "zul_states" && e.line == 157) records157 += static_cast<int>(e.count);
  EXPECT_EQ(records157, 1);
}
