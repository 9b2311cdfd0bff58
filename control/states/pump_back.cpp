#include "pump_back.h"

#include "gas_states.h"
#include "zul_ctrl.h"
#include "zul_state_controller.h"

const char PUMP_BACK::PB_INIT[] = "PB_INIT";
const char PUMP_BACK::PB_OPEN_SOL[] = "PB_OPEN_SOL";
const char PUMP_BACK::PB_PRESS_EQUALIZE[] = "PB_PRESS_EQUALIZE";
const char PUMP_BACK::PB_PUMP_ON[] = "PB_PUMP_ON";
const char PUMP_BACK::PB_PUMPBACK[] = "PB_PUMPBACK";
const char PUMP_BACK::PB_PUMP_OFF[] = "PB_PUMP_OFF";
const char PUMP_BACK::PB_CLOSE_SOLS[] = "PB_CLOSE_SOLS";

namespace {

constexpr const char* SRC = "pump_back";

const char* const kOrder[] = {PUMP_BACK::PB_INIT,     PUMP_BACK::PB_OPEN_SOL, PUMP_BACK::PB_PRESS_EQUALIZE,
                              PUMP_BACK::PB_PUMP_ON,  PUMP_BACK::PB_PUMPBACK, PUMP_BACK::PB_PUMP_OFF,
                              PUMP_BACK::PB_CLOSE_SOLS};
constexpr uint32_t kCount = sizeof(kOrder) / sizeof(kOrder[0]);

// Fixed record lines, one per call site.
constexpr int L_ENDED = 40;  // the function ended with a code (value: substate index)
constexpr int L_FAKE_BAG = 50;
constexpr int L_OPEN_SOL = 60;
constexpr int L_BYPASS = 62;
constexpr int L_MODULES = 64;
constexpr int L_LIMIT_PUMP = 66;
constexpr int L_LIMIT_SOLS = 67;
constexpr int L_BAG_FILL = 68;

}  // namespace

class PUMP_BACK* PUMP_BACK::getInstance() {
  static PUMP_BACK* instance = new PUMP_BACK();
  return instance;
}

PUMP_BACK::PUMP_BACK() {
  vessel_check = false;
  using S = PUMP_BACK;
  add_substate<S>(PB_INIT, &S::substate_init_enter, &S::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(PB_OPEN_SOL, &S::pb_open_sol_enter, &S::generic_subsubstate_exit, &state_cfg.sol_open_time_ms);
  add_substate<S>(PB_PRESS_EQUALIZE, &S::generic_subsubstate_enter, &S::pb_press_equalize_exit,
                  &state_cfg.pressure_equalize_time_ms);
  add_substate<S>(PB_PUMP_ON, &S::pump_on_subsubstate_enter, &S::generic_subsubstate_exit, nullptr);
  add_substate<S>(PB_PUMPBACK, &S::pb_evac_enter, &S::pb_evac_exit, &state_cfg.pb_timeout_ms);
  add_substate<S>(PB_PUMP_OFF, &S::pump_off_subsubstate_enter, &S::generic_subsubstate_exit,
                  &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(PB_CLOSE_SOLS, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
}

void PUMP_BACK::set_state_results(bool cancelled) {
  if (result != ERR_NONE) tav_err_record(SRC, L_ENDED, result, static_cast<int>(substate_index));
  const bool success = reported_success(cancelled);
  gas_states::finish_press_results(&state_results.press, result, cancelled, success);
  // Only a finished pump-back empties the bag; otherwise it stays unknown from entry.
  if (success) {
    const TAV_ERR_T r = ZUL_CTRL::getInstance()->set_current_bag_fill(0);
    if (r != ERR_NONE) tav_err_record(SRC, L_BAG_FILL, r, 0);
  }
}

uint32_t PUMP_BACK::get_substate_index() { return substate_index; }

const char* PUMP_BACK::get_substate_name() { return substate_index < kCount ? kOrder[substate_index] : nullptr; }

TAV_ERR_T PUMP_BACK::next_substate() {
  if (substate_index + 1 >= kCount) {
    result = ERR_GENERIC;
    return result;
  }
  ++substate_index;
  return ERR_NONE;
}

TAV_ERR_T PUMP_BACK::check_max_pb_pressure(double extra) {
  double p = 0.0;
  const TAV_ERR_T r = state_controller->get_vessel_pressure(&p, true);
  if (r != ERR_NONE) return r;
  return state_cfg.pb_pressure_max + extra <= p ? ERR_PUMPBACK_PRESSURE : ERR_NONE;
}

TAV_ERR_T PUMP_BACK::enter() {
  substate_index = 0;
  clear_state_results(&state_results);
  result = ERR_NONE;
  completed = false;
  substate_sw.running = false;
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  if (!state_controller->get_vessel_sensor_connected()) return ERR_NO_VESSEL_SENSOR;
  TAV_ERR_T r = check_max_pb_pressure(0.0);
  if (r != ERR_NONE) return r;
  r = gas_states::check_bag_sensor(adc_controller, SRC, L_FAKE_BAG);
  if (r != ERR_NONE) return r;
  // Whatever happens from here, the bag's content is not known until a success says so.
  ZUL_CTRL::getInstance()->set_bag_fill_unknown();
  return ERR_NONE;
}

TAV_ERR_T PUMP_BACK::pb_open_sol_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BAG], state_controller->solenoids[SOL_CV],
                       state_controller->solenoids[SOL_PUMP]};
  if (control_solenoids(lines, 3, SOL_OPEN) != ERR_NONE) {
    tav_err_record(SRC, L_OPEN_SOL, ERR_SOLENOID, 0);
    return ERR_SOLENOID;
  }
  return ERR_NONE;
}

