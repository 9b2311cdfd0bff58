// The stopwatch of the states and the state controller, on the monotonic clock.
#pragma once

#include <cstdint>

#include "tav_err.h"

struct stopwatch_t {
  int64_t start_ns = 0;  // monotonic ns at the start
  bool running = false;  // for a substate: it has been entered
};

// Notes now as the start and sets running.
void stopwatch_start(stopwatch_t* sw);
// Clears running (the start time stays).
void stopwatch_stop(stopwatch_t* sw);
// 2 for a null argument, 38 with *ms = 0 when not running, else 0 with *ms = whole ms since the start.
TAV_ERR_T stopwatch_elapsed_ms(const stopwatch_t* sw, uint32_t* ms);
