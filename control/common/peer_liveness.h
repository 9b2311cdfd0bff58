// Whether a peer service still runs, from the pid it published in its shared area.
#pragma once

#include <cstdint>

// The peer is held by a pidfd where the kernel has them: one poll without a wait asks it, it
// stays bound to that process when the pid is used again, and an ended peer (a zombie too)
// makes it readable. Without pidfds the /proc look-up of tav_process_alive is used.
// Either is asked at most once a period, and at once for a newly published pid, so an ended
// peer is seen within one period.
class peer_liveness {
 public:
  static constexpr int64_t PERIOD_MS = 250;

  peer_liveness() = default;
  peer_liveness(const peer_liveness&) = delete;
  peer_liveness& operator=(const peer_liveness&) = delete;
  ~peer_liveness();

  // False when pid (> 0) was found ended just now; true while it runs or is not due again.
  bool still_running(int32_t pid);

 private:
  bool ask(int32_t pid);
  void forget();

  int32_t checked_pid_ = 0;  // the pid last looked up, and when
  int64_t checked_ms_ = 0;
  int pidfd_ = -1;  // of checked_pid_, when it could be opened
};
