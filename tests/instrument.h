// The whole instrument for end-to-end tests: zul_sim, zul_adc, zul_mod and zul_ctrl
// as child processes under the test's own ZUL_ROOT and ZUL_IPC_PREFIX, and the
// touch interface's side of the link (commands in, status records out).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui_link.h"
#include "zul_test_env.h"

class TAV_QUEUE;

namespace zul_e2e {

// One program of the instrument.
struct program_t {
  std::string name;
  pid_t pid = -1;
  std::string log;  // its stdout and stderr
  std::string path;  // how it was started, so that it can be started again
  std::vector<std::string> args;
};

class instrument {
 public:
  // scenario: the scenario JSON text the simulator runs.
  instrument(const zul_test::test_env& env, const std::string& scenario);
  ~instrument();
  instrument(const instrument&) = delete;
  instrument& operator=(const instrument&) = delete;

  // Starts the simulator, then the three daemons; true once the controller publishes
  // status records with every module of want_slots (bays) and, when vessel_module, the
  // vessel module of slot 9 connected.
  bool start(const std::vector<unsigned>& want_slots, int timeout_ms = 30000, bool vessel_module = true);
  // Stops every program (TERM, then KILL after a bounded wait).
  void stop();

  // Sends one command to the controller; false when the queue refused it.
  bool send(UI_CMD cmd);
  // Sends a sample-run request for the slots of mask.
  bool run_samples(uint32_t mask);
  // Reads status records until pred accepts one (kept in last()) or timeout_ms passes.
  bool wait_status(const std::function<bool(const UI_DATA&)>& pred, int timeout_ms);
  const UI_DATA& last() const { return *last_; }
  // Status records read so far.
  unsigned records() const { return records_; }

  // Sends RUN_SAMPLES and waits (15 s) for the run to start; true when it did.
  bool begin_sample_run(uint32_t mask);
  // Sends RUN_SAMPLES and waits for the run to start and end; true when it ended.
  bool sample_run(uint32_t mask, int timeout_ms = 90000);

  // Sends a function's command (with arg) as the touch screen does and waits until its
  // state has started and the machine is back in IDLE; the last record then holds its
  // results. True when it ended.
  bool run_function(UI_CMD_T cmd, int32_t state, uint32_t arg = 0, int timeout_ms = 90000);

  // The last lines of every program's output, each marked when the program has ended:
  // what a failed end-to-end assertion shows.
  std::string diagnostics();

  // Sends sig to one program and, when that ends it, reaps it (bounded); the others
  // keep running. False when it was not running or did not end in time.
  bool kill_program(const std::string& name, int sig = SIGKILL);
  // Sends sig to a running program and returns at once (SIGSTOP, SIGCONT: the program
  // is not expected to end). False when it is not running or the signal failed.
  bool signal_program(const std::string& name, int sig);
  // Starts a program that has ended again, as it was started first (its log is
  // appended to). False when it still runs or cannot be started.
  bool start_again(const std::string& name);

  // The program of that name (null when unknown).
  program_t* program(const std::string& name);
  // True while the program runs.
  bool alive(const std::string& name);
  // Its output so far.
  std::string log_of(const std::string& name) const;
  // Test logs in the saved-logs folder, newest last.
  std::vector<std::string> test_logs() const;

 private:
  bool spawn(const std::string& name, const std::string& path, const std::vector<std::string>& args);
  bool spawn_into(program_t& p, bool append);

  const zul_test::test_env& env_;
  std::string scenario_path_;
  std::vector<program_t> programs_;
  std::unique_ptr<TAV_QUEUE> cmd_q_, data_q_;
  std::unique_ptr<UI_DATA> last_;
  unsigned records_ = 0;
};

// The shipped scenario of that name as JSON.
nlohmann::json shipped_scenario(const std::string& name);
// A test log's results by module channel: {"Module Type", "Sensor Reading", "Test Result"}.
nlohmann::json read_log(const std::string& path);

}  // namespace zul_e2e
