// The notices zul_mod sends the controller, as the controller's queue reader sees them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ctrl_msg.h"
#include "tav_shm.h"

namespace zul_test {

// Drains the reader and answers the slot index of each notice; any kind other
// than a module notice is a fault.
inline std::vector<int> take_module_notices(TAV_QUEUE& reader) {
  std::vector<int> out;
  ctrl_msg_t msg;
  while (reader.read_queue(&msg, sizeof msg) == 0) {
    EXPECT_EQ(msg.kind, CTRL_MSG_MODULES);
    out.push_back(msg.index);
  }
  return out;
}

}  // namespace zul_test
