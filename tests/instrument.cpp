/*
 * Starts four programs as child processes, each with its output in a log file under the test root,
 * and drives the controller through a command queue and a status queue. The entries of programs_
 * are the shared state: a pid above 0 is a child not yet reaped, and -1 is one that is gone. start
 * opens both queues, so send and wait_status return false before it. Status records are consumed
 * as wait_status reads them and the newest stays in last_, so the order of the waits decides which
 * records a later one can still see.
 */
#include "instrument.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tav_shm.h"
#include "zul_paths.h"

extern char** environ;

namespace zul_e2e {

using zul_test::read_text;

nlohmann::json shipped_scenario(const std::string& name) {
  return nlohmann::json::parse(read_text(std::string(ZUL_SCENARIO_DIR) + "/" + name + ".json"));
}

// Keyed by the channel number as text, so channel 2 is found under "2", and a channel listed twice
// keeps its last result. A missing field throws, because at() is used throughout.
nlohmann::json read_log(const std::string& path) {
  const nlohmann::json j = nlohmann::json::parse(read_text(path));
  nlohmann::json out = nlohmann::json::object();
  for (const auto& r : j.at("Results")) {
    out[std::to_string(r.at("Module Channel").get<int>())] = {
        {"Module Type", r.at("Module Type")},
        {"Sensor Reading", r.at("Sensor Reading")},
        {"Test Result", r.at("Test Result")},
    };
  }
  return out;
}

// Keeps a reference to env, which must therefore outlive this object.
instrument::instrument(const zul_test::test_env& env, const std::string& scenario)
    : env_(env), last_(std::make_unique<UI_DATA>()) {
  scenario_path_ = env.root() + "/scenario.json";
  env.write_file("/scenario.json", scenario);
  // Changes this process's own environment, which the children inherit through environ, so it must
  // happen before start. The final 1 replaces the value an earlier instrument left behind.
  setenv("ZUL_GPIO_SIM", (env.root() + "/run/gpio.state").c_str(), 1);
}

instrument::~instrument() { stop(); }

// The entry is stored only after the program has started. Adding it can move the others, so a
// pointer from program() must not be kept across this call.
bool instrument::spawn(const std::string& name, const std::string& path, const std::vector<std::string>& args) {
  program_t p;
  p.name = name;
  p.log = env_.root() + "/" + name + ".log";
  p.path = path;
  p.args = args;
  if (!spawn_into(p, false)) return false;
  programs_.push_back(p);
  return true;
}

bool instrument::spawn_into(program_t& p, bool append) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, p.log.c_str(),
                                   O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
  // The actions run in order: stderr copies stdout only after that has been pointed at the log.
  posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(p.path.c_str()));
  for (const std::string& a : p.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, p.path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself, and pid is left unchanged on failure.
  if (rc != 0) return false;
  p.pid = pid;
  return true;
}

bool instrument::kill_program(const std::string& name, int sig) {
  program_t* p = program(name);
  if (p == nullptr || !alive(name)) return false;
  if (!zul_test::signal_child(p->pid, sig)) return false;
  int st = 0;
  const bool ended = zul_test::wait_child_for(p->pid, 5000, &st);
  p->pid = -1;
  return ended;
}

bool instrument::signal_program(const std::string& name, int sig) {
  program_t* p = program(name);
  // Only a child of ours that has not been reaped: never a stale or special pid.
  if (p == nullptr || !alive(name) || p->pid <= 1) return false;
  return zul_test::signal_child(p->pid, sig);
}

// The call to alive also reaps a child that ended by itself. The entry keeps its place in
// programs_, so the order used by stop stays the same.
bool instrument::start_again(const std::string& name) {
  program_t* p = program(name);
  if (p == nullptr || alive(name)) return false;
  return spawn_into(*p, true);
}

