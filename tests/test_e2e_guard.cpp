// An end-to-end test whose instrument cannot start harms nothing around it: run with no
// queue memory at all, a test that kills a program must stop at its failed start-up, and
// a process beside it must still be alive afterwards.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "zul_test_env.h"

namespace {

// Inside a PID namespace of its own (so that even a regression cannot reach beyond it):
// a sleeping sibling, then the e2e test binary on one test with RLIMIT_MSGQUEUE 0.
// Exit 0: the test failed at its start-up and the sibling lived; 3: the sibling was
// signalled; 4: the test passed, so the budget was not what stopped it; 5-9: set-up.
int guarded_run(const std::string& self, const std::string& test) {
  if (unshare(CLONE_NEWPID) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return 5;
  const pid_t init = fork();
  if (init < 0) return 6;
  if (init > 0) return zul_test::wait_child(init);
  // pid 1 of the new namespace from here on.
  alarm(120);
  const pid_t sibling = fork();
  if (sibling < 0) _exit(7);
  if (sibling == 0) {
    for (;;) pause();
  }
  const pid_t run = fork();
  if (run < 0) _exit(8);
  if (run == 0) {
    const struct rlimit none {0, 0};
    if (setrlimit(RLIMIT_MSGQUEUE, &none) != 0) _exit(9);
    const std::string filter = "--gtest_filter=" + test;
    execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(9);
  }
  const int test_rc = zul_test::wait_child(run);
  const bool sibling_alive = zul_test::is_live_child(sibling);
  if (sibling_alive) zul_test::signal_child(sibling, SIGKILL);
  zul_test::wait_child(sibling);
  if (!sibling_alive) _exit(3);
  _exit(test_rc == 0 ? 4 : 0);
}

TEST(E2EGuard, AFailedStartUpStopsTheTestAndSparesOtherProcesses) {
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const int rc = zul_test::run_in_child([&] { return guarded_run(self, "E2E.KillingZulModLeavesZulCtrlReporting"); });
  if (rc == 5) GTEST_SKIP() << "no PID namespace of its own could be made here";
  EXPECT_EQ(rc, 0) << "3: a process beside the test was signalled; 4: the test ran although no queue could be made";
}

}  // namespace
