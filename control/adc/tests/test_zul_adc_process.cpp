// zul_adc as a process against the simulated converter: start-up, publication,
// the ADC messages, the pressure-limit signal and the configuration fallbacks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "adc_common.h"
#include "ctrl_msg.h"
#include "fake_controller.h"
#include "sim_mcp3424.h"
#include "tav_shm.h"
#include "zul_adc_parent.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;

namespace {

// Runs the service binary as a forked child and checks it from outside, through the shared area,
// the two queues, its log, its configuration file and the error store. A test that needs readings
// starts the simulator and sets inputs first; start_service() then forks the child, takes its
// start-up notice and maps the area. From there the test changes inputs or queues messages and
// polls until the effect shows, because the child runs at its own pace. Tests of a failing start
// call spawn() and wait_exit() instead. TearDown() ends a child that is still running before it
// releases what that child uses.
class ZulAdcProcessTest : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    env.path(zul::ADC_CFG_FILE);
    // Set in the test process so the forked child inherits it across execl.
    setenv("ZUL_ADC_RETRY_MS", "0", 1);
    ctrl = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 0);
    adcq = std::make_unique<TAV_QUEUE>(zul::ADC_QUEUE, 136, 10, 1);
    ASSERT_EQ(ctrl->status, 0);
    ASSERT_EQ(adcq->status, 0);
  }

  void TearDown() override {
    // wait_exit() puts pid back to -1 once the child is reaped, so a number the system may have
    // reused is never killed here.
    if (pid > 0) {
      zul_test::signal_child(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // Stopped only after the child is reaped, so the service does not record errors about a
    // converter that vanished.
    if (sim) sim->stop();
    if (shm) ::munmap(shm, sizeof(ZUL_ADC_SHM));
  }

  void start_sim() {
    sim_adc::options o;
    o.time_scale = 0.05;
    sim = std::make_unique<sim_adc::simulated_mcp3424>(o);
    ASSERT_EQ(sim->start(), 0);
    in = std::make_unique<sim_adc::inputs>();
    ASSERT_EQ(in->status(), 0);
  }

  void spawn() {
    // Built before the fork, so between fork and execl the child allocates nothing and makes only
    // async-signal-safe calls.
    const std::string log = env.path("/zul_adc.log");
    pid = ::fork();
    if (pid == 0) {
      // Standard output and error share this one descriptor's offset, so neither overwrites the
      // other's lines. O_TRUNC keeps an earlier run's text out of the log searches.
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
      }
      ::execl(ZUL_ADC_BIN, "zul_adc", static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
      // the test process, and 127 differs from the -1 the failure tests expect.
      _exit(127);
    }
    ASSERT_GT(pid, 0);
  }

  // The start-up notice {0, 0}, then the area (mapped only now: an area made before the
  // service would be adopted by it).
  void start_service() {
    // A fatal assertion leaves only the function it is in, so the helpers are wrapped like this to
    // stop their caller too.
    ASSERT_NO_FATAL_FAILURE(spawn());
    ASSERT_TRUE(zul_test::wait_until([&] { return ctrl->peek() > 0; }, 10000));
    // Filled with -1 so that a read that stores nothing cannot pass for a notice with index 0.
    ctrl_msg_t m{-1, -1};
    ASSERT_EQ(ctrl->read_queue(&m, sizeof m), 0);
    EXPECT_EQ(m.kind, CTRL_MSG_ADC);
    EXPECT_EQ(m.index, 0);
    void* p = nullptr;
    bool existed = false;
    ASSERT_EQ(init_shm(&p, &existed, sizeof(ZUL_ADC_SHM), zul::ADC_SHM), 0);
    // Had the area not existed, init_shm would have made a fresh one here and the tests would
    // watch memory the service never writes.
    ASSERT_TRUE(existed);
    shm = static_cast<ZUL_ADC_SHM*>(p);
  }

  // Exit status of the service once it ended (bounded), else -1000.
  int wait_exit() {
    int st = 0;
    // The successful poll also reaps the child. On a timeout pid keeps its value, so TearDown()
    // still kills it.
    if (!zul_test::wait_until([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, 20000)) return -1000;
    pid = -1;
    // An exit status carries eight bits: a return of -1 from main arrives as 255, and the int8_t
    // cast turns it back into -1. Death by a signal gives -999, which no cast status can equal.
    return WIFEXITED(st) ? static_cast<int8_t>(WEXITSTATUS(st)) : -999;
  }

  void send(const ZUL_ADC_MSG& m) {
    ZUL_ADC_MSG copy = m;
    ASSERT_EQ(adcq->write_queue(&copy, sizeof copy), 0);
  }

  // Waits until ch has delivered n more conversions (the service read it n more times).
  bool passes(unsigned ch, unsigned n) {
    // The target is relative to the count at the call: with 12 conversions done and n = 3 it waits
    // for 15. The count is taken at the converter, so the last of these readings may not be
    // published yet.
    const uint64_t target = sim->conversions(ch) + n;
    return zul_test::wait_until([&] { return sim->conversions(ch) >= target; }, 10000);
  }

  // The bound is inclusive, and a NaN on either side compares false, so an undefined reading is
  // never near anything.
  bool near(double a, double b, double tol = 1e-3) { return std::fabs(a - b) <= tol; }

  // A reference into the live mapping, read without the channel's lock. Values can change between
  // two reads, which is why the tests poll. It must not be called before start_service() has set
  // shm.
  const ZUL_ADC_CHAN_DATA& chan(unsigned ch) { return shm->chan[ch]; }

  std::unique_ptr<TAV_QUEUE> ctrl, adcq;
  std::unique_ptr<sim_adc::simulated_mcp3424> sim;
  std::unique_ptr<sim_adc::inputs> in;
  ZUL_ADC_SHM* shm = nullptr;
  pid_t pid = -1;
};

TEST_F(ZulAdcProcessTest, StartsAnnouncesOnceAndPublishesLivePressures) {
  ASSERT_NO_FATAL_FAILURE(start_sim());
  ASSERT_TRUE(in->set_volts(0, 1.0));
  ASSERT_TRUE(in->set_psi(1, 50.0));
  ASSERT_TRUE(in->set_volts(2, 0.5));
  ASSERT_TRUE(in->set_psi(3, 1.0));
  ASSERT_NO_FATAL_FAILURE(start_service());
  EXPECT_EQ(shm->initialised, 1);
  EXPECT_EQ(shm->server_pid, pid);
  EXPECT_EQ(shm->cfg.nbits, static_cast<uint32_t>(MCP_RES_18_BIT));  // the built-in configuration
  EXPECT_TRUE(zul_test::wait_until([&] { return sim->resolution() == MCP_RES_18_BIT; }));
  ASSERT_TRUE(zul_test::wait_until([&] {
    return near(chan(0).volts.current, 1.0) && near(chan(1).psi.current, 50.0, 0.01) &&
           near(chan(2).volts.current, 0.5) && near(chan(3).psi.current, 1.0);
  }, 10000));
  // The service's constructor already sets valid to 1, so this shows that no reading cleared the
  // flag, not that one raised it.
  for (unsigned ch = 0; ch < 4; ++ch) EXPECT_EQ(chan(ch).valid, 1) << ch;

  // The pressure follows its input.
  ASSERT_TRUE(in->set_psi(1, 75.0));
  EXPECT_TRUE(zul_test::wait_until([&] { return near(chan(1).psi.current, 75.0, 0.01); }, 10000));
  // The configuration published while starting sent no notice of its own.
  EXPECT_EQ(ctrl->peek(), 0);
  // The test wrote no configuration file; the service creates it when it first publishes the
  // configuration it started with.
  EXPECT_TRUE(std::ifstream(env.path(zul::ADC_CFG_FILE)).good());
}

TEST_F(ZulAdcProcessTest, AppliesEachMessageType) {
  ASSERT_NO_FATAL_FAILURE(start_sim());
  ASSERT_TRUE(in->set_volts(1, 0.5));
  ASSERT_TRUE(in->set_volts(2, 0.25));
  ASSERT_NO_FATAL_FAILURE(start_service());
  // Takes one notice off the queue, so the later check for an empty queue sees only notices nobody
  // expected.
  auto notice = [&] {
    if (!zul_test::wait_until([&] { return ctrl->peek() > 0; }, 10000)) return false;
    ctrl_msg_t m{-1, -1};
    return ctrl->read_queue(&m, sizeof m) == 0 && m.kind == CTRL_MSG_ADC && m.index == 0;
  };

  ZUL_ADC_MSG res;
  res.type = ADC_MSG_UPDATE_RESOLUTION;
  res.resolution = MCP_RES_16_BIT;
  send(res);
  EXPECT_TRUE(notice());
  // Needs no polling: the service copies the configuration into the area before it queues the
  // notice.
  EXPECT_EQ(shm->cfg.nbits, static_cast<uint32_t>(MCP_RES_16_BIT));
  EXPECT_TRUE(zul_test::wait_until([&] { return sim->resolution() == MCP_RES_16_BIT; }));

  ZUL_ADC_MSG cfg;
  cfg.type = ADC_MSG_UPDATE_CFG;
  cfg.channel = 2;
  // Starts from the published settings, so gain and limit are the only changes and the other
  // fields still pass the service's check.
  cfg.cfg = shm->cfg.chan_cfg[2];
  cfg.cfg.adc_gain = MCP_GAIN_X2;
  cfg.cfg.press_limit = 7.5;
  send(cfg);
  EXPECT_TRUE(notice());
  EXPECT_EQ(shm->cfg.chan_cfg[2].adc_gain, static_cast<uint32_t>(MCP_GAIN_X2));
  EXPECT_EQ(shm->cfg.chan_cfg[2].press_limit, 7.5);
  EXPECT_TRUE(zul_test::wait_until([&] { return sim->gain(2) == MCP_GAIN_X2; }));
  // Still the same volts through the new gain: 8000 counts at 16 bit x2.
  EXPECT_TRUE(zul_test::wait_until([&] { return chan(2).counts.current == 8000.0; }, 10000));
  // At gain 1 a 16-bit count is 4.096 / 65536 V = 62.5 uV, so 0.25 V is 4000 counts. At x2 a count
  // is worth 31.25 uV and the same input reads 8000; the volts must not move.
  EXPECT_TRUE(near(chan(2).volts.current, 0.25, 1e-9));
  // The service queues the notice before it writes the file, so notice() alone does not promise
  // the new content. The waits above give it time to finish.
  const auto file = nlohmann::json::parse(env.read_file(zul::ADC_CFG_FILE));
  // The file holds the gain's code, not its factor: x2 is stored as 1.
  EXPECT_EQ(file["chan_cfg"][2]["adc_gain"].get<unsigned>(), 1u);

  ZUL_ADC_MSG count;
  count.type = ADC_MSG_UPDATE_AVG_COUNT;
  count.channel = 1;
  count.avg_count = 7;
  send(count);
  EXPECT_TRUE(zul_test::wait_until([&] { return chan(1).psi.avg_count == 7u; }, 10000));

  ZUL_ADC_MSG band;
  band.type = ADC_MSG_UPDATE_AVG_BAND;
  band.channel = 1;
  band.avg_band = 0.25;
  send(band);
  EXPECT_TRUE(zul_test::wait_until([&] { return chan(1).psi.avg_band == 0.25; }, 10000));
  EXPECT_EQ(ctrl->peek(), 0);  // averaging parameters are not configuration

  // Reset: the counts average of channel 1 (band 1000) creeps after a small step and
  // lands on the new value at once after a reset.
  ASSERT_TRUE(zul_test::wait_until([&] { return chan(1).counts.rolling_average == 8000.0; }, 10000));
  ASSERT_TRUE(passes(1, 2));  // the restart the band message asked for is behind us
  // The step is 100 x 62.5 uV = 6.25 mV, well inside the band of 1000 counts, so the step alone
  // does not restart the average.
  ASSERT_TRUE(in->set_volts(1, 0.5 + 100 * 4.096 / 65536));  // 8000 -> 8100 counts at 16 bit
  ASSERT_TRUE(zul_test::wait_until([&] { return chan(1).counts.current == 8100.0; }, 10000));
  ASSERT_TRUE(passes(1, 1));
  // Shows the average lagging while the current value is already at 8100. Without this, the last
  // check could pass with a reset that did nothing.
  EXPECT_NE(chan(1).counts.rolling_average, 8100.0);
  ZUL_ADC_MSG reset;
  reset.type = ADC_MSG_RESET_CHAN;
  reset.channel = 1;
  send(reset);
  EXPECT_TRUE(zul_test::wait_until([&] { return chan(1).counts.rolling_average == 8100.0; }, 10000));
}

TEST_F(ZulAdcProcessTest, BadMessagesAreRecordedAndDroppedOnePerPass) {
  ASSERT_NO_FATAL_FAILURE(start_sim());
  ASSERT_NO_FATAL_FAILURE(start_service());
  // Drops what start-up recorded, such as the fallback to the built-in configuration, so only the
  // bad messages count below.
  env.take_errors();
  ZUL_ADC_MSG bad_chan;
  bad_chan.type = ADC_MSG_UPDATE_RESOLUTION;
  bad_chan.channel = 4;
  // Differs from the running 18 bit, so applying this message by mistake would show in nbits.
  bad_chan.resolution = MCP_RES_12_BIT;
  ZUL_ADC_MSG bad_type;
  bad_type.type = 5;
  ZUL_ADC_MSG good;
  good.type = ADC_MSG_UPDATE_AVG_COUNT;
  good.channel = 3;
  good.avg_count = 4;
  send(bad_chan);
  send(bad_type);
  send(good);
  // Messages are taken in order, so once the last one shows its effect both bad ones have been
  // handled.
  ASSERT_TRUE(zul_test::wait_until([&] { return chan(3).psi.avg_count == 4u; }, 10000));
  EXPECT_EQ(shm->cfg.nbits, static_cast<uint32_t>(MCP_RES_18_BIT));
  const auto errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_adc", 54, 1));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_adc", 79, 18));
  EXPECT_EQ(ctrl->peek(), 0);
}

