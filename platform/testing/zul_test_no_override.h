// Makes files without read permission unreadable to this process even when it runs
// as root (tests run as root in CI): drops the capabilities that bypass file
// permissions from the effective set. Call it in a forked child, or restore with
// restore_file_override() before the test ends.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zul_test {

inline bool set_file_override(bool on) {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &head, data) != 0) return false;
  const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  if (on) {
    data[0].effective |= bits & data[0].permitted;
  } else {
    data[0].effective &= ~bits;
  }
  return syscall(SYS_capset, &head, data) == 0;
}

inline bool drop_file_override() { return set_file_override(false); }
inline bool restore_file_override() { return set_file_override(true); }

}  // namespace zul_test
