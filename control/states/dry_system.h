// Drying (state DRY_SYSTEM): with the vent and bypass open and the module valves open,
// the pump draws ambient air through the modules while the H2O modules' heaters are on,
// until every H2O module reads at or below the dryness limit and every SF6 module at or
// below its limit, or the maximum drying time has passed. A module still wet at the end
// makes the function fail with 47; the closing substates run in order either way.
#pragma once

#include <cstdint>

#include "function_state_base.h"

class DRY_SYSTEM : public FUNCTION_STATE<class DRY_SYSTEM> {
 public:
  static const char DS_INIT[];
  static const char DS_OPEN_SOL[];
  static const char DS_PUMP[];
  static const char DS_MONITOR[];
  static const char DS_CLOSE_MODULES[];
  static const char DS_PUMP_OFF[];
  static const char DS_CLOSE_ATM[];

  // cancelled, err, success; 47 when a module is still wet at the end; heaters off.
  void set_state_results(bool cancelled) override;
  // Clears results and flags, notes each module's type, initial reading and limit, heaters on.
  TAV_ERR_T enter() override;

  // ATM_SOL, BYPASS_SOL, then SA and SB of every present module that is not SO2; 49 on a failure.
  TAV_ERR_T ds_open_sol();
  // Not before ds_min_runtime; done once dry, or at the time-out after a last check.
  TAV_ERR_T ds_monitor_exit(bool* done, unsigned timeout);
  // Final readings and results of every module; true when all are dry.
  bool check_module_dryness();
  // Heat pins of the H2O modules on / off (failures recorded; the last code answered).
  TAV_ERR_T h2o_heaters_on();
  TAV_ERR_T h2o_heaters_off();

 private:
  friend class FUNCTION_STATE<DRY_SYSTEM>;
  DRY_SYSTEM();
};