TEST_F(ZulAdcProcessTest, SignalsTheControllerWhileTheBagIsAtItsLimit) {
  adc_test::fake_controller controller;
  ASSERT_NO_FATAL_FAILURE(start_sim());
  ASSERT_TRUE(in->set_psi(3, 1.0));  // the built-in bag limit is 1.8 psi
  ASSERT_NO_FATAL_FAILURE(start_service());
  // The test fills in the field an attaching client would set itself, which makes the fake
  // controller the one to signal.
  shm->client_pid = controller.pid();
  ASSERT_TRUE(zul_test::wait_until([&] { return near(chan(3).psi.current, 1.0); }, 10000));
  // Three more readings below the limit give a wrong signal the chance to be sent before the count
  // is checked.
  ASSERT_TRUE(passes(3, 3));
  EXPECT_EQ(controller.signals_since_last(), 0);

  // Exactly the limit, not above it: reaching 1.8 psi must already signal.
  ASSERT_TRUE(in->set_psi(3, 1.8));
  EXPECT_TRUE(zul_test::wait_until([&] { return controller.signals_since_last() > 0; }, 10000));
  ASSERT_TRUE(in->set_psi(3, 2.5));
  ASSERT_TRUE(zul_test::wait_until([&] { return near(chan(3).psi.current, 2.5); }, 10000));
  EXPECT_TRUE(zul_test::wait_until([&] { return controller.signals_since_last() > 0; }, 10000));

  ASSERT_TRUE(in->set_psi(3, 1.0));
  ASSERT_TRUE(zul_test::wait_until([&] { return near(chan(3).psi.current, 1.0); }, 10000));
  // Called for its side effect of restarting the count.
  controller.signals_since_last();  // what was sent before the drop
  ASSERT_TRUE(passes(3, 3));
  EXPECT_EQ(controller.signals_since_last(), 0);
}

