#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "tav_shm.h"
#include "zul_clock.h"
#include "zul_paths.h"
#include "zul_test_env.h"

namespace {

class shm : public zul_test::env_fixture {};

struct area_t {
  tav_sem_t lock;
  uint64_t counter;
  uint8_t bytes[1000];
};

using zul_test::wait_child;

// The modules' area, created for the test.
void open_area(area_t** area) {
  void* a = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&a, &existed, sizeof(area_t), "/zul_modules_shm"), 0);
  *area = static_cast<area_t*>(a);
}

// A child that takes the area's lock and holds it until it is killed; start returns once
// the child holds it.
struct lock_holder {
  pid_t pid = -1;
  int ready[2] = {-1, -1};

  void start(area_t* area) {
    ASSERT_EQ(pipe(ready), 0);
    pid = fork();
    if (pid == 0) {
      TAV_SEM s(&area->lock, false);
      s.tav_sem_pend();
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
  }
  ~lock_holder() {
    for (const int fd : ready)
      if (fd >= 0) close(fd);
  }
};

TEST_F(shm, created_zero_filled_then_found_existing) {
  void* a = nullptr;
  bool existed = true;
  ASSERT_EQ(init_shm(&a, &existed, sizeof(area_t), "/zul_adc_shm"), 0);
  EXPECT_FALSE(existed);
  auto* area = static_cast<area_t*>(a);
  for (uint8_t b : area->bytes) ASSERT_EQ(b, 0);
  area->bytes[7] = 42;

  const pid_t child = fork();
  if (child == 0) {
    void* b = nullptr;
    bool ex = false;
    if (init_shm(&b, &ex, sizeof(area_t), "/zul_adc_shm") != 0) _exit(1);
    _exit(ex && static_cast<area_t*>(b)->bytes[7] == 42 ? 0 : 2);
  }
  EXPECT_EQ(wait_child(child), 0);
}

TEST_F(shm, area_of_another_size_is_refused) {
  void* a = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&a, &existed, 64, "/zul_modules_shm"), 0);
  void* b = nullptr;
  EXPECT_EQ(init_shm(&b, &existed, 7208, "/zul_modules_shm"), 21);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(init_shm(nullptr, &existed, 64, "/zul_modules_shm"), 2);
}

// The umask of whoever starts first must not decide who may write the areas.
TEST_F(shm, created_with_mode_0660_whatever_the_umask) {
  const std::string full = zul::ipc_name("/zul_adc_shm");
  for (const mode_t mask : {mode_t(0), mode_t(077), mode_t(022)}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    shm_unlink(full.c_str());
    const mode_t old = umask(mask);
    void* a = nullptr;
    bool existed = true;
    const int rc = init_shm(&a, &existed, 64, "/zul_adc_shm");
    umask(old);
    ASSERT_EQ(rc, 0);
    EXPECT_FALSE(existed);
    const int fd = shm_open(full.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    close(fd);
    munmap(a, 64);
  }
}

// A creator that opened the area but has not sized it yet: the next process sizes
// it and maps it instead of refusing it or faulting on first touch.
TEST_F(shm, area_found_unsized_is_sized_and_counts_as_existing) {
  const std::string full = zul::ipc_name("/zul_modules_shm");
  const int fd = shm_open(full.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
  ASSERT_GE(fd, 0);
  void* a = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&a, &existed, 7208, "/zul_modules_shm"), 0);
  EXPECT_TRUE(existed);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 7208);
  const auto* bytes = static_cast<const uint8_t*>(a);
  for (int i = 0; i < 7208; ++i) ASSERT_EQ(bytes[i], 0) << i;
  close(fd);
  munmap(a, 7208);
}

TEST_F(shm, area_name_carries_the_prefix) {
  void* a = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&a, &existed, 64, "/zul_adc_shm"), 0);
  const std::string full = "/" + env.prefix() + "zul_adc_shm";
  const int fd = shm_open(full.c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

// Two processes add to one counter under the lock; no update may be lost.
TEST_F(shm, contention_from_two_processes_loses_no_update) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM server(&area->lock, true);
  constexpr int kRounds = 20000;
  const pid_t child = fork();
  if (child == 0) {
    TAV_SEM sem(&area->lock, false);
    for (int i = 0; i < kRounds; ++i) {
      if (sem.tav_sem_pend() != 0) _exit(1);
      const uint64_t v = area->counter;
      area->counter = v + 1;
      if (sem.tav_sem_post() != 0) _exit(2);
    }
    _exit(0);
  }
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_EQ(server.tav_sem_pend(), 0);
    const uint64_t v = area->counter;
    area->counter = v + 1;
    ASSERT_EQ(server.tav_sem_post(), 0);
  }
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_EQ(area->counter, 2u * kRounds);
}

