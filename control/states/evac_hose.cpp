#include "evac_hose.h"

#include "function_helpers.h"
#include "zul_state_controller.h"

const char EVAC_HOSE::EH_INIT[] = "EH_INIT";
const char EVAC_HOSE::EH_OPEN_SOL[] = "EH_OPEN_SOL";
const char EVAC_HOSE::EH_PUMP_ON[] = "EH_PUMP_ON";
const char EVAC_HOSE::EH_EVAC[] = "EH_EVAC";
const char EVAC_HOSE::EH_PUMP_OFF[] = "EH_PUMP_OFF";
const char EVAC_HOSE::EH_CLOSE_SOLS[] = "EH_CLOSE_SOLS";
const char EVAC_HOSE::EH_SETTLE[] = "EH_SETTLE";

namespace {

constexpr const char* SRC = "evac_hose";

const char* const kOrder[] = {EVAC_HOSE::EH_INIT,     EVAC_HOSE::EH_OPEN_SOL,   EVAC_HOSE::EH_PUMP_ON,
                              EVAC_HOSE::EH_EVAC,     EVAC_HOSE::EH_PUMP_OFF,   EVAC_HOSE::EH_CLOSE_SOLS,
                              EVAC_HOSE::EH_SETTLE};

// Fixed record lines, one per call site.
constexpr int L_ENDED = 40;  // the function ended with a code (value: substate index)
constexpr int L_OPEN_SOL = 60;
constexpr int L_BYPASS = 62;
constexpr int L_MODULES = 64;

}  // namespace

EVAC_HOSE::EVAC_HOSE() : FUNCTION_STATE(kOrder) {
  vessel_check = false;
  needs_modules = true;
  needs_adc = true;
  using S = EVAC_HOSE;
  add_substate<S>(EH_INIT, &S::substate_init_enter, &S::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(EH_OPEN_SOL, &S::eh_open_sol_enter, &S::generic_subsubstate_exit, &state_cfg.sol_open_time_ms);
  add_substate<S>(EH_PUMP_ON, &S::pump_on_subsubstate_enter, &S::generic_subsubstate_exit, nullptr);
  add_substate<S>(EH_EVAC, &S::eh_evac_enter, &S::eh_evac_exit, &state_cfg.eh_timeout_ms);
  add_substate<S>(EH_PUMP_OFF, &S::pump_off_subsubstate_enter, &S::generic_subsubstate_exit,
                  &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(EH_CLOSE_SOLS, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
  add_substate<S>(EH_SETTLE, &S::eh_settle_enter, &S::eh_settle_exit, &state_cfg.eh_settle_tm);
}

void EVAC_HOSE::set_state_results(bool cancelled) {
  gas_states::finish_press_function(this, substate_index, cancelled, SRC, L_ENDED);
}

TAV_ERR_T EVAC_HOSE::enter() {
  reset_for_entry();
  substate_index = 0;
  thresh_reached = false;
  thresh_reached_ms = 0;
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  if (!state_controller->get_vessel_sensor_connected()) return ERR_NO_VESSEL_SENSOR;
  return ERR_NONE;
}

TAV_ERR_T EVAC_HOSE::eh_open_sol_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_ATM_VENT], state_controller->solenoids[SOL_INLET]};
  if (control_solenoids(lines, 2, SOL_OPEN) != ERR_NONE) return record_failure(SRC, L_OPEN_SOL, ERR_SOLENOID);
  return ERR_NONE;
}

TAV_ERR_T EVAC_HOSE::eh_evac_enter() {
  if (state_controller->open_bypass() != ERR_NONE) return record_failure(SRC, L_BYPASS, ERR_SOLENOID);
  if (state_controller->open_vacuumable_modules() != ERR_NONE) return record_failure(SRC, L_MODULES, ERR_SOLENOID);
  return state_controller->get_vessel_pressure(&state_results.press.press_start, true);
}

TAV_ERR_T EVAC_HOSE::hose_pass(uint32_t* ms, double* p) {
  if (stopwatch_elapsed_ms(&substate_sw, ms) != ERR_NONE) return ERR_STOPWATCH;
  const TAV_ERR_T r = state_controller->get_vessel_pressure(p, true);
  if (r != ERR_NONE) return r;
  gas_states::fill_press_results(&state_results.press, *p, state_cfg.eh_pressure_thresh, *ms,
                                 state_cfg.eh_min_runtime_ms,
                                 uint64_t(state_cfg.eh_timeout_ms) + state_cfg.eh_settle_tm);
  return ERR_NONE;
}

TAV_ERR_T EVAC_HOSE::eh_evac_exit(bool* done, unsigned timeout_ms) {
  uint32_t ms = 0;
  double p = 0.0;
  // Filled here too, so a hose that never got down still shows how far it got.
  const TAV_ERR_T r = hose_pass(&ms, &p);
  if (r != ERR_NONE) return r;
  if (!thresh_reached) {
    if (state_cfg.eh_pressure_thresh >= p) {
      thresh_reached = true;
      thresh_reached_ms = ms;
    } else if (timeout_ms <= ms) {
      *done = true;
      return ERR_HOSE_TIMEOUT;
    }
    return ERR_NONE;
  }
  // Once reached, only the minimum pumping time counts; the time-out no longer applies.
  *done = ms - thresh_reached_ms > state_cfg.eh_min_runtime_ms;
  return ERR_NONE;
}

TAV_ERR_T EVAC_HOSE::eh_settle_enter() {
  return state_controller->get_vessel_pressure(&state_results.press.press_start, true);
}

TAV_ERR_T EVAC_HOSE::eh_settle_exit(bool* done, unsigned timeout_ms) {
  uint32_t ms = 0;
  double p = 0.0;
  const TAV_ERR_T r = hose_pass(&ms, &p);
  if (r != ERR_NONE) return r;
  press_results_t& res = state_results.press;
  const double rise_limit = res.press_start + state_cfg.eh_leak_thresh;
  if (p > rise_limit) {
    res.press_thresh = rise_limit;
    *done = true;
    return ERR_HOSE_LEAK;
  }
  if (ms <= timeout_ms) return ERR_NONE;
  *done = true;
  // At or below the threshold is held, as during pumping: an equal reading must not wait for ever.
  return p > state_cfg.eh_pressure_thresh ? ERR_PRESSURE_HIGH : ERR_NONE;
}
