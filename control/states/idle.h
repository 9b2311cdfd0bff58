// The idle state: shuts the gas path, waits for the valves to settle, then keeps the
// H2O modules' heaters on their configured on/off duty cycle until a function is requested.
#pragma once

#include <cstdint>

#include "zul_state.h"

// Slots with a heater duty cycle (the module bays 0-8).
inline constexpr unsigned IDLE_HEATER_SLOTS = 9;

// The class shares its name with the state number IDLE; outside the class write
// `class IDLE*` where the type is meant (IDLE::getInstance() needs nothing).
class IDLE : public ZUL_STATE {
 public:
  // Substate names (the table keys).
  static const char SS_IDLE[];
  static const char SS_IDLE_WAIT[];

  // The singleton, created on first use.
  static IDLE* getInstance();

  // Clears the results (the idle state reports nothing).
  void set_state_results(bool cancelled) override;
  uint32_t get_substate_index() override;
  // Always 0: clears results and flags, index 0, heaters brought back in line.
  TAV_ERR_T enter() override;
  TAV_ERR_T child_cancel() override;
  const char* get_substate_name() override;
  // 1 past the last entry.
  TAV_ERR_T next_substate() override;

  // Exit of SS_IDLE_WAIT: the heater step, then the generic wait.
  TAV_ERR_T idle_wait(bool* done, unsigned timeout);
  // How long the slot has been in its heating / cooling phase: 1 for a null out; 0 with
  // *ms untouched for a slot above 8 or no such phase; else 0 and whole ms.
  TAV_ERR_T get_current_heat_tm(uint8_t slot, uint32_t* ms);
  TAV_ERR_T get_current_cool_tm(uint8_t slot, uint32_t* ms);

  // One step of the duty cycle over slots 0-8.
  void control_h2o_heaters();
  // At entry: pins back in line with the phases another function may have changed.
  void reset_h2o_heaters();

  uint32_t substate_index = 0;
  stopwatch_t heat_sw[IDLE_HEATER_SLOTS];
  stopwatch_t cool_sw[IDLE_HEATER_SLOTS];

 private:
  IDLE();
};
