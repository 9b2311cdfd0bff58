// What keeps the tests and the programs from harming a shared machine: signals only to
// checked children, IPC objects only of our own, a clear word on the queue-memory limit,
// and the sweep of ended test runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tav_shm.h"
#include "zul_paths.h"
#include "zul_test_env.h"

namespace {

class ipc_guard : public zul_test::env_fixture {};

// A child that lives until it is signalled (bounded by alarm, so none outlives a failed test).
pid_t sleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    // No handler is installed, so the default action of SIGTERM or SIGALRM ends the child and the
    // loop needs no way out.
    for (;;) pause();
  }
  return pid;
}

// Goes through pids for which a plain kill() would hit a group, a stranger or nothing, and expects
// both helpers to answer false for each.
TEST(signal_child, refuses_every_pid_that_is_not_a_live_child) {
  const pid_t reaped = fork();
  ASSERT_GE(reaped, 0);
  if (reaped == 0) _exit(0);
  // Reaping gives the pid back to the kernel, so from here on the number no longer names a child
  // of this process.
  ASSERT_EQ(zul_test::wait_child(reaped), 0);

  const pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) _exit(0);
  // Ended but not reaped yet: nothing to signal, and the owner still reaps it.
  ASSERT_TRUE(zul_test::wait_until([&] {
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so the wait_child at the end can still collect it. With
    // WNOHANG, waitid also returns 0 while the child is running, so the comparison of si_pid is
    // what proves that it has ended.
    return waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == zombie;
  }));

  const struct {
    const char* what;
    pid_t pid;
  } refused[] = {
      {"-1 (every process)", -1}, {"0 (the group)", 0},          {"1 (init)", 1},
      {"a reaped child", reaped}, {"an unreaped ended child", zombie}, {"this process", getpid()},
      {"the parent", getppid()},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(zul_test::is_live_child(r.pid));
    // Signal 0 delivers nothing, so even a helper that wrongly accepted -1 or the parent would do
    // no harm here.
    EXPECT_FALSE(zul_test::signal_child(r.pid, 0));
  }
  // The exit code is still there to collect, so the refused calls above did not reap the child on
  // the side.
  EXPECT_EQ(zul_test::wait_child(zombie), 0);
}

TEST(signal_child, signals_a_live_child) {
  const pid_t child = sleeper();
  ASSERT_GT(child, 0);
  EXPECT_TRUE(zul_test::is_live_child(child));
  ASSERT_TRUE(zul_test::signal_child(child, SIGTERM));
  // wait_child reports a death by signal as 100 plus the signal number; SIGTERM is 15, so 115 is
  // expected.
  EXPECT_EQ(zul_test::wait_child(child), 100 + SIGTERM);
  EXPECT_FALSE(zul_test::signal_child(child, SIGTERM));  // reaped: its pid is nobody's now
}

// Runs fn as another user (uid 4242), which leaves what it made behind.
void as_other_user(const std::function<int()>& fn) {
  const int rc = zul_test::run_in_child([&] {
    // The group goes first: once the uid is no longer root, the process may not change its gid.
    // The 90 keeps a failed switch apart from the small codes that fn returns.
    if (setresgid(4242, 4242, 4242) != 0 || setresuid(4242, 4242, 4242) != 0) return 90;
    return fn();
  });
  // A failed ASSERT returns from this helper alone, so the caller wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(rc, 0);
}