TEST_F(shm, lock_of_a_killed_holder_is_taken_over) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM sem(&area->lock, true);
  lock_holder holder;
  ASSERT_NO_FATAL_FAILURE(holder.start(area));
  const pid_t child = holder.pid;
  EXPECT_EQ(area->lock.owner_pid, child);
  zul_test::signal_child(child, SIGKILL);
  wait_child(child);
  EXPECT_EQ(sem.tav_sem_pend(), 0);
  EXPECT_EQ(area->lock.owner_pid, getpid());
  EXPECT_EQ(sem.tav_sem_post(), 0);
  EXPECT_EQ(area->lock.word, 0u);
}

// Tests drive the program's clock by hand; the lock still measures its patience in real time.
TEST_F(shm, killed_holder_is_taken_over_while_a_fake_clock_stands_still) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM sem(&area->lock, true);
  const pid_t child = fork();
  if (child == 0) {
    TAV_SEM s(&area->lock, false);
    s.tav_sem_pend();
    _exit(0);  // dies holding the lock
  }
  wait_child(child);
  zul::scoped_fake_clock clk;
  EXPECT_EQ(sem.tav_sem_pend(), 0);
  EXPECT_EQ(sem.tav_sem_post(), 0);
}

TEST_F(shm, live_holder_makes_pend_give_up_and_post_unheld_fails) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM sem(&area->lock, true);
  EXPECT_EQ(sem.tav_sem_post(), 23);  // not held
  lock_holder holder;
  ASSERT_NO_FATAL_FAILURE(holder.start(area));
  const pid_t child = holder.pid;
  EXPECT_EQ(sem.tav_sem_pend(), 23);
  // A server restarting while a live process holds the lock leaves it held.
  TAV_SEM again(&area->lock, true);
  EXPECT_EQ(area->lock.owner_pid, child);
  zul_test::signal_child(child, SIGKILL);
  wait_child(child);
}

// A holder that died and whose pid now names another live process: the start time
// recorded with the pid tells them apart, so the lock is taken over.
TEST_F(shm, lock_recorded_by_a_recycled_pid_is_taken_over) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM sem(&area->lock, true);
  const pid_t other = fork();  // a live process that never took the lock
  if (other == 0) {
    pause();
    _exit(0);
  }
  ASSERT_TRUE(zul_test::wait_until([&] { return tav_process_start_time(other) != 0; }));
  const uint64_t wrong_start = tav_process_start_time(other) + 1000;  // the dead holder's time
  area->lock.word = 1;
  area->lock.owner_pid = other;
  area->lock.owner_start_lo = static_cast<uint32_t>(wrong_start);
  area->lock.owner_start_hi = static_cast<uint32_t>(wrong_start >> 32);
  EXPECT_TRUE(tav_process_alive(other));
  EXPECT_EQ(sem.tav_sem_pend(), 0);
  EXPECT_EQ(area->lock.owner_pid, getpid());
  EXPECT_EQ(sem.tav_sem_post(), 0);
  zul_test::signal_child(other, SIGKILL);
  wait_child(other);
}

int g_stuck_calls = 0;
int32_t g_stuck_owner = 0;
void count_stuck(const tav_sem_t*, int32_t owner) {
  ++g_stuck_calls;
  g_stuck_owner = owner;
}

// One stuck holder costs the full wait once; later pends on it give up at once and
// the stuck lock is reported once; its holder's death frees it again.
TEST_F(shm, live_stuck_holder_is_reported_once_and_later_pends_give_up_at_once) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM sem(&area->lock, true);
  lock_holder holder;
  ASSERT_NO_FATAL_FAILURE(holder.start(area));
  const pid_t child = holder.pid;
  g_stuck_calls = 0;
  tav_sem_stuck_hook = &count_stuck;
  EXPECT_EQ(sem.tav_sem_pend(), 23);
  EXPECT_EQ(g_stuck_calls, 1);
  EXPECT_EQ(g_stuck_owner, child);
  // A pend that waited the whole bound again would report the holder again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sem.tav_sem_pend(), 23);
  EXPECT_EQ(g_stuck_calls, 1) << "a later pend waited the whole bound again";
  zul_test::signal_child(child, SIGKILL);
  wait_child(child);
  EXPECT_FALSE(tav_process_alive(child));
  EXPECT_EQ(sem.tav_sem_pend(), 0);
  EXPECT_EQ(sem.tav_sem_post(), 0);
  tav_sem_stuck_hook = nullptr;
}

