// zul_mod's liveness as the controller sees it.
//
// The modules area carries the pid of its server. The watch asks whether that process
// still runs at most every LIVENESS_PERIOD_MS (and at once for a newly published pid): a server that ended leaves its records
// frozen in the area, and a test must never be judged on them. While it is gone
// every slot reads as unplugged (a module under test is lost, error 60, and its log
// is written as for an unplugged module) and new sample runs are refused with 68.
// The server counts as back once it has announced its slots again ({1, 15}).
#pragma once

#include <cstdint>

#include "peer_liveness.h"
#include "tav_err.h"

class MODULES_SERVER_WATCH {
 public:
  // Checks the server published in the slots' area; on its end marks every slot lost,
  // records 68 once (value: its pid) and prints one line. Answers alive().
  bool check();
  // The server announced its slots ({1, 15}): when it had ended, the slots are read
  // again and true is answered; false when nothing was lost.
  bool notice_started();
  // False from the pass that found the server ended until it announced itself again.
  bool alive() const { return alive_; }

  // How often the server's process is looked up (ms).
  static constexpr int64_t LIVENESS_PERIOD_MS = peer_liveness::PERIOD_MS;

 private:
  void set_slots_lost(bool lost);

  peer_liveness server_watch_;

  bool alive_ = true;
  int32_t lost_pid_ = 0;
};

// The controller's one watch.
MODULES_SERVER_WATCH& modules_server_watch();
// Its verdict: false while zul_mod is known to have ended.
bool modules_server_alive();
