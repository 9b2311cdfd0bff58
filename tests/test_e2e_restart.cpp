// End to end: one program killed (and started again) while the others run on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e_fixture.h"
#include "instrument.h"
#include "zul_test_env.h"

using zul_e2e::instrument;

namespace {

constexpr uint32_t kBays012 = 0x7;  // the H2O, SF6 and SO2 modules of the shipped scenarios
constexpr int kModuleLost = 60;
constexpr int kModuleService = 68;
constexpr int kAdcService = 69;

class E2ERestart : public zul_e2e::fixture {
 protected:
  void bring_up() { ASSERT_NO_FATAL_FAILURE(fixture::bring_up(zul_e2e::shipped_scenario("healthy"))); }
  // Starts a sample run and waits until it tests modules (its first phase with a module
  // under test); false when it never gets there.
  bool run_until_testing() {
    if (!inst->run_samples(kBays012)) return false;
    return inst->wait_status(
        [](const UI_DATA& d) {
          const std::string s = d.substate_name;
          return d.cur_state == 4 && (s == "SS_RS_CONTAMINANTS" || s == "SS_RS_REGULAR");
        },
        60000);
  }
  // Requests a run that must be refused with code: true when the run never starts and
  // the refusal is recorded by the sample run (and shown in a status record).
  bool run_refused_with(int code) {
    drain();  // what was recorded before the request is shown by now
    if (!inst->run_samples(kBays012)) return false;
    bool started = false;
    const bool refused = inst->wait_status(
        [&](const UI_DATA& d) {
          started = started || d.cur_state == 4;
          return started || (d.error.code == code && std::string(d.error.source) == "run_samples");
        },
        15000);
    return refused && !started && inst->last().state_err == code;
  }
  // Reads what is queued now, so that later records are the ones sent from now on.
  void drain() {
    inst->wait_status([](const UI_DATA&) { return false; }, 300);
  }
};

bool all_connected(const UI_DATA& d) {
  for (unsigned s : {0u, 1u, 2u})
    if (!d.modules[s].connected) return false;
  return true;
}

}  // namespace

// zul_mod killed while modules are under test: its last records stay in the area,
// frozen. No module may pass on them: the run ends with 60 and a log in which nothing
// passed; new runs are refused with 68 until zul_mod is back and has found the modules.
TEST_F(E2ERestart, KilledZulModMidTestGives60AndNoPass) {
  ASSERT_NO_FATAL_FAILURE(bring_up());
  ASSERT_TRUE(run_until_testing()) << diagnostics();
  ASSERT_TRUE(inst->kill_program("zul_mod"));
  ASSERT_TRUE(inst->wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, 30000)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, kModuleLost) << diagnostics();
  const auto logs = inst->test_logs();
  ASSERT_EQ(logs.size(), 1u) << diagnostics();
  const nlohmann::json r = zul_e2e::read_log(logs.back());
  for (const char* ch : {"0", "1", "2"}) {
    ASSERT_TRUE(r.contains(ch)) << r.dump();
    EXPECT_NE(r[ch]["Test Result"], "Sample Passed") << ch << " " << r.dump();
  }
  EXPECT_NE(inst->log_of("zul_ctrl").find("Module service zul_mod"), std::string::npos) << diagnostics();

  EXPECT_TRUE(run_refused_with(kModuleService)) << diagnostics();

  ASSERT_TRUE(inst->start_again("zul_mod"));
  EXPECT_TRUE(inst->wait_status(all_connected, 30000)) << diagnostics();
  EXPECT_NE(inst->log_of("zul_ctrl").find("Module service zul_mod is back"), std::string::npos) << diagnostics();
}

// zul_adc killed while modules are under test: the bag pressure freezes and its limit
// signal is gone. The run stops with the service's code and writes no log; new runs are
// refused with it until zul_adc is back.
TEST_F(E2ERestart, KilledZulAdcMidTestFailsTheRunWithItsCode) {
  ASSERT_NO_FATAL_FAILURE(bring_up());
  ASSERT_TRUE(run_until_testing()) << diagnostics();
  ASSERT_TRUE(inst->kill_program("zul_adc"));
  ASSERT_TRUE(inst->wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, 30000)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, kAdcService) << diagnostics();
  EXPECT_TRUE(inst->test_logs().empty()) << diagnostics();
  EXPECT_NE(inst->log_of("zul_ctrl").find("no pressure channel is valid"), std::string::npos) << diagnostics();

  EXPECT_TRUE(run_refused_with(kAdcService)) << diagnostics();

  ASSERT_TRUE(inst->start_again("zul_adc"));
  EXPECT_TRUE(zul_test::wait_until(
      [&] { return inst->log_of("zul_ctrl").find("ADC service zul_adc is back") != std::string::npos; }, 15000))
      << diagnostics();
  EXPECT_TRUE(inst->alive("zul_ctrl")) << diagnostics();
}