// A killed child that is not reaped yet is no longer a live server.
TEST_F(shm, an_unreaped_killed_process_counts_as_ended) {
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  EXPECT_TRUE(tav_process_alive(child));
  zul_test::signal_child(child, SIGKILL);
  EXPECT_TRUE(zul_test::wait_until([&] { return !tav_process_alive(child); }));
  wait_child(child);
  EXPECT_FALSE(tav_process_alive(0));
  EXPECT_FALSE(tav_process_alive(-5));
  EXPECT_TRUE(tav_process_alive(getpid()));
}

TEST_F(shm, peek_copies_an_existing_area_and_never_creates_one) {
  uint8_t buf[64] = {};
  EXPECT_EQ(peek_shm("/zul_adc_shm", sizeof buf, buf), 20);
  void* a = nullptr;
  bool existed = true;
  ASSERT_EQ(init_shm(&a, &existed, 64, "/zul_adc_shm"), 0);
  EXPECT_FALSE(existed) << "the peek must not have created it";
  static_cast<uint8_t*>(a)[5] = 9;
  EXPECT_EQ(peek_shm("/zul_adc_shm", sizeof buf, buf), 0);
  EXPECT_EQ(buf[5], 9);
  EXPECT_EQ(peek_shm("/zul_adc_shm", 32, buf), 21);
  munmap(a, 64);
}

TEST_F(shm, null_lock_forms) {
  EXPECT_EQ(tav_sem_pend(nullptr), 0);
  EXPECT_EQ(tav_sem_post(nullptr), 0);
  TAV_SEM none(nullptr, true);
  EXPECT_EQ(none.status, 22);
  EXPECT_EQ(none.tav_sem_pend(), 22);
}

// A signal arriving while a process waits for the lock does not fail the pend.
volatile sig_atomic_t g_signals = 0;
void on_usr2(int) { g_signals = g_signals + 1; }

TEST_F(shm, signals_during_pend_are_ridden_out) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM sem(&area->lock, true);
  ASSERT_EQ(sem.tav_sem_pend(), 0);
  struct sigaction sa {}, old {};
  sa.sa_handler = on_usr2;  // no SA_RESTART: the futex wait sees EINTR
  sigaction(SIGUSR2, &sa, &old);
  const pid_t child = fork();
  if (child == 0) {
    TAV_SEM s(&area->lock, false);
    const int rc = s.tav_sem_pend();  // the parent signals us, then releases
    s.tav_sem_post();
    _exit(rc == 0 && g_signals > 0 ? 0 : 1);
  }
  sigaction(SIGUSR2, &old, nullptr);
  for (int i = 0; i < 5; ++i) {
    usleep(20000);
    zul_test::signal_child(child, SIGUSR2);
  }
  usleep(20000);
  ASSERT_EQ(sem.tav_sem_post(), 0);
  EXPECT_EQ(wait_child(child), 0);
}

}  // namespace

// The holder's pid is kept per process: a forked child records its own, never its parent's.
TEST_F(shm, a_forked_child_records_itself_as_the_holder) {
  area_t* area = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_area(&area));
  TAV_SEM sem(&area->lock, true);
  ASSERT_EQ(sem.tav_sem_pend(), 0);  // the parent's pid is known from here on
  EXPECT_EQ(area->lock.owner_pid, getpid());
  ASSERT_EQ(sem.tav_sem_post(), 0);
  const pid_t child = fork();
  if (child == 0) {
    TAV_SEM s(&area->lock, false);
    if (s.tav_sem_pend() != 0) _exit(1);
    if (area->lock.owner_pid != getpid() || tav_own_pid() != getpid()) _exit(2);
    if (s.tav_sem_post() != 0) _exit(3);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(wait_child(child), 0);
  EXPECT_EQ(area->lock.owner_pid, 0);
  EXPECT_EQ(tav_own_pid(), getpid());
}
