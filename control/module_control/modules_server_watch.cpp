#include "modules_server_watch.h"

#include <cstdio>

#include "tav_shm.h"
#include "zul_clock.h"
#include "zul_module_ctrl.h"

namespace {

constexpr const char* SRC = "zul_module_ctrl";
constexpr int L_SERVER_ENDED = 301;

// The server pid as the first slot controller sees it in the area; 0 when unknown.
int32_t published_server_pid() {
  for (ZUL_MODULE_CTRL* m : module_list)
    if (m != nullptr) return m->server_pid();
  return 0;
}

}  // namespace

MODULES_SERVER_WATCH& modules_server_watch() {
  static MODULES_SERVER_WATCH* watch = new MODULES_SERVER_WATCH();
  return *watch;
}

bool modules_server_alive() { return modules_server_watch().alive(); }

void MODULES_SERVER_WATCH::set_slots_lost(bool lost) {
  for (ZUL_MODULE_CTRL* m : module_list)
    if (m != nullptr) m->server_lost = lost;
}

bool MODULES_SERVER_WATCH::check() {
  if (!alive_) return false;
  const int32_t pid = published_server_pid();
  // No pid yet: no server has attached, there is nothing to lose.
  if (pid <= 0) return true;
  if (server_watch_.still_running(pid)) return true;
  alive_ = false;
  lost_pid_ = pid;
  set_slots_lost(true);
  tav_err_record(SRC, L_SERVER_ENDED, ERR_MODULE_SERVICE, pid);
  std::printf("Module service zul_mod (pid %d) is not running: every module counts as unplugged\n",
              static_cast<int>(pid));
  std::fflush(stdout);
  return false;
}

bool MODULES_SERVER_WATCH::notice_started() {
  if (alive_) return false;
  const int32_t pid = published_server_pid();
  if (!tav_process_alive(pid)) return true;  // a notice from a server that is gone again: still lost
  alive_ = true;
  set_slots_lost(false);
  std::printf("Module service zul_mod is back (pid %d, was %d)\n", static_cast<int>(pid), static_cast<int>(lost_pid_));
  std::fflush(stdout);
  lost_pid_ = 0;
  return true;
}
