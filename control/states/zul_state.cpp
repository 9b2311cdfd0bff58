/*
 * Moves a state forward by one step per call of run. A pass checks the services, then either
 * enters the current substate or calls its exit operation, and advances the index once that
 * reports done. The substate stopwatch doubles as the marker for "entered", so stopping it makes
 * the next pass call an enter operation. Operations report failure through their return value or
 * through result, and either one ends the state.
 */
#include "zul_state.h"

#include <algorithm>
#include <cstdio>

#include "modules_server_watch.h"
#include "zul_adc_controller.h"
#include "zul_state_controller.h"

namespace {
constexpr const char* SRC = "zul_states";
}

// If both controllers report an error, the ADC status is the one kept.
ZUL_STATE::ZUL_STATE() {
  state_controller = ZUL_STATE_CONTROLLER::getInstance();
  if (state_controller->gpio_err != ERR_NONE) construct_err = state_controller->gpio_err;
  adc_controller = ZUL_ADC_CONTROLLER::getInstance();
  if (adc_controller->status != 0) construct_err = static_cast<TAV_ERR_T>(adc_controller->status);
  result = construct_err;
  constructed = (construct_err == ERR_NONE);
}

void ZUL_STATE::add_substate(const char* name, enter_op_t enter, exit_op_t exit, const uint32_t* timeout) {
  substates[name] = substate_t{std::move(enter), std::move(exit), timeout};
}

// ms keeps its initial 0 if the stopwatch gives no time.
uint32_t ZUL_STATE::substate_elapsed_ms() const {
  uint32_t ms = 0;
  stopwatch_elapsed_ms(&substate_sw, &ms);
  return ms;
}

void ZUL_STATE::reset_for_entry() {
  clear_state_results(&state_results);
  result = ERR_NONE;
  completed = false;
  // A stopwatch left running would make the first pass call the exit operation of a substate that
  // was never entered.
  substate_sw.running = false;
}

// With 7 substates the step from 5 to 6 succeeds and the one from 6 fails, leaving the index where
// it was.
TAV_ERR_T ZUL_STATE::advance_substate(uint32_t* index, uint32_t count) {
  if (*index + 1 >= count) {
    result = ERR_GENERIC;
    return result;
  }
  ++*index;
  return ERR_NONE;
}

TAV_ERR_T ZUL_STATE::run(bool* done) {
  if (done == nullptr) {
    result = ERR_BAD_ARG;
    tav_err_record(SRC, 84, ERR_BAD_ARG, 0);
    return ERR_BAD_ARG;
  }
  *done = false;
  // Readings of a service that has ended are frozen: nothing may be judged on them.
  const TAV_ERR_T lost = check_services();
  rec_services_.note(lost, static_cast<int>(state_controller->cur_state));
  if (lost != ERR_NONE) {
    result = lost;
    *done = true;
    return lost;
  }
  bool substate_done = false;
  TAV_ERR_T r = run_substate(get_substate_name(), &substate_done);
  result = r;
  if (r != ERR_NONE) {
    *done = true;  // the state has failed
    return r;
  }
  if (!substate_done) return ERR_NONE;
  // The last substate has no successor: with 7 entries, done at index 6 ends the state instead of
  // advancing.
  if (substates.empty() || get_substate_index() >= substates.size() - 1) {
    *done = true;  // the state has completed
    return ERR_NONE;
  }
  r = next_substate();
  result = r;
  rec_next_.note(r, 0);
  if (r != ERR_NONE) return r;
  std::printf("Entering new substate %s\n", get_substate_name());
  substate_sw.running = false;
  return ERR_NONE;
}

// Entering and leaving never share a pass: the first pass runs the enter operation and starts the
// stopwatch, later ones run the exit operation. A failed entry leaves the stopwatch stopped.
TAV_ERR_T ZUL_STATE::run_substate(const char* name, bool* done) {
  auto it = substates.find(name);
  if (it == substates.end()) return ERR_NO_SUBSTATE;
  // This also sets result back to 0 on every pass, which is why operations can simply return
  // result when they have nothing to report.
  result = substate_check(done);
  rec_check_.note(result, static_cast<int>(state_controller->cur_state));
  if (result != ERR_NONE) return result;
  substate_t& ss = it->second;
  if (!substate_sw.running) {
    const TAV_ERR_T r = ss.enter ? ss.enter() : ERR_NONE;
    // A nonzero answer fails the substate even when the operation left result alone.
    if (r != ERR_NONE && result == ERR_NONE) result = r;
    if (result != ERR_NONE) return result;
    stopwatch_start(&substate_sw);
    return ERR_NONE;
  }
  // Read through the pointer on each pass, so a changed configuration value counts at once.
  const unsigned timeout = ss.timeout != nullptr ? *ss.timeout : 0;
  const TAV_ERR_T r = ss.exit ? ss.exit(done, timeout) : ERR_NONE;
  if (r != ERR_NONE && result == ERR_NONE) result = r;
  if (result != ERR_NONE) return result;
  if (*done) {
    substate_sw.running = false;
    if (!substates.empty() && get_substate_index() == substates.size() - 1) completed = true;
  }
  return result;
}

// If both services have ended, the module service is the one reported.
TAV_ERR_T ZUL_STATE::check_services() {
  if (needs_modules && !modules_server_alive()) return ERR_MODULE_SERVICE;
  if (needs_adc && adc_controller != nullptr && !adc_controller->server_alive()) return ERR_ADC_SERVICE;
  return ERR_NONE;
}

