// The controller's states, by number (also the numbers the UI link and the console use).
#pragma once

#include <cstdint>

enum ZUL_STATE_T : uint32_t {
  IDLE = 0,
  VESSEL_TEST = 1,
  EVAC_HOSE = 2,
  EVAC_BAG = 3,
  RUN_SAMPLES = 4,
  PUMP_BACK = 5,
  LEAK_CHECK = 6,
  DRY_SYSTEM = 7,
  ZERO_SF6 = 8,
  ZUL_STATE_COUNT = 9,
};

// Display names indexed by state; a tenth entry "SIZE" closes the table.
inline constexpr const char* state_names[ZUL_STATE_COUNT + 1] = {
    "IDLE",      "VESSEL TEST", "EVAC HOSE",  "EVAC BAG", "RUN SAMPLES",
    "PUMP_BACK", "LEAK_CHECK",  "DRY_SYSTEM", "ZERO_SF6", "SIZE"};

// The display name of a state; "(invalid)" for a number out of range.
inline const char* state_name(uint32_t s) { return s < ZUL_STATE_COUNT ? state_names[s] : "(invalid)"; }
