// zul_sim: the simulated instrument as one process.
//
// It prepares ZUL_ROOT, creates the simulated GPIO chips, runs the simulated
// modules on the module line, the simulated MCP3424 and the gas-path model from
// one scenario file, relays the two service consoles to local sockets and prints
// one status line a second. The real programs then run against it unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "gas_path.h"
#include "gas_path_driver.h"

namespace zul_sim {

struct instrument_options {
  std::string scenario_path;   // the scenario file (JSON)
  int tick_ms = 50;            // gas-path pace
  int status_period_ms = 1000; // 0: no status line
  FILE* status_out = stdout;
  bool replace_cfg = true;     // write the demo configuration files over existing ones
  double adc_time_scale = 1.0; // conversion times of the simulated converter are multiplied by this
};

// How often the running simulator looks for an operator's gas command (ms).
inline constexpr int64_t kGasCommandPeriodMs = 100;
inline constexpr size_t kGasCommandMaxBytes = 4096;

// Hands an operator's gas command (apply_gas_command) to the simulator running under
// ZUL_ROOT and waits until it has taken it. 0; 2 for a command that does not parse;
// 1 when no simulator runs or it did not take the command within timeout_ms.
int send_gas_command(const std::string& text, int timeout_ms, std::string* error);

class sim_instrument {
 public:
  explicit sim_instrument(instrument_options opts);
  ~sim_instrument();
  sim_instrument(const sim_instrument&) = delete;
  sim_instrument& operator=(const sim_instrument&) = delete;

  // Sets everything up and starts the simulators; writes the ready file last.
  // 0, or a nonzero code with *error naming the step.
  int start(std::string* error);
  // Serves for at most max_wait_ms: the consoles, the gas-path pace and the status line.
  void run_once(int max_wait_ms);
  // Runs until stop becomes true.
  void run(const std::atomic<bool>& stop);
  // Stops the simulators and removes the ready file (also done by the destructor).
  void stop();

  // The model (for tests and tools in this process).
  gas_path_model& model();
  // The last status line.
  std::string status() const;

 private:
  struct parts;
  instrument_options opts_;
  std::unique_ptr<parts> p_;
  int64_t next_tick_ms_ = 0;
  int64_t next_status_ms_ = 0;
  int64_t next_command_ms_ = 0;

  // Applies and removes a waiting gas command.
  void take_gas_command();
};

}  // namespace zul_sim
