// Whether a peer service still runs, from the pid it published in its shared area.
#pragma once

#include <cstdint>

#include "tav_shm.h"
#include "zul_clock.h"

// Asking the kernel costs a /proc read: it is done at most once a period, and at once for a
// newly published pid, so an ended peer is seen within one period.
class peer_liveness {
 public:
  static constexpr int64_t PERIOD_MS = 250;

  // False when pid (> 0) was found ended just now; true while it runs or is not due again.
  bool still_running(int32_t pid) {
    const int64_t now = zul::mono_ms();
    if (pid == checked_pid_ && now - checked_ms_ < PERIOD_MS) return true;
    checked_pid_ = pid;
    checked_ms_ = now;
    return tav_process_alive(pid);
  }

 private:
  int32_t checked_pid_ = 0;  // the pid last looked up, and when
  int64_t checked_ms_ = 0;
};
