// What the function states share: which slots take part, recording a failure where it
// is returned, and for the gas-moving states (hose evacuation, bag evacuation,
// pump-back) the bag sensor check with its "FAKEBAG" bypass, the bag pressure
// statistics, the equalisation check and their pressure results.
#pragma once

#include <cstdint>
#include <functional>

#include "state_results.h"
#include "tav_err.h"

class ZUL_ADC_CONTROLLER;
class ZUL_GPIO;
class ZUL_MODULE_CTRL;
class ZUL_STATE;

// A connected module of a known type in the slot (so asking its calculation records nothing).
bool module_present(ZUL_MODULE_CTRL* m);
// A present module that stands being pumped down.
bool module_vacuumable(ZUL_MODULE_CTRL* m);
// Records code (when nonzero) under source and line, and answers it.
TAV_ERR_T record_failure(const char* source, int line, TAV_ERR_T code, int value = 0);

// The vent and bypass opened (49 recorded under atm_line / bypass_line), then
// open_slot(m, slot) for the controller of every solenoid slot; a slot without one is
// recorded (2, value: the slot) under no_slot_line and passed over. Stops at the first
// failure and answers it.
TAV_ERR_T open_vent_bypass_and_slots(ZUL_STATE* state, const char* source, int atm_line, int bypass_line,
                                     int no_slot_line,
                                     const std::function<TAV_ERR_T(ZUL_MODULE_CTRL*, unsigned)>& open_slot);

// 0 when the bag reads empty by the state's bag_empty_thresh, else 39 recorded under
// source/line. An unreadable bag sensor does not count as empty: no gas into a bag
// nobody watches.
TAV_ERR_T require_empty_bag(ZUL_STATE* state, const char* source, int line);

namespace gas_states {

// Instrument ID that lets the bag states run without a bag pressure sensor.
inline constexpr const char* FAKE_BAG_ID = "FAKEBAG";

// 0 when the bag channel is valid; when it is not, 0 on a "FAKEBAG" instrument (the
// bypass is printed and recorded under source/line as 51 with value 1, so it never
// goes unnoticed), else 51.
TAV_ERR_T check_bag_sensor(ZUL_ADC_CONTROLLER* adc, const char* source, int line);

// True while zul_adc runs and refreshes the bag channel (valid or not: a "FAKEBAG"
// instrument runs on an invalid one).
bool bag_source_live(const ZUL_ADC_CONTROLLER* adc);

// Bag pressure (psi, rolling average of the bag channel) and its unsteadiness
// (the rolling standard deviation).
double bag_pressure(const ZUL_ADC_CONTROLLER* adc);
double bag_unsteadiness(const ZUL_ADC_CONTROLLER* adc);

// Equalisation of the bag, once per pass: done when the bag is steady to within
// std_dev_limit or after timeout_ms; press_start then takes the bag pressure.
// 38 when the state's substate stopwatch does not run, 69 without a live bag source.
TAV_ERR_T press_equalize_exit(ZUL_STATE* state, double std_dev_limit, bool* done, unsigned timeout_ms);

// The pressure results while a function runs (pressures psi, times ms).
void fill_press_results(press_results_t* r, double reading, double thresh, uint32_t runtime_ms,
                        uint32_t min_runtime_ms, uint64_t max_runtime_ms);

// The end of a pressure function: code, cancel flag and success as finished functions
// report them (success only without error and without cancel).
void finish_press_results(press_results_t* r, TAV_ERR_T code, bool cancelled, bool success);

// The end of a pressure function: a nonzero result recorded under source/line (value:
// the substate index), then the results finished; answers the reported success.
bool finish_press_function(ZUL_STATE* state, uint32_t substate_index, bool cancelled, const char* source,
                           int line);

// The last entry check of the bag states: the bag sensor (see check_bag_sensor); once it
// passes the bag fill is marked unknown, as whatever follows leaves the bag's content
// unknown until a success says so.
TAV_ERR_T enter_bag_function(ZUL_ADC_CONTROLLER* adc, const char* source, int line);

// The given lines, then the vacuum-tolerant modules, opened for pumping; 49 at the first
// failure, recorded under source at lines_line or modules_line.
TAV_ERR_T open_for_pumping(ZUL_STATE* state, ZUL_GPIO** lines, int count, const char* source, int lines_line,
                           int modules_line);

// One pass of pumping the bag down: *ms the substate's elapsed time, *p the bag
// pressure, the pressure results filled (thresh, min_runtime_ms, timeout_ms as the
// maximum); 38 when the substate stopwatch does not run, 69 when the bag pressure
// source is gone or stale.
TAV_ERR_T bag_pump_pass(ZUL_STATE* state, double thresh, uint32_t min_runtime_ms, unsigned timeout_ms, uint32_t* ms,
                        double* p);

// The verdict of such a pass: done with 0 once min_runtime_ms has passed with the bag at
// or below thresh, else done with timeout_code at the time-out, else 0 and not done.
TAV_ERR_T bag_pump_verdict(uint32_t ms, double p, double thresh, uint32_t min_runtime_ms, unsigned timeout_ms,
                           TAV_ERR_T timeout_code, bool* done);

}  // namespace gas_states
