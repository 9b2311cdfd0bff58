// End to end: the real zul_gui, offscreen, against the real programs on the simulated instrument.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <mqueue.h>

#include "instrument.h"
#include "zul_paths.h"
#include "zul_test_env.h"

extern char** environ;

namespace {

class GuiE2E : public zul_test::env_fixture {
 protected:
  void TearDown() override {
    if (gui_pid > 0) {
      zul_test::signal_child(gui_pid, SIGTERM);
      int st = 0;
      zul_test::wait_child_for(gui_pid, 5000, &st);
    }
    if (inst) inst->stop();
  }

  bool start_gui() {
    gui_log = env.root() + "/zul_gui.log";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, gui_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {ZUL_GUI_BIN, "--UNFLIP", "-b", "0", "-l", "3", "-s", "0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&gui_pid, ZUL_GUI_BIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  }

  std::string gui_output() const { return zul_test::read_text(gui_log); }

  std::unique_ptr<zul_e2e::instrument> inst;
  pid_t gui_pid = -1;
  std::string gui_log;
};

}  // namespace

// --help answers with the options and touches nothing: no file under the root, no queue,
// no shared area.
TEST_F(GuiE2E, HelpPrintsTheOptionsAndCreatesNothing) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const std::string out_file = "/tmp/zul_gui_help_" + std::to_string(getpid()) + ".out";
    const std::string cmd = std::string(ZUL_GUI_BIN) + " " + flag + " >" + out_file + " 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string out = zul_test::read_text(out_file);
    ::unlink(out_file.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << out;
    EXPECT_NE(out.find("usage: zul_gui"), std::string::npos) << out;
    EXPECT_NE(out.find("--UNFLIP"), std::string::npos) << out;
    std::string made;
    for (const auto& e : std::filesystem::recursive_directory_iterator(env.root())) made += e.path().string() + " ";
    EXPECT_EQ(made, "");
    for (const char* q : {zul::UI_COMMAND_QUEUE, zul::UI_DATA_QUEUE}) {
      const mqd_t m = mq_open(zul::ipc_name(q).c_str(), O_RDONLY);
      EXPECT_EQ(m, static_cast<mqd_t>(-1)) << q;
      if (m != static_cast<mqd_t>(-1)) mq_close(m);
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/shm" + zul::ipc_name(zul::MODULES_SHM)));
  }
}

// The touch interface reads the controller's status records and builds a row per module.
TEST_F(GuiE2E, ModuleRowsAppear) {
  inst = std::make_unique<zul_e2e::instrument>(env, zul_e2e::shipped_scenario("healthy").dump(2));
  ASSERT_TRUE(inst->start({0, 1, 2}));
  ASSERT_TRUE(start_gui());
  const bool rows = zul_test::wait_until(
      [&] { return gui_output().find("modules connected: 0:H2O 1:SF6 2:SO2") != std::string::npos; }, 30000);
  EXPECT_TRUE(rows) << gui_output();
  // Still running: the App loaded and the poll goes on.
  int st = 0;
  EXPECT_EQ(::waitpid(gui_pid, &st, WNOHANG), 0) << gui_output();
}

// A crash leaves the signal and a backtrace on stderr and the status 1, never 255 (the update hand-over).
TEST_F(GuiE2E, FatalSignalReportsAndExitsOne) {
  ASSERT_TRUE(start_gui());
  // Up once the poll runs: without a controller it reports no modules.
  ASSERT_TRUE(zul_test::wait_until([&] { return gui_output().find("modules connected") != std::string::npos ||
                                                ::waitpid(gui_pid, nullptr, WNOHANG) != 0; },
                                   30000))
      << gui_output();
  ASSERT_TRUE(zul_test::signal_child(gui_pid, SIGSEGV));
  int st = 0;
  ASSERT_TRUE(zul_test::wait_child_for(gui_pid, 10000, &st)) << gui_output();
  gui_pid = -1;
  ASSERT_TRUE(WIFEXITED(st)) << gui_output();
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_NE(gui_output().find("Error: signal 11:"), std::string::npos) << gui_output();
}
