// The idle state: shuts the gas path, waits for the valves to settle, then keeps the
// H2O modules' heaters on their configured on/off duty cycle until a function is requested.
#pragma once

#include <cstdint>

#include "function_state_base.h"

// Slots with a heater duty cycle (the module bays 0-8).
inline constexpr unsigned IDLE_HEATER_SLOTS = 9;

class IDLE : public FUNCTION_STATE<class IDLE> {
 public:
  // Substate names (the table keys).
  static const char SS_IDLE[];
  static const char SS_IDLE_WAIT[];

  // Clears the results (the idle state reports nothing).
  void set_state_results(bool cancelled) override;
  // Always 0: clears results and flags, index 0, heaters brought back in line.
  TAV_ERR_T enter() override;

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

  stopwatch_t heat_sw[IDLE_HEATER_SLOTS];
  stopwatch_t cool_sw[IDLE_HEATER_SLOTS];

 private:
  friend class FUNCTION_STATE<IDLE>;
  IDLE();
};
