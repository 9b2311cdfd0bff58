// The zul_ui tool as a person meets it: its help, its answers without a controller, and
// its queues left as it found them. The controller's queues are played by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tav_shm.h"
#include "tool_run.h"
#include "ui_link.h"
#include "zul_paths.h"
#include "zul_test_env.h"

namespace {

using zul_test::run_result;

run_result zul_ui(const std::vector<std::string>& args) { return zul_test::run_tool(ZUL_TOOL_EMULATOR, ZUL_UI_BIN, args); }

// Opening without O_CREAT means the probe cannot make the queue it looks for. Any failure to open,
// not just absence, counts as missing.
bool queue_exists(const char* name) {
  const mqd_t q = mq_open(zul::ipc_name(name).c_str(), O_RDONLY | O_NONBLOCK);
  if (q == static_cast<mqd_t>(-1)) return false;
  mq_close(q);
  return true;
}

class ZulUiTool : public zul_test::env_fixture {};

TEST_F(ZulUiTool, HelpNamesEveryCommandAndOption) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"help"}, {"send", "--help"}, {"commands"}}) {
    SCOPED_TRACE(args.back());
    const run_result r = zul_ui(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Walking the ids from first to last means a command added inside the range fails here until
    // the help lists it. The + 4 steps over the prefix, so CMD_RUN_SAMPLES is searched for as
    // RUN_SAMPLES.
    for (int32_t id = UI_CMD_FIRST; id <= UI_CMD_LAST; ++id) {
      const std::string name = ui_cmd_name(id) + 4;  // without "CMD_"
      // The space on either side keeps a name from matching inside a longer one.
      EXPECT_NE(r.out.find(" " + name + " "), std::string::npos) << name << " in\n" << r.out;
    }
  }
  const run_result r = zul_ui({"--help"});
  for (const char* option : {"send", "watch", "--count", "--timeout-ms", "--all-modules", "mask", "value", "ZUL_IPC_PREFIX"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  EXPECT_EQ(zul_ui({"watch", "--help"}).exit_code, 0);
}

TEST_F(ZulUiTool, UnknownCommandsAndBadInputListWhatItTakes) {
  struct bad_case {
    std::vector<std::string> args;
    const char* said;  // on standard error
  };
  // Each text is a sample of what the user should be shown: a command name from the list, the
  // usage line or the reason. 23 is one past the last command number, 22.
  const bad_case cases[] = {
      {{"send", "EVAC_SOMETHING"}, "RUN_SAMPLES"},  // the list of commands
      {{"send", "23"}, "REWRITE_SYSTEM_CFGS"},
      {{"send"}, "PUMP_BACK"},
      {{"fly"}, "usage: zul_ui"},
      {{"watch", "--count", "x"}, "whole number"},
      {{"watch", "--every"}, "usage: zul_ui"},
      {{}, "usage: zul_ui"},
  };
  for (const auto& c : cases) {
    // back() on an empty vector is undefined, so the case without arguments gets its own label.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    const run_result r = zul_ui(c.args);
    // Bad input exits with 2, while a missing controller exits with 1 in the next test, so a
    // script can tell them apart.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

TEST_F(ZulUiTool, WithoutAControllerItSaysSoAndLeavesNoQueue) {
  // The arguments are valid, so the failure must come from the missing controller. The last watch
  // has no timeout and must still return by itself, or the test would hang.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"send", "CANCEL"}, {"watch", "--timeout-ms", "100"}, {"watch"}}) {
    SCOPED_TRACE(args[0]);
    const run_result r = zul_ui(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no controller on IPC prefix \"" + env.prefix() + "\""), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("sent"), std::string::npos) << r.out;
  }
  // Looked at after all the runs, since a tool that created the queues would leave them for a
  // later controller to find.
  EXPECT_FALSE(queue_exists(zul::UI_COMMAND_QUEUE));
  EXPECT_FALSE(queue_exists(zul::UI_DATA_QUEUE));
}

TEST_F(ZulUiTool, WithTheControllersQueuesItSendsAndWatches) {
  // The controller's ends of the link.
  TAV_QUEUE commands(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 0);
  // The last argument is 1 on the writing end and 0 on the reading end, the mirror of what an
  // interface opens.
  TAV_QUEUE status(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 1);
  ASSERT_EQ(commands.status, 0);
  ASSERT_EQ(status.status, 0);

  // A lower-case name is accepted and reported in its full form with its number; mask=5 arrives in
  // the arg field.
  const run_result sent = zul_ui({"send", "run_samples", "mask=5"});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.out, "sent CMD_RUN_SAMPLES (4)\n");
  UI_CMD cmd;
  ASSERT_EQ(commands.read_queue(&cmd, sizeof cmd), 0);
  EXPECT_EQ(cmd.id, CMD_RUN_SAMPLES);
  EXPECT_EQ(cmd.arg, 5u);

  auto d = std::make_unique<UI_DATA>();
  std::memset(static_cast<void*>(d.get()), 0, sizeof *d);
  d->cur_state = 0;
  d->prev_state = 4;
  d->state_err = ERR_BAG_FULL;
  // Queued before the tool starts, so a watch with a count of 1 finds its record waiting and ends.
  ASSERT_EQ(status.write_queue(d.get(), sizeof *d), 0);
  const run_result watched = zul_ui({"watch", "--count", "1", "--timeout-ms", "5000"});
  ASSERT_EQ(watched.exit_code, 0) << watched.err;
  // The code with its text.
  EXPECT_NE(watched.out.find(std::string("state_err=44 (") + get_err_str(ERR_BAG_FULL) + ")"), std::string::npos)
      << watched.out;
}

}  // namespace