TAV_ERR_T PUMP_BACK::pb_press_equalize_exit(bool* done, unsigned timeout_ms) {
  return gas_states::press_equalize_exit(this, state_cfg.press_std_dev, done, timeout_ms);
}

TAV_ERR_T PUMP_BACK::pb_evac_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BYPASS]};
  if (control_solenoids(lines, 1, SOL_OPEN) != ERR_NONE) {
    tav_err_record(SRC, L_BYPASS, ERR_SOLENOID, 0);
    return ERR_SOLENOID;
  }
  if (state_controller->open_vacuumable_modules() != ERR_NONE) {
    tav_err_record(SRC, L_MODULES, ERR_SOLENOID, 0);
    return ERR_SOLENOID;
  }
  return ERR_NONE;
}

TAV_ERR_T PUMP_BACK::pb_evac_exit(bool* done, unsigned timeout_ms) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return ERR_STOPWATCH;
  const double p_bag = gas_states::bag_pressure(adc_controller);
  gas_states::fill_press_results(&state_results.press, p_bag, state_cfg.pb_pressure_thresh, ms,
                                 state_cfg.pb_min_runtime_ms, timeout_ms);
  const TAV_ERR_T limit = check_max_pb_pressure(state_cfg.pb_pressure_max_fudge);
  if (limit != ERR_NONE) {
    // The vessel must not take one more stroke: stop here rather than on the next pass.
    const TAV_ERR_T pump = state_controller->control_pump(PUMP_OFF);
    if (pump != ERR_NONE) tav_err_record(SRC, L_LIMIT_PUMP, pump, 0);
    const TAV_ERR_T sols = state_controller->close_all_sols();
    if (sols != ERR_NONE) tav_err_record(SRC, L_LIMIT_SOLS, sols, 0);
    *done = true;
    return limit;
  }
  if (state_cfg.pb_min_runtime_ms <= ms && state_cfg.pb_pressure_thresh >= p_bag) {
    *done = true;
    return ERR_NONE;
  }
  if (ms >= timeout_ms) {
    *done = true;
    return ERR_PUMPBACK_TIMEOUT;
  }
  return ERR_NONE;
}
