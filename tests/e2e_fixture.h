// The fixture the end-to-end tests share: the whole instrument on a scenario under the
// test's own root, and what a failed assertion shows of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "instrument.h"
#include "zul_test_env.h"

namespace zul_e2e {

class fixture : public zul_test::env_fixture {
 protected:
  // Starts the instrument on a scenario with the modules of bays 0 to 2. A failed
  // assertion returns from this helper only: call it as
  // ASSERT_NO_FATAL_FAILURE(bring_up(...)) so the test stops when it does not come up.
  void bring_up(const nlohmann::json& scenario, bool vessel_module = true) {
    inst = std::make_unique<instrument>(env, scenario.dump(2));
    ASSERT_TRUE(inst->start({0, 1, 2}, 30000, vessel_module)) << diagnostics();
  }
  std::string diagnostics() { return inst ? inst->diagnostics() : std::string(); }
  // See instrument::run_function.
  bool run_function(UI_CMD_T cmd, int32_t state, uint32_t arg = 0, int timeout_ms = 90000) {
    return inst && inst->run_function(cmd, state, arg, timeout_ms);
  }

  // No saved log of the instrument shows that module channel as passed.
  void expect_never_passed(const std::string& channel) {
    for (const auto& log : inst->test_logs()) {
      const nlohmann::json r = read_log(log);
      if (r.contains(channel)) {
        EXPECT_NE(r[channel]["Test Result"], "Sample Passed") << r.dump();
      }
    }
  }

  std::unique_ptr<instrument> inst;
};

}  // namespace zul_e2e
