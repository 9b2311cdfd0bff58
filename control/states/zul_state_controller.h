// The state controller: owns the nine states, decides which one runs and moves
// between them (every change passes through IDLE), and gives the states their
// shared services: valves and pump, pump run-time accounting, vessel pressure,
// bag fill, maximum run times and the day-change test of the heaters.
//
// Single-threaded: the control loop calls update_bag_fill and run_machinations once
// per pass (run_pass does both); the UI handler and the console request and cancel.
#pragma once

#include <cstdint>

#include "state_results.h"
#include "tav_err.h"
#include "zul_ctrl_cfg.h"
#include "zul_state.h"
#include "zul_state_t.h"
#include "zul_stopwatch.h"

class ZUL_ADC_CONTROLLER;
class ZUL_CTRL;
class ZUL_GPIO;
class ZUL_MODULE_CTRL;

// Number of gas-path solenoids the controller holds.
inline constexpr unsigned ZUL_CTRL_SOLENOIDS = 8;
// Index of each in ZUL_STATE_CONTROLLER::solenoids (the order of the look-up).
enum ctrl_sol_t : uint32_t {
  SOL_PUMP = 0,    // "PUMP_SOL"
  SOL_BAG = 1,     // "BAG_SOL"
  SOL_ATM_VENT = 2,  // "ATM_SOL"
  SOL_CV = 3,      // "CV_SOL"
  SOL_INLET = 4,   // "INLET_SOL"
  SOL_BYPASSA = 5, // "BYPASSA"
  SOL_BYPASSB = 6, // "BYPASSB"
  SOL_BYPASS = 7,  // "BYPASS_SOL"
};

// Module slot of the vessel-pressure module (the ADC channels are in zul_adc_controller.h).
inline constexpr unsigned VESSEL_MODULE_SLOT = 9;
// psi between absolute and gauge pressure.
inline constexpr double ATM_PSI = 14.50377;
// While gas flows, the bag fill is saved at most this often (ms); once more when it stops.
inline constexpr int64_t BAG_FILL_SAVE_PERIOD_MS = 5000;

class ZUL_STATE_CONTROLLER {
 public:
  // Accessor of a state singleton, as registered for init().
  using state_getter_t = ZUL_STATE* (*)();

  // The controller, created on first use.
  static ZUL_STATE_CONTROLLER* getInstance();

  // Sets the accessor init() uses for a state (the built-in states are registered by
  // default; tests plug scripted states in before init). Null removes the state.
  static void register_state(ZUL_STATE_T s, state_getter_t getter);

  // Takes the registered state singletons (by ZUL_STATE_T), records each construction
  // error, and enters IDLE (its enter() runs).
  ZUL_STATE_T init();
  // Requests a state: 1 out of range, 44 while the pressure limit is set (except the
  // evacuations and pump-back), else 0 (taken only when one side is IDLE and it differs).
  TAV_ERR_T try_set_next_state(unsigned s);
  // Performs a transition; returns the state now running.
  ZUL_STATE_T enter_state(ZUL_STATE_T s, bool failed, bool cancelled);
  // One step of the running state.
  void run_machinations();
  // One pass of the state machine as the control loop drives it: update_bag_fill, then run_machinations.
  void run_pass();
  // Operator cancel: hard_cancel(true, 0).
  TAV_ERR_T cancel();
  // Pump off, all valves shut, back to IDLE (cancelled when user, else failed with code); 0.
  // Drops a request waiting in IDLE; in IDLE with everything shut it drives and sends nothing.
  TAV_ERR_T hard_cancel(bool user, TAV_ERR_T code);
  // IDLE runs with the pump off and every valve (and module valve) shut.
  bool idle_at_rest();
  // Notes one pressure-limit cancel of the control loop; true when it is news: something
  // is to be stopped, or the limit was quiet for PRESSURE_LIMIT_QUIET_MS before it.
  bool note_pressure_limit_cancel();
  static constexpr int64_t PRESSURE_LIMIT_QUIET_MS = 2000;

  // Pump on / off with run-time accounting.
  TAV_ERR_T control_pump(pump_state_t s);
  // One line to 1 / 0; 8 for a null line.
  TAV_ERR_T open_sol(ZUL_GPIO* line);
  TAV_ERR_T close_sol(ZUL_GPIO* line);
  // "BYPASSA", "BYPASSB", "BYPASS_SOL", stopping at the first failure.
  TAV_ERR_T open_bypass();
  TAV_ERR_T close_bypass();
  // "CV_SOL" then "PUMP_SOL", stopping at the first failure.
  TAV_ERR_T open_cv_sol();
  TAV_ERR_T close_cv_sol();
  // Solenoids A and B of slots 0-8 (failures recorded).
  void open_all_module_sols();
  void close_all_module_sols();
  // A then B of every slot whose module is vacuumable, stopping at the first failure.
  TAV_ERR_T open_vacuumable_modules();
  // All valves; every line is driven, the first failure is the answer.
  TAV_ERR_T open_all_sols();
  TAV_ERR_T close_all_sols();
  TAV_ERR_T close_all_sols_except_bag();
  // Drives a named line, only while IDLE runs (else 1).
  TAV_ERR_T try_open_sol(const char* name);
  TAV_ERR_T try_close_sol(const char* name);
  // The controller's line of that name; null and *err = 8 when it is not there.
  ZUL_GPIO* get_gpio(const char* name, TAV_ERR_T* err);

