// The simulated USB stick: its folder and its mount-table line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "usb_stick.h"
#include "zul_test_env.h"

using namespace zul_sim;

// The seeded table holds the root line and a line for another device, /dev/sdb1. Both must come
// through plug and unplug unchanged, which shows that only lines for /dev/sda1 are touched.
TEST(UsbStick, PlugAddsOneLineAndUnplugRemovesOnlyIt) {
  zul_test::test_env env;
  env.write_file("/etc/mtab", "/dev/root / ext4 rw 0 0\n/dev/sdb1 /media/other vfat rw 0 0\n");
  std::string err;
  ASSERT_EQ(usb_plug(&err), 0) << err;
  ASSERT_EQ(usb_plug(&err), 0) << err;  // twice: still one line
  EXPECT_EQ(env.read_file("/etc/mtab"),
            "/dev/root / ext4 rw 0 0\n/dev/sdb1 /media/other vfat rw 0 0\n"
            "/dev/sda1 /run/media/sda1 vfat rw,relatime,fmask=0022,dmask=0022 0 0\n");
  struct stat st;
  EXPECT_EQ(::stat(env.path("/run/media/sda1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A file put on the stick while it is plugged in stands for an export. Unplug leaves the folder
  // alone, so the file must still be readable afterwards.
  env.write_file("/run/media/sda1/run.log", "{}");
  ASSERT_EQ(usb_unplug(&err), 0) << err;
  EXPECT_EQ(env.read_file("/etc/mtab"), "/dev/root / ext4 rw 0 0\n/dev/sdb1 /media/other vfat rw 0 0\n");
  EXPECT_EQ(env.read_file("/run/media/sda1/run.log"), "{}");
}

namespace {
bool is_dir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}
}  // namespace

// The update screen looks for block devices and the update service's request file.
TEST(UsbStick, BlockDevicesAndTheUpdateRequestFollowThePlug) {
  zul_test::test_env env;
  std::string err;
  ASSERT_EQ(usb_plug(&err), 0) << err;
  // The block devices are plain folders here, so a stat on the path is enough to see them.
  EXPECT_TRUE(is_dir(env.root() + "/sys/class/block/sda"));
  EXPECT_TRUE(is_dir(env.root() + "/sys/class/block/sda1"));
  EXPECT_FALSE(exists(env.root() + "/tmp/update_ready"));
  // Plugging a stick that is already in is allowed. The request file appears only now, because the
  // first call left with_update at its default of false.
  ASSERT_EQ(usb_plug(&err, true), 0) << err;
  EXPECT_EQ(env.read_file("/tmp/update_ready"), "/run/media/sda1/update.swu\n");
  ASSERT_EQ(usb_unplug(&err), 0) << err;
  EXPECT_FALSE(is_dir(env.root() + "/sys/class/block/sda"));
  EXPECT_FALSE(is_dir(env.root() + "/sys/class/block/sda1"));
  EXPECT_FALSE(exists(env.root() + "/tmp/update_ready"));
  ASSERT_EQ(usb_unplug(&err), 0) << err;  // twice: nothing left to remove
}

TEST(UsbStick, WorksWithoutAMountTable) {
  zul_test::test_env env;
  std::string err;
  // With no table to edit, unplug succeeds before it gets to the write. The plug that follows then
  // starts from an empty text and produces exactly one line.
  ASSERT_EQ(usb_unplug(&err), 0) << err;
  EXPECT_EQ(env.read_file("/etc/mtab"), "");
  ASSERT_EQ(usb_plug(&err), 0) << err;
  EXPECT_EQ(env.read_file("/etc/mtab"), "/dev/sda1 /run/media/sda1 vfat rw,relatime,fmask=0022,dmask=0022 0 0\n");
}

TEST(UsbStick, RefusesWithoutARoot) {
  // The value is copied into a string before unsetenv, since the pointer from getenv need not stay
  // valid once the environment changes. It is put back at the end so that later tests in the same
  // process find the root they expect.
  const char* old = std::getenv("ZUL_ROOT");
  const std::string saved = old ? old : "";
  unsetenv("ZUL_ROOT");
  std::string err;
  EXPECT_EQ(usb_plug(&err), 1);
  EXPECT_NE(err.find("ZUL_ROOT"), std::string::npos);
  EXPECT_EQ(usb_unplug(&err), 1);
  if (old) setenv("ZUL_ROOT", saved.c_str(), 1);
}
