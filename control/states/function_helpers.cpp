/*
 * Supplies the steps that several states would otherwise repeat, working on the ZUL_STATE or
 * controller passed in and keeping nothing between calls. Valve failures are recorded where they
 * are returned, while the functions called once per pass hand back stopwatch, source and reading
 * errors unrecorded. When a bag is pumped down, bag_pump_pass must come first on each pass: it
 * yields the time and pressure that bag_pump_verdict then judges. finish_press_function closes the
 * run by recording the state's result and completing the same press results that the passes
 * filled.
 */
#include "function_helpers.h"

#include <cmath>

#include <cstdio>

#include "zul_adc_controller.h"
#include "zul_ctrl.h"
#include "zul_module_ctrl.h"
#include "zul_state.h"
#include "zul_state_controller.h"

bool module_present(ZUL_MODULE_CTRL* m) {
  return m != nullptr && m->is_connected() && m->get_active_module() != nullptr;
}

bool module_vacuumable(ZUL_MODULE_CTRL* m) { return module_present(m) && m->get_is_vacuumable(); }

// A zero code passes straight through without a record, so a call's result can be wrapped here
// directly, whether it failed or not.
TAV_ERR_T record_failure(const char* source, int line, TAV_ERR_T code, int value) {
  if (code != ERR_NONE) tav_err_record(source, line, code, value);
  return code;
}

TAV_ERR_T open_vent_bypass_and_slots(ZUL_STATE* state, const char* source, int atm_line, int bypass_line,
                                     int no_slot_line,
                                     const std::function<TAV_ERR_T(ZUL_MODULE_CTRL*, unsigned)>& open_slot) {
  ZUL_STATE_CONTROLLER* sc = state->state_controller;
  if (sc->open_sol(sc->solenoids[SOL_ATM_VENT]) != ERR_NONE) return record_failure(source, atm_line, ERR_SOLENOID);
  if (sc->open_sol(sc->solenoids[SOL_BYPASS]) != ERR_NONE) return record_failure(source, bypass_line, ERR_SOLENOID);
  // Slots are touched only once vent and bypass are open. On an early return nothing opened so far
  // is closed again here.
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (m == nullptr) {
      // The answer is dropped on purpose: a slot without a controller leaves a record but does not
      // turn the overall result into a failure.
      record_failure(source, no_slot_line, ERR_BAD_ARG, static_cast<int>(slot));
      continue;
    }
    const TAV_ERR_T r = open_slot(m, slot);
    if (r != ERR_NONE) return r;
  }
  return ERR_NONE;
}

TAV_ERR_T require_empty_bag(ZUL_STATE* state, const char* source, int line) {
  if (!state->adc_controller->is_bag_empty(state->state_cfg.bag.bag_empty_thresh))
    return record_failure(source, line, ERR_BAG_NOT_EMPTY);
  return ERR_NONE;
}

namespace gas_states {

TAV_ERR_T check_bag_sensor(ZUL_ADC_CONTROLLER* adc, const char* source, int line) {
  // A valid channel returns before the instrument ID is looked at, so the bypass is reported only
  // when the sensor is really unusable.
  if (adc != nullptr && adc->chan_valid(ADC_BAG_CHANNEL)) return ERR_NONE;
  if (ZUL_CTRL::getInstance()->cfg.ID != FAKE_BAG_ID) return ERR_NO_BAG_SENSOR;
  // The bypass removes an interlock: it is allowed, but never silently.
  std::printf("Warning: %s runs without a bag pressure sensor (instrument ID %s)\n", source, FAKE_BAG_ID);
  tav_err_record(source, line, ERR_NO_BAG_SENSOR, 1);
  return ERR_NONE;
}

bool bag_source_live(const ZUL_ADC_CONTROLLER* adc) { return adc != nullptr && adc->chan_fresh(ADC_BAG_CHANNEL); }

double bag_pressure(const ZUL_ADC_CONTROLLER* adc) {
  // The 0.0 for a null controller looks like a real 0 psi, so press_equalize_exit and
  // bag_pump_pass ask bag_source_live first.
  return adc != nullptr ? adc->local_chan_data(ADC_BAG_CHANNEL).psi.rolling_average : 0.0;
}

double bag_unsteadiness(const ZUL_ADC_CONTROLLER* adc) {
  return adc != nullptr ? adc->local_chan_data(ADC_BAG_CHANNEL).psi.rolling_std_dev : 0.0;
}

TAV_ERR_T press_equalize_exit(ZUL_STATE* state, double std_dev_limit, bool* done, unsigned timeout_ms) {
  // Must precede the statistics: a null controller gives an unsteadiness of 0.0, which would pass
  // as perfectly steady and end the wait at once.
  if (!bag_source_live(state->adc_controller)) return ERR_ADC_SERVICE;
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&state->substate_sw, &ms) != ERR_NONE) return ERR_STOPWATCH;
  // Not being steady by the time-out is no fault: the pumping that follows decides.
  if (std_dev_limit >= bag_unsteadiness(state->adc_controller) || ms >= timeout_ms) {
    // Reached only on the pass that ends the wait. With a limit of 0.02 and a time-out of 5000, an
    // unsteadiness of 0.05 keeps waiting at 3000 ms and ends with 0 at 5000 ms. A NaN unsteadiness
    // fails the comparison, so only the time-out ends it.
    state->state_results.press.press_start = bag_pressure(state->adc_controller);
    *done = true;
  }
  return ERR_NONE;
}