// zul_ctrl killed and started again alone: zul_adc and zul_mod ran on and announced
// themselves long ago, yet the new controller comes up and serves status records again.
TEST_F(E2ERestart, RestartedZulCtrlServesStatusRecordsAgain) {
  ASSERT_NO_FATAL_FAILURE(bring_up());
  ASSERT_TRUE(inst->kill_program("zul_ctrl"));
  drain();
  const unsigned before = inst->records();
  ASSERT_TRUE(inst->start_again("zul_ctrl"));
  unsigned fresh = 0;
  EXPECT_TRUE(inst->wait_status(
      [&](const UI_DATA& d) { return d.cur_state == 0 && all_connected(d) && ++fresh >= 10; }, 15000))
      << diagnostics();
  EXPECT_GE(inst->records(), before + 10);
  EXPECT_NE(inst->log_of("zul_ctrl").find("service already running"), std::string::npos) << diagnostics();
  EXPECT_TRUE(inst->alive("zul_adc"));
  EXPECT_TRUE(inst->alive("zul_mod"));
}

// ---- the supervising launcher (sim/supervise.sh) ---------------------------------

namespace {

// The launcher as a child with its standard input and output on pipes.
class launcher {
 public:
  launcher(const std::string& root, const std::string& prefix) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(in[1]);
      close(out[0]);
      setenv("DORN_RUN_ROOT", root.c_str(), 1);
      setenv("DORN_IPC_PREFIX", prefix.c_str(), 1);
      execl("/bin/bash", "bash", ZUL_SUPERVISE_SH, ZUL_BUILD_DIR, "healthy", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~launcher() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      int st = 0;
      if (!zul_test::wait_child_for(pid_, 15000, &st)) ADD_FAILURE() << "the launcher did not stop";
    }
    if (from_ >= 0) close(from_);
  }
  void send(const std::string& line) {
    const std::string l = line + "\n";
    if (write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) ADD_FAILURE() << "write " << line;
  }
  // Reads output until a line holds text; false when the output ends or time runs out.
  bool wait_for(const std::string& text, int timeout_ms = 20000) {
    return zul_test::wait_until(
        [&] {
          char buf[4096];
          for (;;) {
            const size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
              const std::string line = pending_.substr(0, nl);
              pending_.erase(0, nl + 1);
              seen_ += line + "\n";
              if (line.find(text) != std::string::npos) return true;
              continue;
            }
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            const ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) return false;
            pending_.append(buf, static_cast<size_t>(n));
          }
        },
        timeout_ms);
  }
  const std::string& seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_, seen_;
};

}  // namespace

// A program killed under the launcher is reported; the others keep running, and it can
// be started again. Quitting stops everything and removes the prefix's IPC objects.
TEST_F(E2ERestart, LauncherKeepsTheOthersRunningAndStartsOneAgain) {
  const std::string prefix = env.prefix() + "sv_";
  {
    launcher l(env.root() + "/sv", prefix);
    ASSERT_TRUE(l.wait_for("supervise: ready")) << l.seen();
    l.send("kill zul_mod");
    ASSERT_TRUE(l.wait_for("zul_mod ended with exit status 137")) << l.seen();
    l.send("status");
    for (const char* other : {"zul_sim running", "zul_adc running", "zul_ctrl running"})
      EXPECT_TRUE(l.wait_for(other)) << other << "\n" << l.seen();
    l.send("start zul_mod");
    EXPECT_TRUE(l.wait_for("zul_mod started")) << l.seen();
    l.send("restart zul_ctrl");
    EXPECT_TRUE(l.wait_for("zul_ctrl started")) << l.seen();
    l.send("kill zul_nothing");
    EXPECT_TRUE(l.wait_for("no program 'zul_nothing'")) << l.seen();
    l.send("quit");
    EXPECT_TRUE(l.wait_for("supervise: stopping")) << l.seen();
  }
  // Every queue and area of the prefix is gone.
  for (const char* dir : {"/dev/shm", "/dev/mqueue"}) {
    if (DIR* d = opendir(dir)) {
      while (dirent* e = readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(prefix, 0), 0u) << dir << "/" << e->d_name;
      closedir(d);
    }
  }
}