TAV_ERR_T ZUL_STATE::substate_check(bool* done) {
  if (!constructed) {
    rec_not_constructed_.note(construct_err != ERR_NONE ? construct_err : ERR_NOT_CONSTRUCTED, 0);
    return ERR_NOT_CONSTRUCTED;
  }
  if (done == nullptr) return ERR_GENERIC;
  *done = false;
  return ERR_NONE;
}

// The default requirement 2 is never met, so a state that keeps vessel_check on has to set the
// status it needs.
TAV_ERR_T ZUL_STATE::check_vessel_test() {
  if (!vessel_check) return result;
  if (vessel_status_required != 2 && vessel_status_required == state_controller->vessel_status) return result;
  return ERR_VESSEL_REQ;
}

// Lines are driven in order, so those before a failing or null entry have already been switched
// when the error comes back.
TAV_ERR_T ZUL_STATE::control_solenoids(ZUL_GPIO** lines, int count, sol_state_t s) {
  if (lines == nullptr || count < 1) {
    tav_err_record(SRC, 174, ERR_GENERIC, count);
    return ERR_GENERIC;
  }
  for (int i = 0; i < count; ++i) {
    if (lines[i] == nullptr) {
      tav_err_record(SRC, 182, ERR_GENERIC, i);
      return ERR_GENERIC;
    }
    const TAV_ERR_T r = s == SOL_OPEN ? state_controller->open_sol(lines[i]) : state_controller->close_sol(lines[i]);
    if (r != ERR_NONE) {
      tav_err_record(SRC, s == SOL_OPEN ? 187 : 192, r, 0);
      return r;
    }
  }
  return ERR_NONE;
}

TAV_ERR_T ZUL_STATE::cancel_state() {
  // Results are filled before the clean-up, so they describe the run as it stood when cancelled.
  set_state_results(true);
  return child_cancel();
}

TAV_ERR_T ZUL_STATE::substate_init_enter() {
  const int running = static_cast<int>(state_controller->cur_state);
  // The vessel is checked before the pump or any valve is touched.
  result = check_vessel_test();
  rec_init_vessel_.note(result, running);
  if (result != ERR_NONE) return result;
  // Pump off and every valve shut, both tried whatever the other did; the first failure is the answer.
  const TAV_ERR_T pump = state_controller->control_pump(PUMP_OFF);
  rec_init_pump_.note(pump, running);
  const TAV_ERR_T sols = state_controller->close_all_sols();
  rec_init_sols_.note(sols, running);
  result = pump != ERR_NONE ? pump : sols;
  return result;
}

// Waits for the slower of valves and pump and ignores the time-out passed in: with 500 and 2000 ms
// it is done from 2001 ms on.
TAV_ERR_T ZUL_STATE::substate_init_exit(bool* done, unsigned /*timeout*/) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) {
    result = ERR_STOPWATCH;
    return result;
  }
  *done = ms > std::max(state_cfg.sol_close_time_ms, state_cfg.pump_turnoff_time_ms);
  return result;
}

TAV_ERR_T ZUL_STATE::generic_subsubstate_enter() { return ERR_NONE; }

// A time-out of 0 finishes on the first pass after entry. Otherwise the time must be exceeded:
// 1000 is done from 1001 ms on.
TAV_ERR_T ZUL_STATE::generic_subsubstate_exit(bool* done, unsigned timeout) {
  if (timeout == 0) {
    *done = true;
    return result;
  }
  uint32_t ms = 0;
  const TAV_ERR_T r = stopwatch_elapsed_ms(&substate_sw, &ms);
  if (r != ERR_NONE) {
    tav_err_record(SRC, 214, r, 0);
    result = r;
    *done = true;
    return result;
  }
  *done = ms > timeout;
  return result;
}

TAV_ERR_T ZUL_STATE::pump_on_subsubstate_enter() {
  // Any pump failure is reported as ERR_PUMP, whatever code the controller gave.
  if (state_controller->control_pump(PUMP_ON) != ERR_NONE) result = ERR_PUMP;
  return result;
}

TAV_ERR_T ZUL_STATE::pump_off_subsubstate_enter() {
  if (state_controller->control_pump(PUMP_OFF) != ERR_NONE) result = ERR_PUMP;
  return result;
}

// The bag valve is left out here because the exit operation closes it after the waiting time.
TAV_ERR_T ZUL_STATE::close_sols_subsubstate_enter() {
  const TAV_ERR_T r = state_controller->close_all_sols_except_bag();
  if (r != ERR_NONE) {
    tav_err_record(SRC, 248, r, static_cast<int>(state_controller->cur_state));
    result = r;
  }
  return result;
}

TAV_ERR_T ZUL_STATE::close_sols_subsubstate_exit(bool* done, unsigned timeout) {
  if (timeout != 0) {
    uint32_t ms = 0;
    const TAV_ERR_T r = stopwatch_elapsed_ms(&substate_sw, &ms);
    if (r != ERR_NONE) {
      tav_err_record(SRC, 263, r, 0);
      result = r;
      return result;
    }
    if (ms <= timeout) return result;
  }
  // The bag valve closes last, once the others have had their closing time.
  const TAV_ERR_T r = state_controller->close_sol(state_controller->solenoids[SOL_BAG]);
  rec_bag_close_.note(r, static_cast<int>(state_controller->cur_state));
  // result is still 0 here, so the state does not fail; it stays in this substate until the bag
  // valve closes.
  if (r != ERR_NONE) return result;  // tried again on the next pass
  *done = true;
  return result;
}

TAV_ERR_T ZUL_STATE::close_module_sols_subsubstate_enter() {
  state_controller->close_all_module_sols();
  return result;
}