void fill_press_results(press_results_t* r, double reading, double thresh, uint32_t runtime_ms,
                        uint32_t min_runtime_ms, uint64_t max_runtime_ms) {
  r->press_reading = reading;
  r->press_thresh = thresh;
  r->runtime = runtime_ms;
  r->min_runtime = min_runtime_ms;
  r->max_runtime = static_cast<double>(max_runtime_ms);
}

void finish_press_results(press_results_t* r, TAV_ERR_T code, bool cancelled, bool success) {
  r->err = static_cast<uint32_t>(code);
  r->cancelled = cancelled;
  r->success = success;
}

bool finish_press_function(ZUL_STATE* state, uint32_t substate_index, bool cancelled, const char* source,
                           int line) {
  record_failure(source, line, state->result, static_cast<int>(substate_index));
  const bool success = state->reported_success(cancelled);
  finish_press_results(&state->state_results.press, state->result, cancelled, success);
  return success;
}

TAV_ERR_T enter_bag_function(ZUL_ADC_CONTROLLER* adc, const char* source, int line) {
  const TAV_ERR_T r = check_bag_sensor(adc, source, line);
  if (r != ERR_NONE) return r;
  // A refused start has returned above, so it leaves the bag fill mark as it was.
  ZUL_CTRL::getInstance()->set_bag_fill_unknown();
  return ERR_NONE;
}

TAV_ERR_T open_for_pumping(ZUL_STATE* state, ZUL_GPIO** lines, int count, const char* source, int lines_line,
                           int modules_line) {
  if (state->control_solenoids(lines, count, SOL_OPEN) != ERR_NONE)
    return record_failure(source, lines_line, ERR_SOLENOID);
  if (state->state_controller->open_vacuumable_modules() != ERR_NONE)
    return record_failure(source, modules_line, ERR_SOLENOID);
  return ERR_NONE;
}

TAV_ERR_T bag_pump_pass(ZUL_STATE* state, double thresh, uint32_t min_runtime_ms, unsigned timeout_ms, uint32_t* ms,
                        double* p) {
  // On this failure *p is not written, so the caller must test the code before using it.
  if (stopwatch_elapsed_ms(&state->substate_sw, ms) != ERR_NONE) return ERR_STOPWATCH;
  // The pump must not run on a bag pressure nobody refreshes, whatever gives the vessel's.
  if (!bag_source_live(state->adc_controller)) return ERR_ADC_SERVICE;
  *p = bag_pressure(state->adc_controller);
  // Filled before the finite check, so the results show the very reading that ends the pumping.
  fill_press_results(&state->state_results.press, *p, thresh, *ms, min_runtime_ms, timeout_ms);
  // A bag pressure that is no number would never reach the threshold nor stop the pump.
  if (!std::isfinite(*p)) return ERR_BAD_READING;
  return ERR_NONE;
}

TAV_ERR_T bag_pump_verdict(uint32_t ms, double p, double thresh, uint32_t min_runtime_ms, unsigned timeout_ms,
                           TAV_ERR_T timeout_code, bool* done) {
  // Tested before the time-out, so a bag at the threshold on the last pass still succeeds. With
  // thresh -9, minimum 2000 and time-out 10000, p = -9.5 goes on at 1500 ms and is done at 2000
  // ms; p = -8 at 10000 ms gives timeout_code. With a minimum above the time-out, a pass between
  // the two times out whatever the pressure.
  if (ms >= min_runtime_ms && thresh >= p) {
    *done = true;
    return ERR_NONE;
  }
  if (ms >= timeout_ms) {
    *done = true;
    return timeout_code;
  }
  // *done is left untouched here, so it must be false before the call.
  return ERR_NONE;
}

}  // namespace gas_states
