// The real zul_ctrl against two test peers (the ADC and module areas served here,
// with their start-up notices), the simulated GPIO and a pseudo-terminal console.
// Commands go in through the zul_ui tool; their effects are read from the status records.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ctrl_msg.h"
#include "gpio_sim.h"
#include "pty_pair.h"
#include "tav_cfg.h"
#include "tav_shm.h"
#include "ui_decode.h"
#include "ui_link.h"
#include "zul_adc_parent.h"
#include "zul_ctrl_cfg.h"
#include "zul_module_parent.h"
#include "zul_paths.h"
#include "zul_test_env.h"

extern char** environ;

namespace {

// zul_mod's side of one slot.
class module_peer : public ZUL_MODULE_PARENT {
 public:
  explicit module_peer(uint8_t s) : ZUL_MODULE_PARENT(s, false) {}
  void plug(MODULE_COMMON::module_t type, const char* sn) {
    cfg = {};
    cfg.module_type = type;
    MODULE_COMMON::set_text(cfg.sn, sn);
    MODULE_COMMON::set_text(cfg.caldate, "991231");
    copy_local_cfg_to_shm();
    data = {};
    data.is_connected = 1;
    copy_local_data_to_shm();
  }
};

// Starts a built program (through the emulator in a cross build) with its standard
// output in out_path; 0 or an errno of posix_spawn.
int spawn_program(const char* binary, const std::vector<std::string>& args, const std::string& out_path,
                  pid_t* pid) {
  std::vector<std::string> words;
  const std::string emulator = ZUL_TOOL_EMULATOR;
  for (size_t start = 0; !emulator.empty() && start <= emulator.size();) {
    const size_t bar = emulator.find('|', start);
    words.push_back(emulator.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  words.push_back(binary);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int r = posix_spawnp(pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return r;
}

class ZulCtrlRun : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    const std::string sim_path = env.use_gpio_sim("/run/gpio_sim.state");
    ASSERT_NE(zul::gpio_sim::state::create_fresh(sim_path), nullptr);

    ZUL_CTRL_CFG cfg;
    cfg.SN = "IT-SN-0042";
    cfg.state_cfg.bag.bag_fill_unknown = 1;
    ASSERT_EQ(TAV_CFG::write_cfg(env.path(zul::CTRL_CFG_FILE), cfg, true), 0);

    // The console: the controller opens "/dev/ttyS2" under ZUL_ROOT; "/dev/ttyS4" is absent.
    pty = std::make_unique<zul_test::pty_pair>();
    ASSERT_EQ(symlink(pty->slave_path().c_str(), env.path(zul::CONSOLE_TTY_A).c_str()), 0);

    adc = std::make_unique<ZUL_ADC_PARENT>(false);
    ASSERT_EQ(adc->status, 0);
    for (unsigned s = 0; s < MODULE_COMMON::MODULE_SLOT_COUNT; ++s)
      modules.push_back(std::make_unique<module_peer>(static_cast<uint8_t>(s)));
    modules[1]->plug(MODULE_COMMON::H2O, "H2O-IT-1");

    gui_cmd = std::make_unique<TAV_QUEUE>(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1);
    gui_data = std::make_unique<TAV_QUEUE>(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
    to_ctrl = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
    ASSERT_EQ(gui_cmd->status, 0);
    ASSERT_EQ(gui_data->status, 0);
    ASSERT_EQ(to_ctrl->status, 0);
  }

  void TearDown() override {
    if (ctrl_pid > 0) {
      zul_test::signal_child(ctrl_pid, SIGKILL);
      waitpid(ctrl_pid, nullptr, 0);
    }
  }

  // Starts zul_ctrl with its standard output in a file.
  void start_ctrl() {
    out_path = env.path("/run/zul_ctrl.out");
    ASSERT_EQ(spawn_program(ZUL_CTRL_BIN, {}, out_path, &ctrl_pid), 0);
  }
  std::string ctrl_out() { return env.read_file("/run/zul_ctrl.out"); }
  bool ctrl_said(const std::string& text, int timeout_ms = 10000) {
    return zul_test::wait_until([&] { return ctrl_out().find(text) != std::string::npos; }, timeout_ms);
  }

  // Runs zul_ui with arguments; its exit status, its output in *out.
  int zul_ui(const std::vector<std::string>& args, std::string* out = nullptr) {
    pid_t pid = 0;
    if (spawn_program(ZUL_UI_BIN, args, env.path("/run/zul_ui.out"), &pid) != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    if (out != nullptr) *out = env.read_file("/run/zul_ui.out");
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // Reads status records until one satisfies pred (bounded); the newest record in *last.
  template <class P>
  bool wait_record(P pred, UI_DATA* last = nullptr, int timeout_ms = 15000) {
    UI_DATA d;
    bool found = false;
    const bool ok = zul_test::wait_until(
        [&] {
          while (gui_data->read_queue(&d, sizeof d) == 0) {
            ++records;
            if (last != nullptr) *last = d;
            if (pred(d)) found = true;
          }
          return found;
        },
        timeout_ms);
    return ok;
  }

  void notify(int32_t kind, int32_t index) {
    ctrl_msg_t m{kind, index};
    ASSERT_EQ(to_ctrl->write_queue(&m, sizeof m), 0);
  }

  std::unique_ptr<zul_test::pty_pair> pty;
  std::unique_ptr<ZUL_ADC_PARENT> adc;
  std::vector<std::unique_ptr<module_peer>> modules;
  std::unique_ptr<TAV_QUEUE> gui_cmd, gui_data, to_ctrl;
  pid_t ctrl_pid = 0;
  std::string out_path;
  int records = 0;
};

}  // namespace

TEST_F(ZulCtrlRun, StartsHandshakesAndAnswersTheInterface) {
  // A command sent while no controller ran must not fire at the start.
  ASSERT_EQ(zul_ui({"send", "RESET_BAG_FILL"}), 0);
  start_ctrl();
  ASSERT_TRUE(ctrl_said("Discarded 1 UI command")) << ctrl_out();
  EXPECT_NE(ctrl_out().find("Error setting up uart4"), std::string::npos);
  EXPECT_EQ(ctrl_out().find("Error setting up uart2"), std::string::npos);

  // Nothing runs until both services announced themselves.
  notify(CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS);
  notify(CTRL_MSG_ADC, 0);
  ASSERT_TRUE(ctrl_said("Init complete, starting at time: ")) << ctrl_out();

  UI_DATA d;
  ASSERT_TRUE(wait_record([](const UI_DATA& r) { return r.cur_state == IDLE; }, &d));
  EXPECT_EQ(field_text(d.ctrl_sn, sizeof d.ctrl_sn), "IT-SN-0042");
  EXPECT_TRUE(d.bag_fill_unknown);  // the stale reset did not fire
  EXPECT_TRUE(d.modules[1].connected);
  EXPECT_EQ(d.modules[1].type, MODULE_COMMON::H2O);
  EXPECT_EQ(field_text(d.modules[1].sn, sizeof d.modules[1].sn), "H2O-IT-1");

  // The console answers on its own port; an unknown command is said there and on the log.
  ASSERT_TRUE(pty->write("sn?\n"));
  EXPECT_EQ(pty->read_until("\r\n", 5000), "IT-SN-0042\r\n");
  ASSERT_TRUE(pty->write("nope?\n"));
  EXPECT_EQ(pty->read_until("\r\n", 5000), "Error invalid command nope?\r\n");
  EXPECT_TRUE(ctrl_said("Error invalid command nope?")) << ctrl_out();

  // Command 15: the bag is declared empty by hand.
  ASSERT_EQ(zul_ui({"send", "15"}), 0);
  EXPECT_TRUE(wait_record([](const UI_DATA& r) { return !r.bag_fill_unknown && r.bag_fill >= 0.0; }, &d));
  EXPECT_LT(d.bag_fill, 0.001);

  // A sample run that cannot start (no vessel pressure): refused at entry with its code.
  ASSERT_EQ(zul_ui({"send", "RUN_SAMPLES", "mask=2", "h2o_units=2"}), 0);
  EXPECT_TRUE(wait_record(
      [](const UI_DATA& r) { return r.prev_state == RUN_SAMPLES && r.cur_state == IDLE && r.state_err != 0; }, &d,
      20000))
      << describe_ui_data(d);

  // zul_ui watch decodes what the controller publishes.
  std::string watched;
  ASSERT_EQ(zul_ui({"watch", "--count", "1", "--timeout-ms", "5000"}, &watched), 0);
  EXPECT_NE(watched.find("cur_state=0(IDLE)"), std::string::npos) << watched;
  EXPECT_NE(watched.find("ctrl_sn=IT-SN-0042"), std::string::npos) << watched;
  EXPECT_NE(watched.find("slot=1 connected=1 type=H2O sn=H2O-IT-1"), std::string::npos) << watched;

  // SIGUSR2 counts from the ADC service (this process serves its area), not from another process.
  // The controller is this process's child: the forked process checks it is its sibling.
  ASSERT_TRUE(zul_test::is_live_child(ctrl_pid));
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) _exit(zul_test::signal_sibling(ctrl_pid, SIGUSR2) ? 0 : 1);
  ASSERT_EQ(zul_test::wait_child(other), 0);
  EXPECT_TRUE(ctrl_said("Ignored SIGUSR2 from pid " + std::to_string(other))) << ctrl_out();
  EXPECT_EQ(ctrl_out().find("Hard cancel from adc"), std::string::npos);
  ASSERT_TRUE(zul_test::signal_child(ctrl_pid, SIGUSR2));
  EXPECT_TRUE(ctrl_said("Hard cancel from adc")) << ctrl_out();
  EXPECT_GT(records, 0);
}
