// The simulated gas modules behind the multiplexed module line.
//
// The bank owns the master side of a pseudo-terminal whose slave stands in for
// the module port ("/dev/ttyS1" under ZUL_ROOT). Each command line it receives
// goes to the module of the channel that the multiplexer's select lines address
// at that moment (read from the simulated GPIO state); an empty or unaddressed
// channel stays silent, as an unplugged module would. A reply still pending
// when the select lines move to another channel is dropped, as the analogue
// multiplexer would cut it off.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_module.h"
#include "sim_module_inputs.h"

namespace zul_sim {

// Faults a scenario queues for a slot's first replies (as sim_module_inputs::add_fault).
struct sim_fault_plan {
  sim_fault kind;
  unsigned count;
  unsigned param;  // late: delay ms; split: gap ms; extra_line: gap ms; garble: unused
};

// Which module sits in which slot, and the faults queued for it at start.
struct sim_scenario {
  std::array<std::optional<sim_module_spec>, SIM_MODULE_SLOTS> slots;
  std::array<std::vector<sim_fault_plan>, SIM_MODULE_SLOTS> faults;
};

// Reads the "modules" list of a scenario JSON text:
//   {"modules": [{"slot": 0, "type": "H2O", "sn": "H2O-0001", "version": "2.1",
//     "caldate": "250101", "reading": -40.0, "psi": 14.7, "temp": 21.5,
//     "raw": 3.2, "noise": 0.0, "plugged": true, "settings": {"HEATPIN": 1},
//     "faults": {"late": {"count": 3, "ms": 700}, "split": {"count": 2, "gap_ms": 600},
//                "extra_line": {"count": 5, "gap_ms": 5}, "garble": {"count": 1}}}]}
// Other top-level keys are left to their owners. 0, or 1 with *error naming the fault.
int parse_sim_scenario(const std::string& json_text, sim_scenario* out, std::string* error);
// As parse_sim_scenario, from a file. 16 when it cannot be read.
int load_sim_scenario(const std::string& path, sim_scenario* out, std::string* error);

// The channel that the select lines address: EN high gives A0 + 2 A1 + 4 A2,
// EN low with A2 low gives 8 + A0 + 2 A1, anything else (or a level that cannot
// be read, -1) no channel (-1). Levels are physical.
int sim_mux_channel(int a0, int a1, int a2, int en);

// One command as the bank saw it.
struct sim_exchange {
  int channel;                       // -1 when no channel was addressed
  std::string command;               // without the line end
  std::optional<std::string> reply;  // what was sent back (before faults); none when silent
};

struct sim_bank_options {
  std::string link_path;    // symlink to the pty slave; "" = zul::root_path("/dev/ttyS1")
  std::string inputs_path;  // "" = zul::root_path(SIM_MODULE_INPUTS_FILE)
  // The addressed channel; empty = read the select lines from the simulated GPIO state.
  std::function<int()> channel;
};

class sim_module_bank {
 public:
  explicit sim_module_bank(const sim_scenario& scenario, sim_bank_options options = {});
  ~sim_module_bank();
  sim_module_bank(const sim_module_bank&) = delete;
  sim_module_bank& operator=(const sim_module_bank&) = delete;

  // Creates the pty, links it, maps the inputs file. 0 or an errno value.
  int open();
  // open() when needed, then serves on a thread of its own until stop(). 0 or errno.
  int start();
  // Ends the thread (when running); the pty stays open until destruction.
  void stop();
  // Serves for at most max_wait_ms: reads commands, answers, sends what is due.
  void run_once(int max_wait_ms);

  // The pty slave path ("/dev/pts/N") and the link made to it.
  const std::string& slave_path() const { return slave_path_; }
  const std::string& link_path() const { return link_path_; }
  // The live inputs (shared with other processes).
  sim_module_inputs& inputs() { return inputs_; }

  // Plugs a slot's module in or pulls it out (through the live inputs).
  void set_plugged(unsigned slot, bool plugged);
  // The last LOG_LIMIT commands seen, in order (older ones are dropped, so a bank
  // serving for days keeps its size).
  static constexpr size_t LOG_LIMIT = 1000;
  std::vector<sim_exchange> log() const;
  void clear_log();
  // Runs fn on a slot's module under the bank's lock; false when the slot is empty.
  bool with_module(unsigned slot, const std::function<void(sim_module&)>& fn);

 private:
  struct pending_write {
    int64_t due_ms;
    int channel;
    std::string bytes;
  };

  int current_channel() const;
  void on_line(const std::string& line, int64_t now_ms);
  void send_due(int64_t now_ms);
  int next_wait_ms(int64_t now_ms, int max_wait_ms) const;

  sim_bank_options options_;
  std::string link_path_;
  std::string slave_path_;
  int master_fd_ = -1;
  int slave_fd_ = -1;  // held open so the master never sees a hang-up
  std::string partial_;
  std::array<std::unique_ptr<sim_module>, SIM_MODULE_SLOTS> modules_;
  std::array<bool, SIM_MODULE_SLOTS> plugged_at_start_{};
  std::array<std::vector<sim_fault_plan>, SIM_MODULE_SLOTS> faults_at_start_;
  sim_module_inputs inputs_;
  struct gpio_reader;
  std::unique_ptr<gpio_reader> gpio_;

  mutable std::mutex mutex_;  // modules_, log_, pending_
  std::deque<sim_exchange> log_;
  std::deque<pending_write> pending_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace zul_sim