  // Vessel pressure in psi (gauge when asked): from the slot-9 module while its sensor
  // reads (vessel_module_sensing), else ADC channel 1; 52 (and 0.0) without a vessel
  // sensor, 2 for a null out.
  TAV_ERR_T get_vessel_pressure(double* out, bool gauge);
  // A vessel pressure sensor is present.
  bool get_vessel_sensor_connected();
  // Slot 9 holds a connected PSI module whose counts exceed module_vessel_dc_counts.
  bool vessel_module_sensing();
  // Bag fill as a fraction of the capacity: 57 and -1.0 while unknown, 1.0 with no capacity.
  TAV_ERR_T get_bag_fill_perc(double* out);
  // Advances the bag fill estimate (every pass).
  void update_bag_fill();
  // Maximum run time / gas-flow time of the running function, ms.
  uint32_t get_max_runtime();
  uint32_t get_max_flowtime();
  // Result code of the previous state.
  TAV_ERR_T get_state_err();
  // Copy of the previous state's results; 2 on a null pointer or missing state.
  TAV_ERR_T get_previous_state_results(state_results_t* out);
  // A new UTC day since the last heated test.
  bool is_new_day();
  // Stores now as the last heated test day.
  void set_new_day();

  // The state object of a state; null when missing.
  ZUL_STATE* get_state(ZUL_STATE_T s) const;
  // Puts a state object in place (tests; also after init).
  void set_state(ZUL_STATE_T s, ZUL_STATE* state);
  // Whole ms since the running state was entered (0 when the state clock does not run).
  uint32_t get_state_elapsed_ms() const;
  // The slot controller of slot i from module_list; null when missing.
  static ZUL_MODULE_CTRL* module_at(unsigned slot);

  ZUL_STATE_T prev_state = IDLE;
  ZUL_STATE_T cur_state = IDLE;
  ZUL_STATE_T next_state = IDLE;
  ZUL_ADC_CONTROLLER* adc_controller = nullptr;
  TAV_ERR_T gpio_err = ERR_NONE;  // 8 after a failed line look-up
  stopwatch_t state_clock;        // restarted whenever a state is entered normally
  uint32_t vessel_status = 2;     // shared with the vessel test
  double vessel_test_psi = 0.0;   // the vessel test's closing reading (psia)
  ZUL_GPIO* pump = nullptr;       // "PP"
  ZUL_GPIO* solenoids[ZUL_CTRL_SOLENOIDS] = {};
  ZUL_STATE* states[ZUL_STATE_COUNT] = {};
  ZUL_STATE_CFG state_cfg;        // working copy of the configuration's state part
  ZUL_CTRL* config = nullptr;
  bool pressure_limit = false;    // mirror of the SIGUSR2 flag, written by the control loop

  ZUL_STATE_CONTROLLER(const ZUL_STATE_CONTROLLER&) = delete;
  ZUL_STATE_CONTROLLER& operator=(const ZUL_STATE_CONTROLLER&) = delete;

 private:
  ZUL_STATE_CONTROLLER();
  void copy_cfg_to_states();
  ZUL_STATE_T fail_to_idle(int line_cancel, int line_enter);
  TAV_ERR_T drive_slots(bool open, bool leds);
  TAV_ERR_T drive_lines(const ctrl_sol_t* order, unsigned n, bool open, int first_line);
  // The lines in order, stopping at the first failure (recorded at first_line + its index).
  TAV_ERR_T drive_lines_until_failure(const ctrl_sol_t* order, unsigned n, bool open, int first_line);
  TAV_ERR_T try_drive_sol(const char* name, bool open);

  stopwatch_t bag_fill_timer_;
  bool limit_seen_ = false;     // a pressure-limit cancel came at last_limit_ms_
  int64_t last_limit_ms_ = 0;
  int64_t pump_start_s_ = 0;   // monotonic s when the pump was switched on
  bool pump_running_ = false;
  bool bag_dirty_ = false;     // bag fill changed in memory since the last save
  int64_t bag_saved_ms_ = 0;   // monotonic ms of the last bag-fill save
};
