/*
 * Tests the vacuum-tolerant modules for leaks by pumping their cells down, shutting them and
 * comparing the pressure just after the seal with the one after a settling time. lc_record takes
 * the first readings and marks the slots under test in judged_; lc_monitor_exit later judges just
 * those, so the substate order must hold. Both write to state_results.module, where
 * lc_monitor_exit alone sets success to true and set_state_results withdraws it after an error or
 * a cancel.
 */
#include "leak_check.h"

#include <cmath>
#include <cstddef>

#include "function_helpers.h"
#include "zul_ctrl.h"
#include "zul_module_ctrl.h"
#include "zul_state_controller.h"

const char LEAK_CHECK::LC_INIT[] = "LC_INIT";
const char LEAK_CHECK::LC_OPEN_SOL[] = "LC_OPEN_SOL";
const char LEAK_CHECK::LC_PUMP_ON[] = "LC_PUMP_ON";
const char LEAK_CHECK::LC_CLOSE_MODULES[] = "LC_CLOSE_MODULES";
const char LEAK_CHECK::LC_PUMP_OFF[] = "LC_PUMP_OFF";
const char LEAK_CHECK::LC_MONITOR[] = "LC_MONITOR";

namespace {

constexpr const char* SRC = "leak_check";

// The position here is the substate index. A substate added in the constructor but not listed here
// would never be reached by next_substate.
const char* const kOrder[] = {LEAK_CHECK::LC_INIT,          LEAK_CHECK::LC_OPEN_SOL, LEAK_CHECK::LC_PUMP_ON,
                              LEAK_CHECK::LC_CLOSE_MODULES, LEAK_CHECK::LC_PUMP_OFF, LEAK_CHECK::LC_MONITOR};

// Fixed labels recorded as the line of a failure, not positions in the source. L_RECORD + 1 and
// L_MONITOR + 1 are used for stopwatch failures, so 81 and 101 are taken too.
constexpr int L_NO_SLOT = 40;
constexpr int L_FAULT_LED_OFF = 44;
constexpr int L_ATM = 60;
constexpr int L_BYPASS = 62;
constexpr int L_OPEN_SB = 64;
constexpr int L_OPEN_NO_SLOT = 66;
constexpr int L_RECORD = 80;
constexpr int L_MONITOR = 100;
constexpr int L_NO_PRESSURE = 110;
constexpr int L_FAULT_LED_ON = 112;
constexpr int L_NONE_JUDGED = 114;

}  // namespace

LEAK_CHECK::LEAK_CHECK() : FUNCTION_STATE(kOrder) {
  vessel_check = false;
  needs_modules = true;
  using S = LEAK_CHECK;
  add_substate<S>(LC_INIT, &S::substate_init_enter, &S::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(LC_OPEN_SOL, &S::lc_open_sol, &S::generic_subsubstate_exit, nullptr);
  add_substate<S>(LC_PUMP_ON, &S::pump_on_subsubstate_enter, &S::generic_subsubstate_exit,
                  &state_cfg.lc_pump_runtime);
  // The modules are shut while the pump still runs. Stopping it first would let gas flow back into
  // the cells through the open path before they are sealed.
  add_substate<S>(LC_CLOSE_MODULES, &S::close_module_sols_subsubstate_enter, &S::lc_record,
                  &state_cfg.sol_close_time_ms);
  add_substate<S>(LC_PUMP_OFF, &S::pump_off_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(LC_MONITOR, &S::generic_subsubstate_enter, &S::lc_monitor_exit, &state_cfg.lc_pressure_settle_tm);
}

void LEAK_CHECK::set_state_results(bool cancelled) {
  state_results.module.err = static_cast<uint32_t>(result);
  state_results.module.cancelled = cancelled;
  // Only a completed monitor says success; a cancel or failure never does.
  if (result != ERR_NONE || cancelled) state_results.module.success = false;
}

TAV_ERR_T LEAK_CHECK::enter() {
  reset_for_entry();
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  substate_index = 0;
  // sizeof counts bytes, which equals the number of flags as long as a bool takes one byte.
  static_assert(sizeof judged_ == ZUL_SOLENOID_SLOTS, "one flag per bay");
  // Flags left from an earlier run would make the monitor judge slots that this run never sealed.
  for (bool& j : judged_) j = false;
  TAV_ERR_T r = ERR_NONE;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (m == nullptr) {
      // The loop goes on, so the remaining slots still get their LEDs cleared, but entry then
      // answers ERR_BAD_ARG. A failed LED switch below is only recorded and does not change r.
      r = record_failure(SRC, L_NO_SLOT, ERR_BAD_ARG, static_cast<int>(slot));
      continue;
    }
    // Only the modules under test: an O2 module's battery LED is not ours to clear.
    if (module_vacuumable(m) && m->local_cfg().fault_led != 0)
      record_failure(SRC, L_FAULT_LED_OFF, m->set_fault_led(false), static_cast<int>(slot));
  }
  return r;
}

TAV_ERR_T LEAK_CHECK::lc_open_sol() {
  return open_vent_bypass_and_slots(this, SRC, L_ATM, L_BYPASS, L_OPEN_NO_SLOT, [](ZUL_MODULE_CTRL* m, unsigned slot) {
    // SB only: the cell is pumped from one side, SA stays shut.
    if (module_vacuumable(m) && m->openSB() != ERR_NONE)
      return record_failure(SRC, L_OPEN_SB, ERR_SOLENOID, static_cast<int>(slot));
    // A slot not under test also ends here with 0, so it does not stop the walk over the others.
    return ERR_NONE;
  });
}

TAV_ERR_T LEAK_CHECK::lc_record(bool* done, unsigned timeout) {
  if (done == nullptr) return record_failure(SRC, L_RECORD, ERR_BAD_ARG);
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return record_failure(SRC, L_RECORD + 1, ERR_STOPWATCH);
  // No reading is taken until the valves have had their full closing time.
  if (ms < timeout) return ERR_NONE;
  module_results_t& res = state_results.module;
  unsigned judged = 0;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (module_vacuumable(m)) {
      res.type[slot] = static_cast<int32_t>(m->module_type());
      res.module_initial_reading[slot] = m->local_data().psi_rolling_average;
      judged_[slot] = true;
      // The monitor demands a higher count than this: with 120 stored here, 120 at the end means
      // the reading is still the old one and the slot fails, while 121 lets it be judged.
      refreshes_at_seal_[slot] = m->refresh_count();
      ++judged;
    } else {
      res.type[slot] = 0;
      // Slots not under test count as passed, so they do not look like leaks in the results.
      res.module_result[slot] = true;
      judged_[slot] = false;
    }
  }
  *done = true;
  // Without a cell under test nothing shows a seal: no pressure at any module.
  if (judged == 0) return record_failure(SRC, L_NONE_JUDGED, ERR_NO_MODULE_PRESSURE);
  return ERR_NONE;
}

