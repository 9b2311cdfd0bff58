// The leak check (state LEAK_CHECK): each vacuum-tolerant module is pumped down
// through its SB valve, sealed off, and its cell pressure watched for the settling
// time. A module whose pressure rises too much, or that never got low enough, fails
// and gets its fault LED lit.
#pragma once

#include <cstdint>

#include "function_state_base.h"

class LEAK_CHECK : public FUNCTION_STATE<class LEAK_CHECK> {
 public:
  // Substate names (the table keys), in index order.
  static const char LC_INIT[];
  static const char LC_OPEN_SOL[];
  static const char LC_PUMP_ON[];
  static const char LC_CLOSE_MODULES[];
  static const char LC_PUMP_OFF[];
  static const char LC_MONITOR[];

  // A module pressure at or below this (psia) reads no pressure at all.
  static constexpr double NO_PRESSURE_PSI = 0.1;

  // err = the result code, cancelled as given; success is the monitor's verdict.
  void set_state_results(bool cancelled) override;
  // Clears results and flags; 2 for a slot without a controller; fault LEDs of the
  // modules that take part switched off.
  TAV_ERR_T enter() override;

  // ATM_SOL, BYPASS_SOL, then SB of every vacuum-tolerant module; 49 on a failure.
  TAV_ERR_T lc_open_sol();
  // After the closing time: the initial pressures, once; 61 when no module takes part.
  TAV_ERR_T lc_record(bool* done, unsigned timeout);
  // After the settling time: the final pressures and the verdict (48 when any failed; a
  // module recorded at the seal that has gone fails its slot, 61 recorded; 61 when no
  // module was under test).
  TAV_ERR_T lc_monitor_exit(bool* done, unsigned timeout);

 private:
  friend class FUNCTION_STATE<LEAK_CHECK>;
  LEAK_CHECK();

  bool judged_[9] = {};  // per bay: its pressure was recorded at the seal
  uint64_t refreshes_at_seal_[9] = {};  // per bay: its record's refresh count then
};
