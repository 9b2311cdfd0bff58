/*
 * Builds the substate table of the pump-back and supplies the steps that are special to it; the
 * rest comes from the base class and the gas_states helpers. enter() refuses the run before a
 * valve moves, then the table leads from opening the path and waiting for a steady bag to pumping,
 * pump off and closing. pb_evac_exit is the step that repeats until there is a verdict. It shares
 * the vessel limit test with enter(), but with a margin added. set_state_results closes the
 * function and settles the bag fill.
 */
#include "pump_back.h"

#include "function_helpers.h"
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

// Handed to the base class as the sequence, so a substate added here also needs its add_substate
// call in the constructor, and the reverse.
const char* const kOrder[] = {PUMP_BACK::PB_INIT,     PUMP_BACK::PB_OPEN_SOL, PUMP_BACK::PB_PRESS_EQUALIZE,
                              PUMP_BACK::PB_PUMP_ON,  PUMP_BACK::PB_PUMPBACK, PUMP_BACK::PB_PUMP_OFF,
                              PUMP_BACK::PB_CLOSE_SOLS};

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

PUMP_BACK::PUMP_BACK() : FUNCTION_STATE(kOrder) {
  vessel_check = false;
  needs_modules = true;
  needs_adc = true;
  using S = PUMP_BACK;
  // The times are passed as addresses of state_cfg fields, not as values. PB_PUMP_ON has no time
  // of its own.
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
  // Only a finished pump-back empties the bag; otherwise it stays unknown from entry.
  if (gas_states::finish_press_function(this, substate_index, cancelled, SRC, L_ENDED))
    record_failure(SRC, L_BAG_FILL, ZUL_CTRL::getInstance()->set_current_bag_fill(0));
}

// The limit itself already counts as too high. With pb_pressure_max at 100, extra 0 refuses a
// vessel at 100, while extra 5 lets pumping go on until 105 is read. A failed read returns its own
// code, so callers must treat any non-zero result as a stop.
TAV_ERR_T PUMP_BACK::check_max_pb_pressure(double extra) {
  double p = 0.0;
  const TAV_ERR_T r = state_controller->get_vessel_pressure(&p, true);
  if (r != ERR_NONE) return r;
  return state_cfg.pb_pressure_max + extra <= p ? ERR_PUMPBACK_PRESSURE : ERR_NONE;
}

TAV_ERR_T PUMP_BACK::enter() {
  substate_index = 0;
  reset_for_entry();
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  // Tested before the pressure is read, so a missing sensor is reported under its own code.
  if (!state_controller->get_vessel_sensor_connected()) return ERR_NO_VESSEL_SENSOR;
  const TAV_ERR_T r = check_max_pb_pressure(0.0);
  if (r != ERR_NONE) return r;
  // Comes last because it marks the bag fill unknown: a refusal above leaves the stored fill as it
  // was.
  return gas_states::enter_bag_function(adc_controller, SRC, L_FAKE_BAG);
}

TAV_ERR_T PUMP_BACK::pb_open_sol_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BAG], state_controller->solenoids[SOL_CV],
                       state_controller->solenoids[SOL_PUMP]};
  // Whatever code control_solenoids gives, the caller sees ERR_SOLENOID. The count must match the
  // array.
  if (control_solenoids(lines, 3, SOL_OPEN) != ERR_NONE) return record_failure(SRC, L_OPEN_SOL, ERR_SOLENOID);
  return ERR_NONE;
}

TAV_ERR_T PUMP_BACK::pb_press_equalize_exit(bool* done, unsigned timeout_ms) {
  return gas_states::press_equalize_exit(this, state_cfg.press_std_dev, done, timeout_ms);
}

TAV_ERR_T PUMP_BACK::pb_evac_enter() {
  // The bypass opens here, one substate after the pump was started, and not together with the
  // other three valves.
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BYPASS]};
  return gas_states::open_for_pumping(this, lines, 1, SRC, L_BYPASS, L_MODULES);
}

TAV_ERR_T PUMP_BACK::pb_evac_exit(bool* done, unsigned timeout_ms) {
  uint32_t ms = 0;
  double p_bag = 0.0;
  const TAV_ERR_T r = gas_states::bag_pump_pass(this, state_cfg.pb_pressure_thresh, state_cfg.pb_min_runtime_ms,
                                                timeout_ms, &ms, &p_bag);
  if (r != ERR_NONE) return r;
  // Tested before the verdict, so a pass that finds the bag empty and the vessel over its limit
  // ends with the limit's code, not as a success.
  const TAV_ERR_T limit = check_max_pb_pressure(state_cfg.pb_pressure_max_fudge);
  if (limit != ERR_NONE) {
    // The vessel must not take one more stroke: stop here rather than on the next pass.
    record_failure(SRC, L_LIMIT_PUMP, state_controller->control_pump(PUMP_OFF));
    // Runs even when stopping the pump failed. Both failures are only recorded; the function still
    // ends with the limit's code.
    record_failure(SRC, L_LIMIT_SOLS, state_controller->close_all_sols());
    *done = true;
    return limit;
  }
  // Judges the run time and bag pressure that bag_pump_pass measured in this same pass.
  return gas_states::bag_pump_verdict(ms, p_bag, state_cfg.pb_pressure_thresh, state_cfg.pb_min_runtime_ms,
                                      timeout_ms, ERR_PUMPBACK_TIMEOUT, done);
}
