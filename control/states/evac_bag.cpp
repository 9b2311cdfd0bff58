#include "evac_bag.h"

#include "function_helpers.h"
#include "zul_ctrl.h"
#include "zul_state_controller.h"

const char EVAC_BAG::EB_INIT[] = "EB_INIT";
const char EVAC_BAG::EB_OPEN_ATM[] = "EB_OPEN_ATM";
const char EVAC_BAG::EB_OPEN_BAG[] = "EB_OPEN_BAG";
const char EVAC_BAG::EB_PRESS_EQUALIZE[] = "EB_PRESS_EQUALIZE";
const char EVAC_BAG::EB_EVAC[] = "EB_EVAC";
const char EVAC_BAG::EB_PUMP_OFF[] = "EB_PUMP_OFF";
const char EVAC_BAG::EB_CLOSE_SOLS[] = "EB_CLOSE_SOLS";

namespace {

constexpr const char* SRC = "evac_bag";

const char* const kOrder[] = {EVAC_BAG::EB_INIT,       EVAC_BAG::EB_OPEN_ATM, EVAC_BAG::EB_OPEN_BAG,
                              EVAC_BAG::EB_PRESS_EQUALIZE, EVAC_BAG::EB_EVAC, EVAC_BAG::EB_PUMP_OFF,
                              EVAC_BAG::EB_CLOSE_SOLS};

// Fixed record lines, one per call site.
constexpr int L_ENDED = 40;  // the function ended with a code (value: substate index)
constexpr int L_FAKE_BAG = 50;
constexpr int L_OPEN_ATM = 60;
constexpr int L_OPEN_BAG = 62;
constexpr int L_MODULES = 64;
constexpr int L_PUMP_OFF = 66;
constexpr int L_BAG_FILL = 68;

}  // namespace

EVAC_BAG::EVAC_BAG() : FUNCTION_STATE(kOrder) {
  vessel_check = false;
  needs_modules = true;
  needs_adc = true;
  using S = EVAC_BAG;
  add_substate<S>(EB_INIT, &S::substate_init_enter, &S::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(EB_OPEN_ATM, &S::eb_open_atm_enter, &S::generic_subsubstate_exit, &state_cfg.sol_open_time_ms);
  add_substate<S>(EB_OPEN_BAG, &S::eb_open_bag_enter, &S::generic_subsubstate_exit, &state_cfg.sol_open_time_ms);
  add_substate<S>(EB_PRESS_EQUALIZE, &S::generic_subsubstate_enter, &S::eb_press_equalize_exit,
                  &state_cfg.pressure_equalize_time_ms);
  add_substate<S>(EB_EVAC, &S::pump_on_subsubstate_enter, &S::eb_evac_exit, &state_cfg.eb_timeout_ms);
  add_substate<S>(EB_PUMP_OFF, &S::eb_pump_off_enter, &S::generic_subsubstate_exit,
                  &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(EB_CLOSE_SOLS, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
}

void EVAC_BAG::set_state_results(bool cancelled) {
  // Only a finished evacuation empties the bag; otherwise it stays unknown from entry.
  if (gas_states::finish_press_function(this, substate_index, cancelled, SRC, L_ENDED))
    record_failure(SRC, L_BAG_FILL, ZUL_CTRL::getInstance()->set_current_bag_fill(0));
}

TAV_ERR_T EVAC_BAG::enter() {
  substate_index = 0;
  reset_for_entry();
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  return gas_states::enter_bag_function(adc_controller, SRC, L_FAKE_BAG);
}

TAV_ERR_T EVAC_BAG::eb_open_atm_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_ATM_VENT]};
  if (control_solenoids(lines, 1, SOL_OPEN) != ERR_NONE) return record_failure(SRC, L_OPEN_ATM, ERR_SOLENOID);
  return ERR_NONE;
}

TAV_ERR_T EVAC_BAG::eb_open_bag_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BAG], state_controller->solenoids[SOL_BYPASS]};
  return gas_states::open_for_pumping(this, lines, 2, SRC, L_OPEN_BAG, L_MODULES);
}

TAV_ERR_T EVAC_BAG::eb_press_equalize_exit(bool* done, unsigned timeout_ms) {
  return gas_states::press_equalize_exit(this, state_cfg.press_std_dev, done, timeout_ms);
}

TAV_ERR_T EVAC_BAG::eb_evac_exit(bool* done, unsigned timeout_ms) {
  uint32_t ms = 0;
  double p = 0.0;
  const TAV_ERR_T r = gas_states::bag_pump_pass(this, state_cfg.eb_pressure_thresh, state_cfg.eb_min_runtime_ms,
                                                timeout_ms, &ms, &p);
  if (r != ERR_NONE) return r;
  return gas_states::bag_pump_verdict(ms, p, state_cfg.eb_pressure_thresh, state_cfg.eb_min_runtime_ms, timeout_ms,
                                      ERR_BAG_TIMEOUT, done);
}

TAV_ERR_T EVAC_BAG::eb_pump_off_enter() {
  return record_failure(SRC, L_PUMP_OFF, pump_off_subsubstate_enter());
}
