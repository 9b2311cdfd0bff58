// Hose evacuation (state EVAC_HOSE): the pump draws the air out of the sample hose
// through the bypass and the vacuum-tolerant modules until the vessel-side pressure
// has stayed at or below the threshold for the minimum time; then, with the pump off
// and every valve shut, the hose must hold its vacuum for the settling time.
#pragma once

#include <cstdint>

#include "function_state_base.h"

class EVAC_HOSE : public FUNCTION_STATE<class EVAC_HOSE> {
 public:
  // Substate names (the table keys), in index order.
  static const char EH_INIT[];
  static const char EH_OPEN_SOL[];
  static const char EH_PUMP_ON[];
  static const char EH_EVAC[];
  static const char EH_PUMP_OFF[];
  static const char EH_CLOSE_SOLS[];
  static const char EH_SETTLE[];

  // err = the result code, cancelled as given, success = no error and not cancelled.
  void set_state_results(bool cancelled) override;
  // 35 when not constructed, 52 without a vessel pressure sensor.
  TAV_ERR_T enter() override;

  // ATM_SOL, then INLET_SOL (49 on a failure).
  TAV_ERR_T eh_open_sol_enter();
  // BYPASSA, BYPASSB, BYPASS_SOL and the vacuum-tolerant modules (49), then press_start.
  TAV_ERR_T eh_evac_enter();
  // Pumping: the threshold must be reached before the time-out (37) and then held
  // for the minimum run time.
  TAV_ERR_T eh_evac_exit(bool* done, unsigned timeout_ms);
  // press_start = the pressure with the pump off and the hose sealed.
  TAV_ERR_T eh_settle_enter();
  // 65 at once on a rise beyond the leak allowance; after the settling time 59 above
  // the threshold, success at or below it.
  TAV_ERR_T eh_settle_exit(bool* done, unsigned timeout_ms);

  // One pass of EH_EVAC or EH_SETTLE: elapsed time, vessel pressure, the pressure results
  // filled; 38 without a running stopwatch, else the code of the pressure read.
  TAV_ERR_T hose_pass(uint32_t* ms, double* p);

  bool thresh_reached = false;       // the threshold has been seen during EH_EVAC
  uint32_t thresh_reached_ms = 0;    // the substate's elapsed time at that moment

 private:
  friend class FUNCTION_STATE<EVAC_HOSE>;
  EVAC_HOSE();
};
