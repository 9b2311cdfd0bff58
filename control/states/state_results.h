// What a finished function reports to the touch UI (304 bytes inside the status record).
// The layout depends on the function that finished (the status record's prev_state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zul_state_t.h"

inline constexpr unsigned STATE_RESULTS_SLOTS = 9;

// EVAC_HOSE, EVAC_BAG, PUMP_BACK.
struct press_results_t {
  double press_start;    // psi
  double press_reading;  // psi
  double press_thresh;   // psi
  double runtime;        // ms
  double min_runtime;    // ms
  double max_runtime;    // ms
  bool success;
  uint8_t pad0[3];
  uint32_t err;
  bool cancelled;
};

// LEAK_CHECK, DRY_SYSTEM.
struct module_results_t {
  int32_t type[STATE_RESULTS_SLOTS];  // module_t per slot
  uint8_t pad0[4];
  double module_initial_reading[STATE_RESULTS_SLOTS];
  double module_final_reading[STATE_RESULTS_SLOTS];
  double module_thresh[STATE_RESULTS_SLOTS];
  bool module_result[STATE_RESULTS_SLOTS];  // pass per slot
  bool success;
  uint8_t pad1[6];
  double runtime;      // ms
  double min_runtime;  // ms
  double max_runtime;  // ms
  uint32_t err;
  bool cancelled;
};

// ZERO_SF6.
struct zero_results_t {
  uint8_t unused[8];
  bool success;
  uint8_t pad0[3];
  uint32_t err;
  bool cancelled;
  uint8_t pad1[3];
  int32_t cal_time;  // s since 1970 of the calibration
};

union state_results_t {
  press_results_t press;
  module_results_t module;
  zero_results_t zero;
  uint8_t bytes[304];
};

static_assert(sizeof(state_results_t) == 304, "state_results_t is 304 bytes");
static_assert(offsetof(press_results_t, success) == 48 && offsetof(press_results_t, err) == 52 &&
                  offsetof(press_results_t, cancelled) == 56,
              "pressure results layout");
static_assert(offsetof(module_results_t, module_initial_reading) == 40 &&
                  offsetof(module_results_t, module_final_reading) == 112 &&
                  offsetof(module_results_t, module_thresh) == 184 &&
                  offsetof(module_results_t, module_result) == 256 && offsetof(module_results_t, success) == 265 &&
                  offsetof(module_results_t, runtime) == 272 && offsetof(module_results_t, min_runtime) == 280 &&
                  offsetof(module_results_t, max_runtime) == 288 && offsetof(module_results_t, err) == 296 &&
                  offsetof(module_results_t, cancelled) == 300,
              "module results layout");
static_assert(offsetof(zero_results_t, success) == 8 && offsetof(zero_results_t, err) == 12 &&
                  offsetof(zero_results_t, cancelled) == 16 && offsetof(zero_results_t, cal_time) == 20,
              "zero results layout");

// Zeroes every byte of the record.
inline void clear_state_results(state_results_t* r) { std::memset(r, 0, sizeof(*r)); }
