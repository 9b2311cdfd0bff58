#include "peer_liveness.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "tav_shm.h"
#include "zul_clock.h"

namespace {

// Through syscall(): the cross tool chain's <sys/pidfd.h> (glibc 2.36) declares the wrapper
// without C linkage, so C++ callers do not link.
int open_pidfd(int32_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

peer_liveness::~peer_liveness() { forget(); }

void peer_liveness::forget() {
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

bool peer_liveness::still_running(int32_t pid) {
  const int64_t now = zul::mono_ms();
  if (pid == checked_pid_ && now - checked_ms_ < PERIOD_MS) return true;
  if (pid != checked_pid_) {
    forget();
    checked_pid_ = pid;
    if (pid > 0) {
      pidfd_ = open_pidfd(pid);
      // No such process: it has ended (or was never ours to see).
      if (pidfd_ < 0 && errno == ESRCH) {
        checked_ms_ = now;
        return false;
      }
    }
  }
  checked_ms_ = now;
  return ask(pid);
}

bool peer_liveness::ask(int32_t pid) {
  if (pidfd_ < 0) return tav_process_alive(pid);
  pollfd p{pidfd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return tav_process_alive(pid);
  return r == 0;
}
