// Test isolation: a private ZUL_ROOT folder and ZUL_IPC_PREFIX for one test,
// the error store attached under that prefix, and everything removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tav_err.h"
#include "zul_signal.h"

namespace zul_test {

class test_env {
 public:
  test_env();
  ~test_env();
  test_env(const test_env&) = delete;
  test_env& operator=(const test_env&) = delete;

  const std::string& root() const { return root_; }      // the temporary ZUL_ROOT
  const std::string& prefix() const { return prefix_; }  // the ZUL_IPC_PREFIX
  // root() + abs_path, creating the parent folders.
  std::string path(const std::string& abs_path) const;
  // Writes a file under root (parents created).
  void write_file(const std::string& abs_path, const std::string& content) const;
  std::string read_file(const std::string& abs_path) const;
  // Points ZUL_GPIO_SIM at root() + abs_path (parents created) and answers that path;
  // the destructor unsets it again.
  std::string use_gpio_sim(const std::string& abs_path) const;

  // Drains the error store.
  std::vector<_tav_err_t> take_errors() const;
  // True when a drained record matches (source, line, code); line < 0 matches any line.
  static bool has_error(const std::vector<_tav_err_t>& errs, const std::string& source, int line, int code);

 private:
  std::string root_;
  std::string prefix_;
  int live_fd_ = -1;  // shared lock on the error store: tells a sweep this prefix is in use
};

// gtest fixture owning a test_env.
class env_fixture : public ::testing::Test {
 protected:
  test_env env;
};

// Waits (bounded, polling every 2 ms) until pred() is true; returns pred().
template <class Pred>
bool wait_until(Pred pred, int timeout_ms = 5000);

// Whole content of a file by its full path (empty when it cannot be read).
std::string read_text(const std::string& path);

// True when two records hold the same bytes.
template <class T>
bool same_bytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Runs fn in a forked child and answers its exit code (-1 when it did not exit
// normally, -2 when fork failed).
int run_in_child(const std::function<int()>& fn);

// Reaps a child: its exit code, or 100 + the signal that ended it.
int wait_child(pid_t pid);

// Waits (bounded) for a child to end, its waitpid status in *status. False when it
// did not end in time; it is then killed and reaped, so no test leaves it behind.
bool wait_child_for(pid_t pid, int timeout_ms, int* status);

// A forked child that pauses until it is killed: a live process for a test to point at.
// One that a failed assertion left running is killed and reaped when this goes.
class paused_child {
 public:
  paused_child();
  ~paused_child();
  paused_child(const paused_child&) = delete;
  paused_child& operator=(const paused_child&) = delete;
  pid_t pid() const { return pid_; }
  // Waits for it, once the test has killed it.
  void reap();

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// The pid of a child that has ended and been reaped: a process that is gone.
pid_t ended_process();


}  // namespace zul_test

#include "zul_test_env_impl.h"