TEST_F(ipc_guard, queue_and_area_of_another_user_are_refused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string q = zul::ipc_name(zul::UI_COMMAND_QUEUE);
  const std::string a = zul::ipc_name(zul::ADC_SHM);
  ASSERT_NO_FATAL_FAILURE(as_other_user([&] {
    // Without this the umask could cut bits from 0666, and the messages expected below name
    // exactly that mode.
    umask(0);
    struct mq_attr attr {};
    attr.mq_maxmsg = zul::UI_COMMAND_DEPTH;
    attr.mq_msgsize = zul::UI_COMMAND_MSG;
    // O_EXCL makes a leftover object an error, so the queue that the test meets later surely
    // belongs to uid 4242.
    const mqd_t m = mq_open(q.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0666, &attr);
    if (m == static_cast<mqd_t>(-1)) return 1;
    mq_close(m);
    const int fd = shm_open(a.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    // Has the same size as the init_shm call below asks for, so the refusal comes from the owner
    // and mode and not from a size mismatch.
    if (fd < 0 || ftruncate(fd, 4096) != 0) return 2;
    close(fd);
    return 0;
  }));
  testing::internal::CaptureStderr();
  TAV_QUEUE queue(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 0);
  void* p = nullptr;
  bool existed = false;
  const int area = init_shm(&p, &existed, 4096, zul::ADC_SHM);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(queue.status, 27);
  EXPECT_EQ(queue.status_info, EPERM);
  EXPECT_EQ(area, 20);
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(said.find("queue " + q + " belongs to uid 4242 with mode 0666"), std::string::npos) << said;
  EXPECT_NE(said.find("shared area " + a + " belongs to uid 4242 with mode 0666"), std::string::npos) << said;
}

// First shows that a queue with the default mode can be opened a second time, then widens the
// modes and expects the same opens to fail with 27 and 20.
TEST_F(ipc_guard, own_objects_open_to_others_are_refused_and_0660_ones_used) {
  const std::string a = zul::ipc_name(zul::MODULES_SHM);
  void* p = nullptr;
  bool existed = false;
  {
    TAV_QUEUE made(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
    ASSERT_EQ(made.status, 0);
    TAV_QUEUE again(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
    EXPECT_EQ(again.status, 0);  // our own, 0660: used
  }
  ASSERT_EQ(init_shm(&p, &existed, 4096, zul::MODULES_SHM), 0);
  // Removes the mapping, not the object: the area keeps its name until it is unlinked, so it can
  // be reopened below.
  munmap(p, 4096);
  const mqd_t m = mq_open(zul::ipc_name(zul::CTRL_QUEUE).c_str(), O_RDONLY);
  ASSERT_NE(m, static_cast<mqd_t>(-1));
  // On Linux a queue descriptor is a file descriptor, so fchmod works on it. 0662 adds write
  // permission for others to 0660, which is enough for a refusal.
  ASSERT_EQ(fchmod(m, 0662), 0);
  mq_close(m);
  const int fd = shm_open(a.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  close(fd);

  testing::internal::CaptureStderr();
  TAV_QUEUE queue(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
  p = nullptr;
  const int area = init_shm(&p, &existed, 4096, zul::MODULES_SHM);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(queue.status, 27);
  EXPECT_EQ(area, 20);
  EXPECT_NE(said.find("mode 0662"), std::string::npos) << said;
  EXPECT_NE(said.find("mode 0666"), std::string::npos) << said;
}

TEST_F(ipc_guard, a_used_up_queue_budget_is_named_with_its_figures) {
  std::string out;
  // In a child: the limit lowered there stays there.
  int fds[2];
  // The pipe carries the child's standard output back, since the text to check is printed in the
  // child.
  ASSERT_EQ(pipe(fds), 0);
  const int rc = zul_test::run_in_child([&] {
    // With a limit of 0 bytes no queue fits, whatever its size or the user's other queues.
    const struct rlimit none {0, 0};
    if (setrlimit(RLIMIT_MSGQUEUE, &none) != 0) return 90;
    dup2(fds[1], STDOUT_FILENO);
    TAV_QUEUE q(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
    // Output to a pipe is fully buffered, so the text is pushed out before the child ends.
    std::fflush(stdout);
    // The kernel answers EMFILE when a new queue would exceed RLIMIT_MSGQUEUE.
    return q.status == 27 && q.status_info == EMFILE ? 0 : 1;
  });
  // The parent's own write end has to go first, or the read loop would never see the end of the
  // file.
  close(fds[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("RLIMIT_MSGQUEUE"), std::string::npos) << out;
  EXPECT_NE(out.find("of 0 bytes is used up"), std::string::npos) << out;
  EXPECT_NE(out.find("needs about " + std::to_string(tav_queue_bytes(zul::UI_DATA_DEPTH, zul::UI_DATA_MSG)) + " bytes"),
            std::string::npos)
      << out;
  // This is the standard text for EMFILE, which would send the reader looking for file descriptors
  // instead of queue memory.
  EXPECT_EQ(out.find("Too many open files"), std::string::npos) << out;
}

// zul_ipc_clean --stale-tests, run on prefixes this test makes.
class stale_sweep : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& p : made) tav_ipc_clean(p);
  }
  // An error store and a queue under prefix; answers the store's path in /dev/shm.
  std::string make(const std::string& prefix) {
    // Noted before anything is created, so a half-finished make is cleaned up too.
    made.push_back(prefix);
    const std::string store = zul::ipc_name_with_prefix(prefix, zul::ERR_SHM);
    const int fd = shm_open(store.c_str(), O_RDWR | O_CREAT, 0660);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    struct mq_attr attr {};
    attr.mq_maxmsg = 2;
    attr.mq_msgsize = 8;
    const mqd_t m = mq_open(zul::ipc_name_with_prefix(prefix, zul::CTRL_QUEUE).c_str(), O_RDONLY | O_CREAT, 0660, &attr);
    EXPECT_NE(m, static_cast<mqd_t>(-1));
    if (m != static_cast<mqd_t>(-1)) mq_close(m);
    // The store's name begins with a slash, so joining the two gives a path that open and flock
    // can use.
    return "/dev/shm" + store;
  }
  // Tests by opening, without O_CREAT, so that asking cannot create the queue. A failed open for
  // whatever reason counts as absent.
  static bool queue_exists(const std::string& prefix) {
    const mqd_t m = mq_open(zul::ipc_name_with_prefix(prefix, zul::CTRL_QUEUE).c_str(), O_RDONLY);
    if (m == static_cast<mqd_t>(-1)) return false;
    mq_close(m);
    return true;
  }
  std::vector<std::string> made;
};

// Sets up one prefix for each reason to remove or keep, runs the real tool once and then looks at
// what is left.
TEST_F(stale_sweep, removes_ended_runs_only) {
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(zul_test::wait_child(gone), 0);
  // Started before the lock is taken below, so this child inherits no copy of the locked
  // descriptor.
  const pid_t running = sleeper();
  ASSERT_GT(running, 0);

  // With pid 1234 this gives t1234_0xab12_: the process has ended and nobody locks the store, so
  // the sweep may take it.
  const std::string ended = "t" + std::to_string(gone) + "_0xab12_";
  const std::string live_pid = "t" + std::to_string(running) + "_0_";
  const std::string held = "t" + std::to_string(gone) + "_1x77_";  // pid gone, but a test in another
                                                                // PID namespace holds its lock
  const std::string other = "dorn" + std::to_string(gone) + "_";  // not a test prefix
  const std::string queue_only = "t" + std::to_string(gone) + "_2xc0ffee_";
  // The touch interface's tests hold no lock: their pid counts only in this PID namespace.
  char ns[24];
  // An id of 0xabc gives xabc, and gui_here then reads tgui1234_1xabc_ for pid 1234. The longest
  // id takes 16 digits, so 18 bytes with the x and the ending null fit.
  std::snprintf(ns, sizeof ns, "x%llx", static_cast<unsigned long long>(zul::pid_namespace_id()));
  const std::string gui_here = "tgui" + std::to_string(gone) + "_1" + ns + "_";
  const std::string gui_elsewhere = "tgui" + std::to_string(gone) + "_2x1_";
  ASSERT_NO_FATAL_FAILURE(make(gui_here));
  ASSERT_NO_FATAL_FAILURE(make(gui_elsewhere));
  ASSERT_NO_FATAL_FAILURE(make(ended));
  ASSERT_NO_FATAL_FAILURE(make(live_pid));
  const std::string held_store = make(held);
  ASSERT_NO_FATAL_FAILURE(make(other));
  // Listed by hand because make would also create an error store, and this prefix must have a
  // queue alone.
  made.push_back(queue_only);
  {
    struct mq_attr attr {};
    attr.mq_maxmsg = 2;
    attr.mq_msgsize = 8;
    const mqd_t m = mq_open(zul::ipc_name_with_prefix(queue_only, zul::UI_DATA_QUEUE).c_str(), O_RDONLY | O_CREAT,
                            0660, &attr);
    ASSERT_NE(m, static_cast<mqd_t>(-1));
    mq_close(m);
  }
  const int lock = open(held_store.c_str(), O_RDONLY);
  ASSERT_GE(lock, 0);
  // The lock has to last until the tool has finished, so the descriptor is closed after the system
  // call.
  ASSERT_EQ(flock(lock, LOCK_SH), 0);

  // Through the emulator in a cross build (its command words, empty natively).
  const std::string cmd = std::string(ZUL_TOOL_EMULATOR) + " " + ZUL_IPC_CLEAN_BIN + " --stale-tests";
  // system returns a wait status, which is 0 when the command exited normally with 0.
  const int rc = std::system(cmd.c_str());
  close(lock);
  // The sleeper is stopped before the results are checked; its queue was judged while it was still
  // alive.
  ASSERT_TRUE(zul_test::signal_child(running, SIGTERM));
  zul_test::wait_child(running);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(queue_exists(ended));
  EXPECT_NE(access(("/dev/shm" + zul::ipc_name_with_prefix(ended, zul::ERR_SHM)).c_str(), F_OK), 0);
  if (geteuid() == 0) {  // found through a mount of the queue file system of its own
    const mqd_t m = mq_open(zul::ipc_name_with_prefix(queue_only, zul::UI_DATA_QUEUE).c_str(), O_RDONLY);
    EXPECT_EQ(m, static_cast<mqd_t>(-1)) << "a queue without any area was left";
    if (m != static_cast<mqd_t>(-1)) mq_close(m);
  }
  EXPECT_FALSE(queue_exists(gui_here));
  // The four that stay each have their own reason: a foreign namespace, a live pid, a held lock
  // and a name outside the test pattern.
  EXPECT_TRUE(queue_exists(gui_elsewhere));
  EXPECT_TRUE(queue_exists(live_pid));
  EXPECT_TRUE(queue_exists(held));
  EXPECT_TRUE(queue_exists(other));
}

}  // namespace
