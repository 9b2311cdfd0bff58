#include "zul_stopwatch.h"

#include "zul_clock.h"

void stopwatch_start(stopwatch_t* sw) {
  if (sw == nullptr) return;
  sw->start_ns = zul::mono_ns();
  sw->running = true;
}

void stopwatch_stop(stopwatch_t* sw) {
  if (sw != nullptr) sw->running = false;
}

TAV_ERR_T stopwatch_elapsed_ms(const stopwatch_t* sw, uint32_t* ms) {
  if (sw == nullptr || ms == nullptr) return ERR_BAD_ARG;
  if (!sw->running) {
    *ms = 0;
    return ERR_STOPWATCH;
  }
  const int64_t elapsed = (zul::mono_ns() - sw->start_ns) / 1000000;
  // The monotonic clock never goes back; a span past 49 days reads as the largest value.
  *ms = elapsed <= 0 ? 0 : (elapsed >= int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(elapsed));
  return ERR_NONE;
}