TEST_F(ZulAdcProcessTest, SignalsToTheServiceDoNotStopIt) {
  ASSERT_NO_FATAL_FAILURE(start_sim());
  ASSERT_NO_FATAL_FAILURE(start_service());
  // The default action of both signals ends a process, so surviving them shows the service's own
  // handlers are in place.
  ASSERT_TRUE(zul_test::signal_child(pid, SIGUSR1));
  ASSERT_TRUE(zul_test::signal_child(pid, SIGUSR2));
  EXPECT_TRUE(zul_test::wait_until(
      [&] { return env.read_file("/zul_adc.log").find("RECVD SIGUSR2\r\n") != std::string::npos; }, 10000));
  // New conversions show that the loop still works, not merely that the process exists.
  ASSERT_TRUE(passes(0, 2));
  int st = 0;
  EXPECT_EQ(::waitpid(pid, &st, WNOHANG), 0);  // still running
}

TEST_F(ZulAdcProcessTest, AGarbageChannelIsMarkedInvalid) {
  ASSERT_NO_FATAL_FAILURE(start_sim());
  ASSERT_TRUE(in->set_volts(2, 1.0));
  ASSERT_NO_FATAL_FAILURE(start_service());
  env.take_errors();
  // A valid reading comes first, so the later 0 is a change caused by the fault.
  ASSERT_TRUE(zul_test::wait_until([&] { return chan(2).valid == 1 && near(chan(2).volts.current, 1.0); }, 10000));
  ASSERT_TRUE(in->set_raw_fault(2, sim_adc::RAW_GARBAGE));
  EXPECT_TRUE(zul_test::wait_until([&] { return chan(2).valid == 0; }, 10000));
  // The fault stays on for three more readings, so a record made on every pass would show up in
  // the count below.
  ASSERT_TRUE(passes(2, 3));
  const auto errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 246, ERR_BAD_READING));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_adc", 142, ERR_BAD_READING));
  // Recorded when the fault appeared, not on every pass.
  int records = 0;
  for (const auto& e : errs) records += std::string(e.source) == "zul_adc" && e.line == 142;
  EXPECT_EQ(records, 1);
  ASSERT_TRUE(in->set_raw_fault(2, sim_adc::RAW_OK));
  EXPECT_TRUE(zul_test::wait_until([&] { return chan(2).valid == 1; }, 10000));
}

