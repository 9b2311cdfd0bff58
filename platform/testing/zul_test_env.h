// Test isolation: a private ZUL_ROOT folder and ZUL_IPC_PREFIX for one test,
// the error store attached under that prefix, and everything removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav_err.h"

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

  // Drains the error store.
  std::vector<_tav_err_t> take_errors() const;
  // True when a drained record matches (source, line, code); line < 0 matches any line.
  static bool has_error(const std::vector<_tav_err_t>& errs, const std::string& source, int line, int code);

 private:
  std::string root_;
  std::string prefix_;
};

// gtest fixture owning a test_env.
class env_fixture : public ::testing::Test {
 protected:
  test_env env;
};

// Waits (bounded, polling every 2 ms) until pred() is true; returns pred().
template <class Pred>
bool wait_until(Pred pred, int timeout_ms = 5000);

}  // namespace zul_test

#include "zul_test_env_impl.h"
