// The simulated USB stick: its folder and its mount-table line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "usb_stick.h"
#include "zul_test_env.h"

using namespace zul_sim;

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
  env.write_file("/run/media/sda1/run.log", "{}");
  ASSERT_EQ(usb_unplug(&err), 0) << err;
  EXPECT_EQ(env.read_file("/etc/mtab"), "/dev/root / ext4 rw 0 0\n/dev/sdb1 /media/other vfat rw 0 0\n");
  EXPECT_EQ(env.read_file("/run/media/sda1/run.log"), "{}");
}

TEST(UsbStick, WorksWithoutAMountTable) {
  zul_test::test_env env;
  std::string err;
  ASSERT_EQ(usb_unplug(&err), 0) << err;
  EXPECT_EQ(env.read_file("/etc/mtab"), "");
  ASSERT_EQ(usb_plug(&err), 0) << err;
  EXPECT_EQ(env.read_file("/etc/mtab"), "/dev/sda1 /run/media/sda1 vfat rw,relatime,fmask=0022,dmask=0022 0 0\n");
}

TEST(UsbStick, RefusesWithoutARoot) {
  const char* old = std::getenv("ZUL_ROOT");
  const std::string saved = old ? old : "";
  unsetenv("ZUL_ROOT");
  std::string err;
  EXPECT_EQ(usb_plug(&err), 1);
  EXPECT_NE(err.find("ZUL_ROOT"), std::string::npos);
  EXPECT_EQ(usb_unplug(&err), 1);
  if (old) setenv("ZUL_ROOT", saved.c_str(), 1);
}