TEST_F(ZulAdcProcessTest, WithoutTheConverterTheServiceEndsBeforeAnnouncing) {
  ASSERT_NO_FATAL_FAILURE(spawn());  // no simulated converter: no attribute folder
  // start() fails without the converter and main returns -1.
  EXPECT_EQ(wait_exit(), -1);
  EXPECT_EQ(ctrl->peek(), 0);
  const auto errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_adc", 121, ERR_STREAM));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 398, ERR_STREAM));
}

// An ADC area made in advance and open to every user is refused: the service stops with a
// failure status instead of publishing nowhere.
TEST_F(ZulAdcProcessTest, AnAreaOpenToOthersStopsTheService) {
  // The simulator runs here so that the area is the only thing wrong.
  ASSERT_NO_FATAL_FAILURE(start_sim());
  const std::string name = zul::ipc_name(zul::ADC_SHM);
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // shm_open's mode is cut by the umask (022 would turn 0666 into 0644); fchmod sets the open mode
  // exactly.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  // The size is the one the service asks for, so only the mode can be the ground for refusal.
  ASSERT_EQ(ftruncate(fd, ZUL_ADC_PARENT::SHM_SIZE), 0);
  close(fd);
  ASSERT_NO_FATAL_FAILURE(spawn());
  EXPECT_EQ(wait_exit(), -1);
  EXPECT_EQ(ctrl->peek(), 0);  // nothing announced
  const std::string log = env.read_file("/zul_adc.log");
  EXPECT_NE(log.find("mode 0666: refused"), std::string::npos) << log;
}

