// The base of the controller's states.
//
// A state is a fixed sequence of substates. Each substate has an enter operation
// (called once) and an exit operation (called on every following pass until it
// reports done) with an optional time-out taken from the state's configuration
// copy. The base runs one step per control-loop pass for the state controller,
// keeps the substate stopwatch, the result code and the completed flag, and offers
// the substates several states share.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "change_recorder.h"
#include "state_results.h"
#include "tav_err.h"
#include "zul_ctrl_cfg.h"
#include "zul_state_t.h"
#include "zul_stopwatch.h"

class ZUL_STATE_CONTROLLER;
class ZUL_ADC_CONTROLLER;
class ZUL_GPIO;

// Valve state asked of a solenoid group.
enum sol_state_t : uint32_t { SOL_OPEN = 0, SOL_CLOSED = 1 };
// Pump state asked of the state controller.
enum pump_state_t : uint32_t { PUMP_ON = 0, PUMP_OFF = 1 };

class ZUL_STATE {
 public:
  // Enter operation: once per substate entry; a nonzero answer (or result) fails the state.
  using enter_op_t = std::function<TAV_ERR_T()>;
  // Exit operation: every pass after the entry until *done; gets the substate's time-out (ms, 0 if none).
  using exit_op_t = std::function<TAV_ERR_T(bool* done, unsigned timeout)>;
  struct substate_t {
    enter_op_t enter;
    exit_op_t exit;
    const uint32_t* timeout;  // usually into state_cfg; null: 0
  };

  virtual ~ZUL_STATE() = default;
  ZUL_STATE(const ZUL_STATE&) = delete;
  ZUL_STATE& operator=(const ZUL_STATE&) = delete;

  // Fills (or clears) state_results at the end of the function.
  virtual void set_state_results(bool cancelled) = 0;
  // Index of the current substate in the state's sequence.
  virtual uint32_t get_substate_index() = 0;
  // Starts the state: resets index, results and flags, runs the entry checks.
  virtual TAV_ERR_T enter() = 0;
  // Clean-up when the state is cancelled or fails.
  virtual TAV_ERR_T child_cancel() = 0;
  // Name of the current substate: the very pointer the table is keyed by.
  virtual const char* get_substate_name() = 0;
  // Advances the index; nonzero when there is no next entry.
  virtual TAV_ERR_T next_substate() = 0;

  // The longest the running function may take, and its longest gas flow (ms); 0 when the
  // state has no such bound of its own (the state controller answers for the others).
  virtual uint32_t max_runtime_ms() { return 0; }
  virtual uint32_t max_flowtime_ms() { return 0; }

  // One step; *done is set once the state has ended (completed or failed).
  TAV_ERR_T run(bool* done);
  // One step of one substate, looked up by the address of its name (34 when absent).
  TAV_ERR_T run_substate(const char* name, bool* done);
  // 68 while the state needs zul_mod and it has ended, 69 likewise for zul_adc, else 0.
  TAV_ERR_T check_services();
  // 35 when the state was not constructed, 1 for a null pointer, else *done = false and 0.
  TAV_ERR_T substate_check(bool* done);
  // The vessel requirement: result when met (or not required), else 36.
  TAV_ERR_T check_vessel_test();
  // Drives each line open or closed through the state controller, stopping at the first failure.
  TAV_ERR_T control_solenoids(ZUL_GPIO** lines, int count, sol_state_t s);
  // set_state_results(true), then child_cancel.
  TAV_ERR_T cancel_state();

  // Shared substates.
  TAV_ERR_T substate_init_enter();
  TAV_ERR_T substate_init_exit(bool* done, unsigned timeout);
  TAV_ERR_T generic_subsubstate_enter();
  TAV_ERR_T generic_subsubstate_exit(bool* done, unsigned timeout);
  TAV_ERR_T pump_on_subsubstate_enter();
  TAV_ERR_T pump_off_subsubstate_enter();
  TAV_ERR_T close_sols_subsubstate_enter();
  TAV_ERR_T close_sols_subsubstate_exit(bool* done, unsigned timeout);
  // Every module valve closed; answers result.
  TAV_ERR_T close_module_sols_subsubstate_enter();

  // Adds a substate under the address of its name (the name must be one constant string).
  void add_substate(const char* name, enter_op_t enter, exit_op_t exit, const uint32_t* timeout);
  // The same with member functions of the derived state.
  template <class S>
  void add_substate(const char* name, TAV_ERR_T (S::*enter)(), TAV_ERR_T (S::*exit)(bool*, unsigned),
                    const uint32_t* timeout) {
    S* self = static_cast<S*>(this);
    add_substate(
        name, [self, enter]() { return (self->*enter)(); },
        [self, exit](bool* done, unsigned t) { return (self->*exit)(done, t); }, timeout);
  }

  // The common start of enter(): results cleared, result 0, not completed, the substate
  // stopwatch stopped.
  void reset_for_entry();
  // A state's fixed substate order: the name at index (null past the end), and the step
  // to the next index (ERR_GENERIC, also kept as result, past the last entry).
  static const char* substate_name_in(const char* const* order, uint32_t count, uint32_t index) {
    return index < count ? order[index] : nullptr;
  }
  TAV_ERR_T advance_substate(uint32_t* index, uint32_t count);

  // success as a finished function reports it: no error and not cancelled.
  bool reported_success(bool cancelled) const { return result == ERR_NONE && !cancelled; }
  // Whole ms since the current substate was entered (0 when not entered).
  uint32_t substate_elapsed_ms() const;

  ZUL_STATE_CFG state_cfg;          // copy of the configuration's state part, refreshed at every transition
  bool vessel_check = true;         // the state needs a confirmed vessel connection
  // The function judges readings of zul_mod (module slots) / zul_adc (pressure channels):
  // once that service has ended, every pass stops it (68 / 69).
  bool needs_modules = false;
  bool needs_adc = false;
  uint32_t vessel_status_required = 2;
  bool constructed = false;
  bool completed = true;            // the last substate has finished
  state_results_t state_results{};  // what the function reports
  std::map<const char*, substate_t> substates;  // keyed by the address of the name
  ZUL_STATE_CONTROLLER* state_controller = nullptr;
  ZUL_ADC_CONTROLLER* adc_controller = nullptr;
  TAV_ERR_T construct_err = ERR_NONE;
  TAV_ERR_T result = ERR_NONE;  // of the running substate, and of the state once ended
  stopwatch_t substate_sw;      // running = the current substate has been entered

 protected:
  // Takes the state controller (its GPIO error) and the ADC controller (its status);
  // either failure becomes construct_err and disables every substate.
  ZUL_STATE();

 private:
  // Faults that persist pass after pass are recorded when they appear or change.
  change_recorder rec_not_constructed_{"zul_states", 157};
  change_recorder rec_check_{"zul_states", 118};
  change_recorder rec_next_{"zul_states", 99};
  change_recorder rec_init_vessel_{"zul_states", 51};
  change_recorder rec_init_pump_{"zul_states", 54};
  change_recorder rec_init_sols_{"zul_states", 57};
  change_recorder rec_bag_close_{"zul_states", 268};
  change_recorder rec_services_{"zul_states", 300};
};