bool instrument::start(const std::vector<unsigned>& want_slots, int timeout_ms, bool vessel_module) {
  if (!spawn("zul_sim", ZUL_SIM_BIN, {"--quiet", scenario_path_})) return false;
  const std::string ready = env_.root() + "/run/zul_sim/ready";
  // Also ends when the simulator dies, so a crash does not cost the full 10 s. The second check
  // tells the two outcomes apart.
  if (!zul_test::wait_until([&] { return ::access(ready.c_str(), F_OK) == 0 || !alive("zul_sim"); }, 10000) ||
      !alive("zul_sim"))
    return false;
  // The controller is started last, which is what puts it first in the reverse walk of stop.
  if (!spawn("zul_adc", ZUL_ADC_BIN, {}) || !spawn("zul_mod", ZUL_MOD_BIN, {}) || !spawn("zul_ctrl", ZUL_CTRL_BIN, {}))
    return false;
  // The interface's ends of the link, once the controller has made them.
  // Opened (or made) at once: a queue that cannot be had now will not come by retrying,
  // and each failed try prints a line.
  cmd_q_ = std::make_unique<TAV_QUEUE>(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1);
  data_q_ = std::make_unique<TAV_QUEUE>(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
  if (cmd_q_->status != 0 || data_q_->status != 0) return false;
  return wait_status(
      [&](const UI_DATA& d) {
        // The bound is tested before the index. A slot outside it is never accepted, so start then
        // runs into its timeout.
        for (unsigned s : want_slots)
          if (s >= UI_MODULE_SLOTS || !d.modules[s].connected) return false;
        return (!vessel_module || d.vessel_sn[0] != '\0') && d.cur_state == 0;
      },
      timeout_ms);
}

void instrument::stop() {
  // The controller first, so its valves close while the simulator still runs.
  for (auto it = programs_.rbegin(); it != programs_.rend(); ++it)
    zul_test::signal_child(it->pid, SIGTERM);
  // All have been signalled by now, so they shut down side by side. Setting the pid to -1 lets the
  // destructor call stop again without waiting twice.
  for (program_t& p : programs_) {
    if (p.pid <= 0) continue;
    int st = 0;
    zul_test::wait_child_for(p.pid, 3000, &st);
    p.pid = -1;
  }
}

bool instrument::send(UI_CMD cmd) { return cmd_q_ && cmd_q_->write_queue(&cmd, sizeof cmd) == 0; }

bool instrument::run_samples(uint32_t mask) {
  UI_CMD c;
  // The whole struct goes into the queue as bytes, so fields not set below must be zero.
  std::memset(&c, 0, sizeof c);
  c.id = CMD_RUN_SAMPLES;
  c.arg = mask;
  return send(c);
}

bool instrument::wait_status(const std::function<bool(const UI_DATA&)>& pred, int timeout_ms) {
  if (!data_q_ || data_q_->status != 0) return false;
  UI_DATA d;
  return zul_test::wait_until(
      [&] {
        // Takes all waiting records but stops at the first accepted one. With states 0, 4, 4, 0
        // queued, a wait for 4 ends at the second record and a following wait for 0 ends at the
        // fourth.
        while (data_q_->read_queue(&d, sizeof d) == 0) {
          ++records_;
          *last_ = d;
          if (pred(d)) return true;
        }
        return false;
      },
      timeout_ms);
}

bool instrument::begin_sample_run(uint32_t mask) {
  return run_samples(mask) && wait_status([](const UI_DATA& d) { return d.cur_state == 4; }, 15000);
}

// Waiting for the start first matters: records from before the run already show state 0 and would
// pass for its end.
bool instrument::sample_run(uint32_t mask, int timeout_ms) {
  if (!begin_sample_run(mask)) return false;
  return wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, timeout_ms);
}

bool instrument::run_function(UI_CMD_T cmd, int32_t state, uint32_t arg, int timeout_ms) {
  UI_CMD c;
  std::memset(&c, 0, sizeof c);
  c.id = cmd;
  c.arg = arg;
  if (!send(c)) return false;
  // The start has its own 15 s limit on top of timeout_ms, so the default call can take up to 105
  // s.
  if (!wait_status([&](const UI_DATA& d) { return d.cur_state == state; }, 15000)) return false;
  return wait_status([](const UI_DATA& d) { return d.cur_state == IDLE; }, timeout_ms);
}

std::string instrument::diagnostics() {
  std::string out;
  for (const char* p : {"zul_sim", "zul_adc", "zul_mod", "zul_ctrl"}) {
    const std::string log = log_of(p);
    // Keeps the last 1500 bytes: a log of 4000 is cut at 2500, a shorter one is shown whole.
    out += std::string("\n--- ") + p + (alive(p) ? "" : " (ended)") + "\n" +
           log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
  }
  return out;
}

program_t* instrument::program(const std::string& name) {
  for (program_t& p : programs_)
    if (p.name == name) return &p;
  return nullptr;
}

bool instrument::alive(const std::string& name) {
  program_t* p = program(name);
  if (p == nullptr || p->pid <= 0) return false;
  int st = 0;
  // Returns 0 at once while the child runs or is merely stopped, and its pid once it has ended.
  // That call reaps it, so the pid is cleared because the system may reuse it.
  if (::waitpid(p->pid, &st, WNOHANG) == p->pid) {
    p->pid = -1;
    return false;
  }
  return true;
}

std::string instrument::log_of(const std::string& name) const {
  for (const program_t& p : programs_)
    if (p.name == name) return read_text(p.log);
  return "";
}

// A folder that cannot be opened gives an empty list.
std::vector<std::string> instrument::test_logs() const {
  std::vector<std::string> out;
  const std::string dir = zul::root_path(zul::SAVED_LOGS_DIR);
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());  // names start with the date and time of the run
  return out;
}

}  // namespace zul_e2e
