// The console over its real ports: two pseudo-terminals behind the configured console
// names, the controller's own service slice reading them, transcripts of exact bytes.
// Silence is shown by a sentinel "VERSION?" whose answer must come next.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../../states/tests/state_test_rig.h"
#include "../../tests/pty_pair.h"
#include "commands.h"
#include "ctrl_main.h"
#include "ctrl_msg.h"

namespace {

class ConsoleTranscript : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    const std::string sim_path = env.use_gpio_sim("/run/gpio_sim.state");
    sim = zul::gpio_sim::state::create_fresh(sim_path);
    ASSERT_NE(sim, nullptr);
    adc_server = std::make_unique<ZUL_ADC_PARENT>(false);
    ASSERT_EQ(adc_server->status, 0);
    for (unsigned s = 0; s < ZUL_MODULE_SLOTS; ++s)
      servers.push_back(std::make_unique<rig::fake_module>(static_cast<uint8_t>(s)));
    to_ctrl = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
    // Both console names lead to pseudo-terminals.
    for (int i = 0; i < 2; ++i) {
      const std::string link = env.path(i == 0 ? zul::CONSOLE_TTY_A : zul::CONSOLE_TTY_B);
      ASSERT_EQ(::symlink(pty[i].slave_path().c_str(), link.c_str()), 0);
    }
    set_command_runner(nullptr);
    m.initGPIO();
    testing::internal::CaptureStdout();
    m.setupComms();
    ASSERT_EQ(m.open_ctrl_queue(), ERR_NONE);
    m.sleep_ms = [](unsigned) {};
    ctrl_msg_t adc_up{CTRL_MSG_ADC, 0}, mods_up{CTRL_MSG_MODULES, CTRL_MSG_ALL_SLOTS};
    ASSERT_EQ(to_ctrl->write_queue(&adc_up, sizeof adc_up), 0);
    ASSERT_EQ(to_ctrl->write_queue(&mods_up, sizeof mods_up), 0);
    m.wait_for_subsystems();
    m.setupStates();
    out += testing::internal::GetCapturedStdout();
    ASSERT_NE(m.ports[0], nullptr);
    ASSERT_NE(m.ports[1], nullptr);
    env.take_errors();
  }
  void TearDown() override {
    set_command_runner(nullptr);
    for (auto*& p : module_list) {
      delete p;
      p = nullptr;
    }
    // The controller keeps its queues for the life of the process; a test ends earlier.
    delete m.ctrl_queue;
    delete m.adc_queue;
    delete m.modules_queue;
  }

  // Sends the lines on port i and lets the controller serve that port for one slice.
  void serve(int i, const std::string& lines) {
    ASSERT_TRUE(pty[i].write(lines));
    testing::internal::CaptureStdout();
    m.handleComms(m.ports[i].get());
    out += testing::internal::GetCapturedStdout();
  }
  // Sends one line and the sentinel; answers every byte that came before the sentinel's answer.
  std::string say(int i, const std::string& line) {
    serve(i, line + "\nVERSION?\n");
    if (testing::Test::HasFatalFailure()) return "";
    std::string got = pty[i].read_until("1.0\r\n");
    const std::string sentinel = "1.0\r\n";
    if (got.size() < sentinel.size() || got.compare(got.size() - sentinel.size(), sentinel.size(), sentinel) != 0) {
      ADD_FAILURE() << "no sentinel after " << line << ", got: " << got;
      return got;
    }
    return got.substr(0, got.size() - sentinel.size());
  }

  zul_test::pty_pair pty[2];
  std::unique_ptr<zul::gpio_sim::state> sim;
  std::unique_ptr<ZUL_ADC_PARENT> adc_server;
  std::vector<std::unique_ptr<rig::fake_module>> servers;
  std::unique_ptr<TAV_QUEUE> to_ctrl;
  ZUL_CTRL_MAIN m;
  std::string out;  // the controller's standard output
};

}  // namespace

