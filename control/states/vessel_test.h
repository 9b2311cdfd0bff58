// The vessel test (state VESSEL_TEST): with an empty bag, gas flows from the hose into
// the bag for a moment while the vessel-pressure module (slot 9) watches. A large drop,
// or a low pressure, means no vessel is connected. The verdict and the pressure go to
// the state controller; the function results stay empty.
#pragma once

#include <cstdint>

#include "function_state_base.h"

class VESSEL_TEST : public FUNCTION_STATE<class VESSEL_TEST> {
 public:
  static const char VT_INIT[];
  static const char VT_OPEN_SOLS[];
  static const char VT_FLOWING[];
  static const char VT_CLOSING[];
  static const char VT_COMPLETE[];

  // Vessel status values kept by the state controller.
  static constexpr uint32_t VESSEL_CONNECTED = 0;
  static constexpr uint32_t VESSEL_NOT_CONNECTED = 1;

  // Clears state_results: the verdict lives in the state controller.
  void set_state_results(bool cancelled) override;
  // 39 unless the bag is empty; notes the start reading.
  TAV_ERR_T enter() override;

  // BAG_SOL then INLET_SOL.
  TAV_ERR_T vt_opening_enter();
  // BYPASS_SOL: the gas flows.
  TAV_ERR_T vt_open_bypass();
  // After the flow time, BYPASS_SOL closed; 67 without a running stopwatch.
  TAV_ERR_T vt_close_bypass(bool* done, unsigned timeout);
  // The verdict, at the first check.
  TAV_ERR_T vt_complete_exit(bool* done, unsigned timeout);
  // The slot-9 module's rolling average (0 without a controller there).
  double vessel_reading() const;

  double start_reading = 0.0;  // psia at entry

 private:
  friend class FUNCTION_STATE<VESSEL_TEST>;
  VESSEL_TEST();
};
