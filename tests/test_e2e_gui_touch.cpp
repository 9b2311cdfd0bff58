// End to end by touch: the screens, offscreen, against the real programs on the
// simulated instrument; two tiles and the start button start a sample test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "instrument.h"
#include "zul_test_env.h"

extern char** environ;

namespace {

class GuiTouchE2E : public zul_test::env_fixture {
 protected:
  void TearDown() override {
    if (pid > 0) {
      zul_test::signal_child(pid, SIGTERM);
      int st = 0;
      zul_test::wait_child_for(pid, 5000, &st);
    }
    if (inst) inst->stop();
  }
  // Starts zul_gui_shot offscreen with ARGS (its output in LOG), then waits up to ms for
  // it to end; false when it did not start or did not end in time.
  bool run_shot(const std::vector<std::string>& shot_args, const std::string& log, int ms, int* st) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {ZUL_GUI_SHOT_BIN};
    args.insert(args.end(), shot_args.begin(), shot_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, ZUL_GUI_SHOT_BIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    const bool ended = zul_test::wait_child_for(pid, ms, st);
    if (ended) pid = -1;
    return ended;
  }
  std::unique_ptr<zul_e2e::instrument> inst;
  pid_t pid = -1;
};

}  // namespace

TEST_F(GuiTouchE2E, SampleTestByTouch) {
  inst = std::make_unique<zul_e2e::instrument>(env, zul_e2e::shipped_scenario("healthy").dump(2));
  ASSERT_TRUE(inst->start({0, 1, 2}));
  // The pictures stay where ZUL_SHOTS_DIR says (./dorn shots --live), else in the test's root.
  const char* keep = std::getenv("ZUL_SHOTS_DIR");
  const std::string shots = keep && *keep ? keep : env.root() + "/shots";
  ::mkdir(shots.c_str(), 0755);
  const std::string log = env.root() + "/zul_gui_shot.log";
  setenv("ZUL_SIM_BIN", ZUL_SIM_BIN, 1);  // the shot tool moves the operator's hose with it
  const bool full = std::getenv("ZUL_SHOTS_FULL") != nullptr;
  int st = 0;
  ASSERT_TRUE(run_shot({full ? "--live" : "--live-sample", shots}, log, full ? 600000 : 100000, &st))
      << zul_test::read_text(log);
  const std::string out = zul_test::read_text(log);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
  EXPECT_NE(out.find("ok sample run started"), std::string::npos) << out;
  EXPECT_NE(out.find("ok results shown"), std::string::npos) << out;
  // The test ran on the two tapped tiles only: the log holds exactly their modules.
  const auto logs = inst->test_logs();
  ASSERT_FALSE(logs.empty()) << out;
  const auto results = zul_e2e::read_log(logs.back());
  EXPECT_EQ(results.size(), 2u) << results.dump() << "\n" << out;
  const std::string name = logs.back().substr(logs.back().rfind('/') + 1);
  EXPECT_NE(out.find("results " + name), std::string::npos) << out;
  // The log is found on the log screen and exported to the simulated stick as CSV.
  EXPECT_NE(out.find("ok log listed"), std::string::npos) << out;
  EXPECT_NE(out.find("export 1 File(s) successfully exported"), std::string::npos) << out;
  EXPECT_NE(out.find("ok log opened"), std::string::npos) << out;
  const std::string csv = zul_test::read_text(env.root() + "/run/media/sda1/" + name.substr(0, name.size() - 4) + ".csv");
  EXPECT_EQ(csv.rfind("Test Name,", 0), 0u) << csv;
  // The results screen shows each module's verdict as the log has it.
  for (const auto& [chan, r] : results.items()) {
    const bool passed = r["Test Result"] == "Sample Passed";
    const std::string line = "verdict " + r["Module Type"].get<std::string>() + (passed ? " pass" : " fail");
    EXPECT_NE(out.find(line), std::string::npos) << chan << " " << r.dump() << "\n" << out;
  }
}

// The firmware screen from no stick to the hand-over: the simulator's stick is plugged,
// pulled and plugged with an update; the tap on "Update" ends the interface with 255.
TEST_F(GuiTouchE2E, FirmwareUpdateByTouch) {
  const std::string shots = env.root() + "/shots";
  ::mkdir(shots.c_str(), 0755);
  const std::string log = env.root() + "/zul_gui_shot.log";
  setenv("ZUL_SIM_BIN", ZUL_SIM_BIN, 1);
  int st = 0;
  ASSERT_TRUE(run_shot({"--live-firmware", shots}, log, 60000, &st)) << zul_test::read_text(log);
  const std::string out = zul_test::read_text(log);
  for (const char* line : {"ok no stick", "ok stick checked", "ok unplugged", "ok update found", "ok update tapped"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
  ASSERT_TRUE(WIFEXITED(st)) << out;
  EXPECT_EQ(WEXITSTATUS(st), 255) << out;
}

// The settings by touch against the running controller: the advanced login, a unit, the
// clock (the simulated one: the machine's clock is never set), the external bag, the
// brightness (the simulated back-light utility) and a system reset.
TEST_F(GuiTouchE2E, SettingsByTouch) {
  inst = std::make_unique<zul_e2e::instrument>(env, zul_e2e::shipped_scenario("healthy").dump(2));
  ASSERT_TRUE(inst->start({0, 1, 2}));
  const std::string tool = env.path("/usr/bin/viz_adav");
  const std::string install = std::string("install -m 0755 '") + ZUL_BACKLIGHT_STANDIN + "' '" + tool + "'";
  ASSERT_EQ(std::system(install.c_str()), 0);
  const char* keep = std::getenv("ZUL_SHOTS_DIR");
  const std::string shots = keep && *keep ? std::string(keep) + "/settings" : env.root() + "/shots";
  ::mkdir(shots.c_str(), 0755);
  const std::string log = env.root() + "/zul_gui_shot.log";
  setenv("ZUL_SHOT_ADMIN_PASSWORD", "quorbital", 1);  // the shipped default
  int st = 0;
  const bool ended = run_shot({"--live-settings", shots}, log, 120000, &st);
  unsetenv("ZUL_SHOT_ADMIN_PASSWORD");
  ASSERT_TRUE(ended) << zul_test::read_text(log);
  const std::string out = zul_test::read_text(log);
  for (const char* line : {"ok logged in as admin", "ok temperature unit changed", "ok clock set", "ok external bag switched",
                           "ok capacity set", "ok brightness set", "ok reset succeeded"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  ASSERT_TRUE(WIFEXITED(st)) << out;
  EXPECT_EQ(WEXITSTATUS(st), 0) << out;
  // The clock was set as an offset under the root, the back light through the stand-in.
  EXPECT_FALSE(zul_test::read_text(env.root() + "/run/sim_clock_offset").empty());
  EXPECT_FALSE(zul_test::read_text(env.root() + "/run/backlight").empty());
  // The password typed never reached the output.
  EXPECT_EQ(out.find("quorbital"), std::string::npos) << out;
}