TEST_F(ConsoleTranscript, SessionOfExactBytes) {
  // '<' lines are the exact answer ("" for silence); each step is closed by the sentinel.
  struct step {
    const char* send;
    const char* expect;
  } steps[] = {
      {"st.tcs=1a", "1\r\n"},
      // The status record takes one error at each slice's start (for the display), so a
      // record is read back within the slice that made it.
      {"ST.TCS=abc\nERR?", "#:1 command_parser:line=77 count=1 info=0\r\n"},
      {"ERR?", ""},
      {"ST", "Error invalid command ST\r\n"},
      {"  VERSION=2 \r", "Error invalid command VERSION=***\r\n"},  // blanks and CR trimmed
      {"ST.RESET_DEF=TROMBLE", ""},
      {"LINUX_TERM=wrong", "\r\n\r\n"},
      {"TEST_ERR=5", ""},
      {"TEST_ERR=6\nERR.COUNT?\nERR?", "1\r\n#:6 commands:line=2335 count=1 info=0\r\n"},
      {"CANCEL?", ""},
      {"GPIO.BAG_SOL=1", "1\r\n"},
      {"GPIO.BAG_SOL?", "1\r\n"},
      {"CLOSEALLSOL?", ""},
      {"GPIO.BAG_SOL?", "0\r\n"},
      {"ST.H2O.TMINST=120000", "120000\r\n"},
      {"ST.H2O.TMINST?", "120000\r\n"},
      {"ADC.CHAN2.RESOLUTION?", "3\r\n"},
  };
  for (const step& s : steps) EXPECT_EQ(say(0, s.send), s.expect) << s.send;
  // The mistyped argument never reached the log.
  EXPECT_NE(out.find("Error invalid command VERSION=***\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("VERSION=2"), std::string::npos);
  EXPECT_EQ(out.find("TROMBLE"), std::string::npos);
  // The saved file holds what the console set.
  std::ifstream in(env.path(zul::CTRL_CFG_FILE));
  std::stringstream ss;
  ss << in.rdbuf();
  const nlohmann::json saved = nlohmann::json::parse(ss.str(), nullptr, false);
  EXPECT_EQ(saved["SYS"]["state_cfg"]["sol_close_time_ms"], 1u);
  EXPECT_EQ(saved["SYS"]["state_cfg"]["module_cfg"][MODULE_COMMON::H2O]["minst_ms"], 120000u);
}

TEST_F(ConsoleTranscript, LongLinesRunTheirFirst127Characters) {
  const std::string text(200, 'x');
  EXPECT_EQ(say(0, "ID=" + text), text.substr(0, 124) + "\r\n");
}

TEST_F(ConsoleTranscript, EachPortAnswersOnlyItsOwnLines) {
  ASSERT_TRUE(pty[1].write("SN?\n"));
  ASSERT_NO_FATAL_FAILURE(serve(0, "ID?\n"));
  const std::string a = pty[0].read_until("\r\n");
  EXPECT_EQ(a, ZUL_CTRL::getInstance()->cfg.ID + "\r\n");
  EXPECT_EQ(pty[1].drain(), "");  // port B's line waits for its own slice
  testing::internal::CaptureStdout();
  m.handleComms(m.ports[1].get());
  out += testing::internal::GetCapturedStdout();
  EXPECT_EQ(pty[1].read_until("\r\n"), ZUL_CTRL::getInstance()->cfg.SN + "\r\n");
  EXPECT_EQ(pty[0].drain(), "");
  EXPECT_EQ(say(1, "VERSION=1"), "Error invalid command VERSION=***\r\n");
  EXPECT_EQ(pty[0].drain(), "");
}

TEST_F(ConsoleTranscript, LinuxTermSuccessLeavesThePortClosed) {
  std::vector<std::string> argv;
  set_command_runner([&](const std::vector<std::string>& a) {
    argv.insert(argv.end(), a.begin(), a.end());
    return 0;
  });
  ASSERT_NO_FATAL_FAILURE(serve(1, "LINUX_TERM=TROMBEL\nVERSION?\n"));
  EXPECT_EQ(argv, (std::vector<std::string>{env.path("/bin/systemctl"), "start", "serial-getty@ttyS4"}));
  EXPECT_FALSE(m.ports[1]->isOpen());
  EXPECT_EQ(pty[1].read(1, 100), "");  // nothing more is answered there
  EXPECT_EQ(say(0, "SN?"), ZUL_CTRL::getInstance()->cfg.SN + "\r\n");  // the other port goes on
}

TEST_F(ConsoleTranscript, LinuxTermFailureReopensAndSaysSo) {
  set_command_runner([](const std::vector<std::string>&) { return 3; });
  EXPECT_EQ(say(0, "LINUX_TERM=TROMBEL"), "Console swap failed\r\n\r\n");
  EXPECT_TRUE(m.ports[0]->isOpen());
}