// Which configuration the service starts with.
struct cfg_case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  const char* primary;   // "/data/cfg/adc_cfg.json", nullptr: absent
  const char* fallback;  // "/data/cfg/adc_default_cfg.json", nullptr: absent
  // The resolution code expected in use, from 0 up to 3 for 18 bit.
  uint32_t nbits;
};

class ZulAdcCfgTest : public ZulAdcProcessTest, public ::testing::WithParamInterface<cfg_case> {};

TEST_P(ZulAdcCfgTest, StartsWithTheFirstReadableConfiguration) {
  const cfg_case& c = GetParam();
  // The files must be in place before the service starts, because it reads them while it is being
  // constructed.
  if (c.primary) env.write_file(zul::ADC_CFG_FILE, c.primary);
  if (c.fallback) env.write_file(zul::ADC_DEFAULT_CFG_FILE, c.fallback);
  ASSERT_NO_FATAL_FAILURE(start_sim());
  ASSERT_NO_FATAL_FAILURE(start_service());
  EXPECT_EQ(shm->cfg.nbits, c.nbits);
  EXPECT_TRUE(zul_test::wait_until([&] { return sim->resolution() == c.nbits; }));
  if (!c.primary && !c.fallback) {
    EXPECT_EQ(shm->cfg.chan_cfg[3].press_limit, 1.8);
  }
  // The service's file now holds what it publishes.
  const auto file = nlohmann::json::parse(env.read_file(zul::ADC_CFG_FILE));
  // Holds for a refused file too: UnreadableOwnFile begins as broken text and ends as a valid file
  // with nbits 1, since the service moves the bad one aside and writes its own.
  EXPECT_EQ(file["nbits"].get<uint32_t>(), c.nbits);
}

