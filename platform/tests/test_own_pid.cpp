// A lock names its holder without asking the kernel for the pid each time. getpid is
// replaced here by a counting one (this program only), so the calls can be counted.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "tav_shm.h"
#include "zul_test_env.h"

namespace {
std::atomic<int> g_getpid_calls{0};
}  // namespace

extern "C" pid_t getpid() noexcept {
  g_getpid_calls.fetch_add(1, std::memory_order_relaxed);
  return static_cast<pid_t>(syscall(SYS_getpid));
}

namespace {

class own_pid : public zul_test::env_fixture {};

TEST_F(own_pid, locks_ask_for_the_pid_once_per_process) {
  void* a = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&a, &existed, sizeof(tav_sem_t), "/zul_modules_shm"), 0);
  auto* slot = static_cast<tav_sem_t*>(a);
  TAV_SEM sem(slot, true);
  ASSERT_EQ(sem.tav_sem_pend(), 0);
  ASSERT_EQ(sem.tav_sem_post(), 0);
  const int before = g_getpid_calls.load();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(sem.tav_sem_pend(), 0);
    ASSERT_EQ(slot->owner_pid, static_cast<int32_t>(syscall(SYS_getpid)));
    ASSERT_EQ(sem.tav_sem_post(), 0);
  }
  EXPECT_EQ(g_getpid_calls.load() - before, 0);

  // A forked child asks once for its own, then keeps it too.
  const pid_t child = fork();
  if (child == 0) {
    const int at_fork = g_getpid_calls.load();
    for (int i = 0; i < 100; ++i) {
      if (sem.tav_sem_pend() != 0) _exit(1);
      if (slot->owner_pid != static_cast<int32_t>(syscall(SYS_getpid))) _exit(2);
      if (sem.tav_sem_post() != 0) _exit(3);
    }
    _exit(g_getpid_calls.load() - at_fork == 1 ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(zul_test::wait_child(child), 0);
}

}  // namespace
