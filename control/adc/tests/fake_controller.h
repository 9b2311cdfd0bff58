// A child process named like the controller ("zul_ctrl") that counts the SIGUSR2
// it receives. The test asks for the count with a marker round-trip, so the answer
// includes every SIGUSR2 sent before the question, without waiting on time.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zul_test_env.h"

#include <cstdint>
#include <cstdlib>

namespace adc_test {

class fake_controller {
 public:
  // Forks the child; name is its process name (the controller's, or another to be refused).
  explicit fake_controller(const char* name = "zul_ctrl") {
    int to_parent[2];
    if (::pipe(to_parent) != 0) std::abort();
    // Blocked before the fork, so no signal is lost (or kills the child) before it waits.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_parent[0]);
      ::prctl(PR_SET_NAME, name, 0, 0, 0);
      ::setpgid(0, 0);  // its own group, so a signal to a group never reaches the test
      run_child(set, to_parent[1]);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    ::close(to_parent[1]);
    reply_fd_ = to_parent[0];
  }
  ~fake_controller() {
    if (pid_ > 0) {
      zul_test::signal_child(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (reply_fd_ >= 0) ::close(reply_fd_);
  }
  fake_controller(const fake_controller&) = delete;
  fake_controller& operator=(const fake_controller&) = delete;

  pid_t pid() const { return pid_; }

  // SIGUSR2 received since the last call (pending signals of one kind merge, so at most
  // one per question when they are sent between questions). -1 when the child is gone.
  int signals_since_last() {
    if (!zul_test::signal_child(pid_, SIGUSR1)) return -1;
    uint8_t n = 0;
    return ::read(reply_fd_, &n, 1) == 1 ? n : -1;
  }

 private:
  [[noreturn]] static void run_child(const sigset_t& set, int reply_fd) {
    unsigned count = 0;
    for (;;) {
      const int sig = sigwaitinfo(&set, nullptr);
      if (sig == SIGUSR2) ++count;
      if (sig != SIGUSR1) continue;
      // A SIGUSR2 sent before the question may still be pending behind it.
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGUSR2)) {
        sigset_t only2;
        sigemptyset(&only2);
        sigaddset(&only2, SIGUSR2);
        if (sigwaitinfo(&only2, nullptr) == SIGUSR2) ++count;
      }
      const uint8_t n = static_cast<uint8_t>(count);
      count = 0;
      if (::write(reply_fd, &n, 1) != 1) _exit(1);
    }
  }

  pid_t pid_ = -1;
  int reply_fd_ = -1;
};

}  // namespace adc_test
