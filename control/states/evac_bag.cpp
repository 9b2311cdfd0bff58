#include "evac_bag.h"

#include "gas_states.h"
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
constexpr uint32_t kCount = sizeof(kOrder) / sizeof(kOrder[0]);

// Fixed record lines, one per call site.
constexpr int L_ENDED = 40;  // the function ended with a code (value: substate index)
constexpr int L_FAKE_BAG = 50;
constexpr int L_OPEN_ATM = 60;
constexpr int L_OPEN_BAG = 62;
constexpr int L_MODULES = 64;
constexpr int L_PUMP_OFF = 66;
constexpr int L_BAG_FILL = 68;

}  // namespace

class EVAC_BAG* EVAC_BAG::getInstance() {
  static EVAC_BAG* instance = new EVAC_BAG();
  return instance;
}

EVAC_BAG::EVAC_BAG() {
  vessel_check = false;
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
  if (result != ERR_NONE) tav_err_record(SRC, L_ENDED, result, static_cast<int>(substate_index));
  const bool success = reported_success(cancelled);
  gas_states::finish_press_results(&state_results.press, result, cancelled, success);
  // Only a finished evacuation empties the bag; otherwise it stays unknown from entry.
  if (success) {
    const TAV_ERR_T r = ZUL_CTRL::getInstance()->set_current_bag_fill(0);
    if (r != ERR_NONE) tav_err_record(SRC, L_BAG_FILL, r, 0);
  }
}

uint32_t EVAC_BAG::get_substate_index() { return substate_index; }

const char* EVAC_BAG::get_substate_name() { return substate_index < kCount ? kOrder[substate_index] : nullptr; }

TAV_ERR_T EVAC_BAG::next_substate() {
  if (substate_index + 1 >= kCount) {
    result = ERR_GENERIC;
    return result;
  }
  ++substate_index;
  return ERR_NONE;
}

TAV_ERR_T EVAC_BAG::enter() {
  substate_index = 0;
  clear_state_results(&state_results);
  result = ERR_NONE;
  completed = false;
  substate_sw.running = false;
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  const TAV_ERR_T r = gas_states::check_bag_sensor(adc_controller, SRC, L_FAKE_BAG);
  if (r != ERR_NONE) return r;
  // Whatever happens from here, the bag's content is not known until a success says so.
  ZUL_CTRL::getInstance()->set_bag_fill_unknown();
  return ERR_NONE;
}

TAV_ERR_T EVAC_BAG::eb_open_atm_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_ATM_VENT]};
  if (control_solenoids(lines, 1, SOL_OPEN) != ERR_NONE) {
    tav_err_record(SRC, L_OPEN_ATM, ERR_SOLENOID, 0);
    return ERR_SOLENOID;
  }
  return ERR_NONE;
}

TAV_ERR_T EVAC_BAG::eb_open_bag_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BAG], state_controller->solenoids[SOL_BYPASS]};
  if (control_solenoids(lines, 2, SOL_OPEN) != ERR_NONE) {
    tav_err_record(SRC, L_OPEN_BAG, ERR_SOLENOID, 0);
    return ERR_SOLENOID;
  }
  if (state_controller->open_vacuumable_modules() != ERR_NONE) {
    tav_err_record(SRC, L_MODULES, ERR_SOLENOID, 0);
    return ERR_SOLENOID;
  }
  return ERR_NONE;
}

TAV_ERR_T EVAC_BAG::eb_press_equalize_exit(bool* done, unsigned timeout_ms) {
  return gas_states::press_equalize_exit(this, state_cfg.press_std_dev, done, timeout_ms);
}

TAV_ERR_T EVAC_BAG::eb_evac_exit(bool* done, unsigned timeout_ms) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return ERR_STOPWATCH;
  const double p = gas_states::bag_pressure(adc_controller);
  gas_states::fill_press_results(&state_results.press, p, state_cfg.eb_pressure_thresh, ms,
                                 state_cfg.eb_min_runtime_ms, timeout_ms);
  if (ms >= state_cfg.eb_min_runtime_ms && state_cfg.eb_pressure_thresh >= p) {
    *done = true;
    return ERR_NONE;
  }
  if (timeout_ms <= ms) {
    *done = true;
    return ERR_BAG_TIMEOUT;
  }
  return ERR_NONE;
}

TAV_ERR_T EVAC_BAG::eb_pump_off_enter() {
  const TAV_ERR_T r = pump_off_subsubstate_enter();
  if (r != ERR_NONE) tav_err_record(SRC, L_PUMP_OFF, r, 0);
  return r;
}
