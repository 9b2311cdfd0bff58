// Bag evacuation (state EVAC_BAG): the sample bag is vented until its pressure is
// steady, then pumped down until it is at or below the threshold for at least the
// minimum run time. Only a successful, uncancelled evacuation records an empty bag;
// from entry on the bag fill is unknown.
#pragma once

#include <cstdint>

#include "function_state_base.h"

class EVAC_BAG : public FUNCTION_STATE<class EVAC_BAG> {
 public:
  // Substate names (the table keys), in index order.
  static const char EB_INIT[];
  static const char EB_OPEN_ATM[];
  static const char EB_OPEN_BAG[];
  static const char EB_PRESS_EQUALIZE[];
  static const char EB_EVAC[];
  static const char EB_PUMP_OFF[];
  static const char EB_CLOSE_SOLS[];

  // err, cancelled, success; on success (not cancelled) the bag fill becomes 0, saved.
  void set_state_results(bool cancelled) override;
  // 35 when not constructed, 51 without a bag sensor (unless "FAKEBAG"); then the bag
  // fill is marked unknown.
  TAV_ERR_T enter() override;

  // ATM_SOL (49).
  TAV_ERR_T eb_open_atm_enter();
  // BAG_SOL, BYPASS_SOL, then the vacuum-tolerant modules (49).
  TAV_ERR_T eb_open_bag_enter();
  // Ends when the bag is steady or after the time-out; press_start = the bag pressure.
  TAV_ERR_T eb_press_equalize_exit(bool* done, unsigned timeout_ms);
  // Success once the minimum run time has passed with the bag at or below the
  // threshold; 40 at the time-out.
  TAV_ERR_T eb_evac_exit(bool* done, unsigned timeout_ms);
  // Pump off; a failure is recorded and ends the state (50).
  TAV_ERR_T eb_pump_off_enter();

 private:
  friend class FUNCTION_STATE<EVAC_BAG>;
  EVAC_BAG();
};
