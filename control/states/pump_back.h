// Pump-back (state PUMP_BACK): with the bag, check and pump valves open the pump
// returns the bag's gas through the sample hose into the vessel until the bag is at
// or below the threshold for at least the minimum run time, while the vessel is
// watched so that it is never pumped above its allowed pressure. Only a successful,
// uncancelled pump-back records an empty bag; from entry on the bag fill is unknown.
#pragma once

#include <cstdint>

#include "function_state_base.h"

class PUMP_BACK : public FUNCTION_STATE<class PUMP_BACK> {
 public:
  // Substate names (the table keys), in index order.
  static const char PB_INIT[];
  static const char PB_OPEN_SOL[];
  static const char PB_PRESS_EQUALIZE[];
  static const char PB_PUMP_ON[];
  static const char PB_PUMPBACK[];
  static const char PB_PUMP_OFF[];
  static const char PB_CLOSE_SOLS[];

  // err, cancelled, success; on success (not cancelled) the bag fill becomes 0, saved.
  void set_state_results(bool cancelled) override;
  // In order: 35 not constructed, 52 no vessel sensor, 62 vessel already at its limit,
  // 51 no bag sensor (unless "FAKEBAG"); then the bag fill is marked unknown.
  TAV_ERR_T enter() override;

  // 62 when the vessel gauge pressure is at or above pb_pressure_max + extra, else the
  // code of the pressure read (0).
  TAV_ERR_T check_max_pb_pressure(double extra);

  // BAG_SOL, CV_SOL, PUMP_SOL (49).
  TAV_ERR_T pb_open_sol_enter();
  // Ends when the bag is steady or after the time-out; press_start = the bag pressure.
  TAV_ERR_T pb_press_equalize_exit(bool* done, unsigned timeout_ms);
  // BYPASS_SOL, then the vacuum-tolerant modules (49).
  TAV_ERR_T pb_evac_enter();
  // Each pass: the vessel limit (62 stops the pump and shuts the path at once), then
  // success once the minimum run time has passed with the bag at or below the
  // threshold; 41 at the time-out.
  TAV_ERR_T pb_evac_exit(bool* done, unsigned timeout_ms);

 private:
  friend class FUNCTION_STATE<PUMP_BACK>;
  PUMP_BACK();
};