TAV_ERR_T LEAK_CHECK::lc_monitor_exit(bool* done, unsigned timeout) {
  if (done == nullptr || ZUL_CTRL::getInstance() == nullptr) return record_failure(SRC, L_MONITOR, ERR_BAD_ARG);
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return record_failure(SRC, L_MONITOR + 1, ERR_STOPWATCH);
  if (ms < timeout) return ERR_NONE;
  module_results_t& res = state_results.module;
  // Starts as true and can only be withdrawn in the loop, so one failing slot is enough to fail
  // the check.
  res.success = true;
  unsigned judged = 0;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    // Goes by the flag from the seal, not by what is plugged in now: a module added since has no
    // initial reading and is passed over.
    if (!judged_[slot]) {
      res.type[slot] = 0;
      res.module_result[slot] = true;
      continue;
    }
    // Counted before the module is looked at, so a cell whose module was pulled out fails the leak
    // check instead of counting as never tested.
    ++judged;
    // A cell whose module went away, or whose reading zul_mod has not refreshed since the
    // seal (stopped, its lock held), shows nothing of its seal.
    if (!module_vacuumable(m) || m->refresh_count() <= refreshes_at_seal_[slot]) {
      tav_err_record(SRC, L_NO_PRESSURE, ERR_NO_MODULE_PRESSURE, static_cast<int>(slot));
      res.module_result[slot] = false;
      res.success = false;
      continue;
    }
    const double final_psi = m->local_data().psi_rolling_average;
    const double initial_psi = res.module_initial_reading[slot];
    res.module_final_reading[slot] = final_psi;
    bool pass = true;
    // Comparisons with NaN are false, so without this test such a reading would slip past the
    // limits below and pass.
    if (!std::isfinite(initial_psi) || !std::isfinite(final_psi)) {
      pass = false;  // a pressure that is no number shows no seal
    } else if (std::fabs(initial_psi - final_psi) > state_cfg.lc_pressure_thresh ||
        final_psi >= state_cfg.lc_min_pressure_thresh || initial_psi >= state_cfg.lc_min_pressure_thresh) {
      // A fall counts like a rise. With lc_pressure_thresh 0.5 and lc_min_pressure_thresh 5, a
      // cell going from 2.0 to 2.3 stays within the limits and 2.0 to 2.6 fails; 5.2 to 5.3 fails
      // despite the small change, as the cell was not pumped low enough.
      pass = false;
    } else if (initial_psi <= NO_PRESSURE_PSI || final_psi <= NO_PRESSURE_PSI) {
      // A cell that reads no pressure at all cannot show a leak.
      tav_err_record(SRC, L_NO_PRESSURE, ERR_NO_MODULE_PRESSURE, static_cast<int>(slot));
      pass = false;
    }
    res.module_result[slot] = pass;
    if (!pass) {
      res.success = false;
      record_failure(SRC, L_FAULT_LED_ON, m->set_fault_led(true), static_cast<int>(slot));
    }
  }
  *done = true;
  if (judged == 0) {
    // With no slot judged, nothing in the loop has withdrawn the success set at the start.
    res.success = false;
    return record_failure(SRC, L_NONE_JUDGED, ERR_NO_MODULE_PRESSURE);
  }
  // Stored in result and not just returned, because set_state_results takes the reported code from
  // there.
  if (!res.success) result = ERR_LEAK_CHECK;
  return result;
}
