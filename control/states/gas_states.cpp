/*
 * Reads the bag channel's rolling statistics, decides when the bag has settled and writes the
 * pressure results. Nothing is kept between calls: the timing comes from the state's substate
 * stopwatch, and the outcome goes into the results passed in or held by the state.
 */
#include "gas_states.h"

#include <cstdio>

#include "zul_adc_controller.h"
#include "zul_ctrl.h"
#include "zul_state.h"

namespace gas_states {

TAV_ERR_T check_bag_sensor(ZUL_ADC_CONTROLLER* adc, const char* source, int line) {
  // The instrument ID matters only after this test fails, so a working sensor never triggers the
  // bypass record.
  if (adc != nullptr && adc->chan_valid(ADC_BAG_CHANNEL)) return ERR_NONE;
  if (ZUL_CTRL::getInstance()->cfg.ID != FAKE_BAG_ID) return ERR_NO_BAG_SENSOR;
  // The bypass removes an interlock: it is allowed, but never silently.
  std::printf("Warning: %s runs without a bag pressure sensor (instrument ID %s)\n", source, FAKE_BAG_ID);
  tav_err_record(source, line, ERR_NO_BAG_SENSOR, 1);
  return ERR_NONE;
}

double bag_pressure(const ZUL_ADC_CONTROLLER* adc) {
  return adc != nullptr ? adc->local_chan_data(ADC_BAG_CHANNEL).psi.rolling_average : 0.0;
}

double bag_unsteadiness(const ZUL_ADC_CONTROLLER* adc) {
  return adc != nullptr ? adc->local_chan_data(ADC_BAG_CHANNEL).psi.rolling_std_dev : 0.0;
}

TAV_ERR_T press_equalize_exit(ZUL_STATE* state, double std_dev_limit, bool* done, unsigned timeout_ms) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&state->substate_sw, &ms) != ERR_NONE) return ERR_STOPWATCH;
  // Not being steady by the time-out is no fault: the pumping that follows decides.
  if (std_dev_limit >= bag_unsteadiness(state->adc_controller) || ms >= timeout_ms) {
    // Taken once, on the pass that ends the wait. With a limit of 0.02, an unsteadiness of 0.01
    // ends it at any time, while 0.05 lasts until the time-out.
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
  // Both flags are stored as given; the caller must already have worked out success from the code
  // and the cancel.
  r->cancelled = cancelled;
  r->success = success;
}

}  // namespace gas_states
