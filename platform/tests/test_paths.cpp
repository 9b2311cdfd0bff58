/*
 * Checks how names are built from the environment and how the fake clock replaces the system one.
 * The path tests set ZUL_ROOT or ZUL_IPC_PREFIX, compare the result and unset the variable again,
 * because the environment is shared by the whole process. The clock test relies on scope: the fake
 * ends with its block.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "zul_clock.h"
#include "zul_paths.h"

namespace {

struct path_case {
  const char* root;  // nullptr: unset
  const char* in;
  const char* out;
};

TEST(paths, root_prefix_is_applied_to_board_paths) {
  const path_case cases[] = {
      {nullptr, "/data/cfg/ctrl_cfg.json", "/data/cfg/ctrl_cfg.json"},
      {"", "/dev/ttyS1", "/dev/ttyS1"},
      {"/tmp/r", "/dev/ttyS1", "/tmp/r/dev/ttyS1"},
      {"/tmp/r/", "/data/cfg", "/tmp/r/data/cfg"},
      {"/", "/data/cfg", "/data/cfg"},
  };
  for (const auto& c : cases) {
    // An unset variable and an empty one are separate cases, though both leave the path as it is.
    if (c.root) setenv("ZUL_ROOT", c.root, 1); else unsetenv("ZUL_ROOT");
    EXPECT_EQ(zul::root_path(c.in), c.out) << (c.root ? c.root : "(unset)");
  }
  unsetenv("ZUL_ROOT");
}

TEST(paths, ipc_prefix_goes_after_the_leading_slash) {
  unsetenv("ZUL_IPC_PREFIX");
  EXPECT_EQ(zul::ipc_name("/zul_ctrl_queue"), "/zul_ctrl_queue");
  setenv("ZUL_IPC_PREFIX", "t42_", 1);
  EXPECT_EQ(zul::ipc_name("/zul_ctrl_queue"), "/t42_zul_ctrl_queue");
  EXPECT_EQ(zul::ipc_name_with_prefix("x_", "/zul_adc_shm"), "/x_zul_adc_shm");
  unsetenv("ZUL_IPC_PREFIX");
}

TEST(clock, fake_clock_moves_only_when_told) {
  const int64_t real_before = zul::mono_ms();
  {
    zul::scoped_fake_clock clk(5000, 1700000000);
    EXPECT_EQ(zul::mono_ms(), 5000);
    EXPECT_EQ(zul::wall_time(), 1700000000);
    clk.advance_ms(1500);
    EXPECT_EQ(zul::mono_ms(), 6500);
    EXPECT_EQ(zul::mono_us(), 6500000);
    // Whole seconds count: 1500 ms after 1700000000 is 1700000001.5, read as 1700000001.
    EXPECT_EQ(zul::wall_time(), 1700000001);
  }
  EXPECT_GE(zul::mono_ms(), real_before);  // back on the system clock
}

}  // namespace
