// What the three gas-moving states (hose evacuation, bag evacuation, pump-back)
// share: the bag sensor check with its "FAKEBAG" bypass, the bag pressure
// statistics, the equalisation check and their pressure results.
#pragma once

#include <cstdint>

#include "state_results.h"
#include "tav_err.h"

class ZUL_ADC_CONTROLLER;
class ZUL_STATE;

namespace gas_states {

// Instrument ID that lets the bag states run without a bag pressure sensor.
inline constexpr const char* FAKE_BAG_ID = "FAKEBAG";

// 0 when the bag channel is valid; when it is not, 0 on a "FAKEBAG" instrument (the
// bypass is printed and recorded under source/line as 51 with value 1, so it never
// goes unnoticed), else 51.
TAV_ERR_T check_bag_sensor(ZUL_ADC_CONTROLLER* adc, const char* source, int line);

// Bag pressure (psi, rolling average of the bag channel) and its unsteadiness
// (the rolling standard deviation).
double bag_pressure(const ZUL_ADC_CONTROLLER* adc);
double bag_unsteadiness(const ZUL_ADC_CONTROLLER* adc);

// Equalisation of the bag, once per pass: done when the bag is steady to within
// std_dev_limit or after timeout_ms; press_start then takes the bag pressure.
// 38 when the state's substate stopwatch does not run.
TAV_ERR_T press_equalize_exit(ZUL_STATE* state, double std_dev_limit, bool* done, unsigned timeout_ms);

// The pressure results while a function runs (pressures psi, times ms).
void fill_press_results(press_results_t* r, double reading, double thresh, uint32_t runtime_ms,
                        uint32_t min_runtime_ms, uint64_t max_runtime_ms);

// The end of a pressure function: code, cancel flag and success as finished functions
// report them (success only without error and without cancel).
void finish_press_results(press_results_t* r, TAV_ERR_T code, bool cancelled, bool success);

}  // namespace gas_states