// Within a case the two files carry different nbits, so the result tells which source won.
// ThreeChannels has its own 2 refused for the missing channel and takes the fallback's 0. BadGain
// loses the whole file over one channel's gain and, with no fallback, ends at the built-in 3.
INSTANTIATE_TEST_SUITE_P(
    Sources, ZulAdcCfgTest,
    ::testing::Values(
        cfg_case{"OwnFile", R"({"nbits": 2, "chan_cfg": [{}, {}, {}, {}]})", R"({"nbits": 1, "chan_cfg": [{}, {}, {}, {}]})", 2},
        cfg_case{"UnreadableOwnFile", "{ not json", R"({"nbits": 1, "chan_cfg": [{}, {}, {}, {}]})", 1},
        cfg_case{"ThreeChannels", R"({"nbits": 2, "chan_cfg": [{}, {}, {}]})", R"({"nbits": 0, "chan_cfg": [{}, {}, {}, {}]})", 0},
        cfg_case{"BadResolution", R"({"nbits": 9, "chan_cfg": [{}, {}, {}, {}]})", R"({"nbits": 1, "chan_cfg": [{}, {}, {}, {}]})", 1},
        cfg_case{"BadGain", R"({"nbits": 2, "chan_cfg": [{}, {"adc_gain": 4}, {}, {}]})", nullptr, 3},
        cfg_case{"Neither", nullptr, nullptr, 3}),
    [](const ::testing::TestParamInfo<cfg_case>& info) { return std::string(info.param.name); });

}  // namespace
