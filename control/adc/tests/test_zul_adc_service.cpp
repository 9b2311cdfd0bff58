// The service loop in this process: pacing, one message per pass, bad messages,
// and failures recorded on change. Plain attribute files; time is a fake clock
// that the loop's sleeps advance.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ctrl_msg.h"
#include "zul_adc_service.h"
#include "zul_clock.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;

namespace {

// Drives the service object inside the test process, calling pass() or handle_adc_cfg_change() by
// hand, so a test decides when each step happens. Plain files stand in for the converter's
// attributes, and deleting one makes that access fail. The injected sleep notes each request and
// moves the fake clock instead of waiting, which lets pacing be checked exactly. Messages go in
// through the real queue; results are read from the service's own state, the area, the controller
// queue and the error store.
const std::string IIO = zul::MCP3424_DIR;

class ZulAdcServiceTest : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    for (unsigned ch = 0; ch < 4; ++ch) {
      // Each channel gets the same raw count, 20000. The scale files may be empty but must exist,
      // since a gain change fails without them.
      env.write_file(IIO + "/in_voltage" + std::to_string(ch) + "_raw", "20000\n");
      env.write_file(IIO + "/in_voltage" + std::to_string(ch) + "_scale", "");
    }
    env.write_file(IIO + "/in_voltage_sampling_frequency", "");
    env.path(zul::ADC_CFG_FILE);
    ctrl = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 0);
    adcq = std::make_unique<TAV_QUEUE>(zul::ADC_QUEUE, 136, 10, 1);
    zul_adc_options o;
    // Without the clock moving, the loop would measure no time spent sleeping. The division keeps
    // whole milliseconds: 250000 us advances it by 250.
    o.sleep_us = [this](uint32_t us) {
      sleeps.push_back(us);
      clock.advance_ms(us / 1000);
    };
    // The driver's own waits vanish and are not noted, so sleeps holds only what the loop asked
    // for.
    o.adc_hooks.sleep_ms = [](uint32_t) {};
    svc = std::make_unique<ZUL_ADC_SERVICE>(o);
    ASSERT_EQ(svc->start(), 0);
    ctrl_msg_t m{-1, -1};
    // Taken off here so that an empty queue later means no further notice was sent.
    ASSERT_EQ(ctrl->read_queue(&m, sizeof m), 0);  // the start-up notice
    EXPECT_EQ(m.kind, CTRL_MSG_ADC);
    EXPECT_EQ(ctrl->peek(), 0);
  }

  void send(ZUL_ADC_MSG m) { ASSERT_EQ(adcq->write_queue(&m, sizeof m), 0); }

  ZUL_ADC_MSG count_msg(uint8_t ch, uint32_t count) {
    ZUL_ADC_MSG m;
    m.type = ADC_MSG_UPDATE_AVG_COUNT;
    m.channel = ch;
    m.avg_count = count;
    return m;
  }

  // Members are destroyed in reverse order, so svc goes before the clock and the list its sleep
  // hook refers to.
  zul::scoped_fake_clock clock;
  std::vector<uint32_t> sleeps;
  std::unique_ptr<TAV_QUEUE> ctrl, adcq;
  std::unique_ptr<ZUL_ADC_SERVICE> svc;
};

TEST_F(ZulAdcServiceTest, APassSleepsByResolutionAndNeverLessThanTheMinimum) {
  const struct {
    MCP_RESOLUTION res;
    bool reads_fail;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {MCP_RES_12_BIT, false, {250000}},
      {MCP_RES_16_BIT, false, {100000}},
      {MCP_RES_18_BIT, false, {100000}},  // no sleep of its own: the minimum pass fills in
      {MCP_RES_18_BIT, true, {100000}},   // readings that fail at once do not make it spin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.res);
    ASSERT_EQ(svc->adc()->update_adc_resolution(c.res), 0);
    // The file stays deleted from here on, so the failing case has to be the last one.
    if (c.reads_fail) ::unlink(env.path(IIO + "/in_voltage0_raw").c_str());
    // Forgets sleeps from start-up and earlier cases; the whole list is compared, so one extra
    // sleep fails the case.
    sleeps.clear();
    svc->pass();
    EXPECT_EQ(sleeps, c.sleeps);
  }
}

TEST_F(ZulAdcServiceTest, QueuedMessagesAreAppliedOnePerPass) {
  send(count_msg(1, 5));
  send(count_msg(3, 6));
  svc->pass();
  EXPECT_EQ(svc->adc()->area()->chan[1].psi.avg_count, 5u);
  // Still the starting value of 10: the first pass took only the message for channel 1.
  EXPECT_EQ(svc->adc()->area()->chan[3].psi.avg_count, 10u);
  svc->pass();
  EXPECT_EQ(svc->adc()->area()->chan[3].psi.avg_count, 6u);
  EXPECT_EQ(svc->adc()->area()->chan[3].counts.current, 20000.0);  // each pass also read the channels
}

TEST_F(ZulAdcServiceTest, BadMessagesAreRefusedBeforeAnythingIsApplied) {
  env.take_errors();
  ZUL_ADC_MSG cfg;
  cfg.type = ADC_MSG_UPDATE_CFG;
  cfg.channel = 4;
  cfg.cfg.press_limit = 9.0;
  ZUL_ADC_MSG res;
  res.type = ADC_MSG_UPDATE_RESOLUTION;
  res.channel = 4;
  res.resolution = MCP_RES_12_BIT;
  ZUL_ADC_MSG unknown;
  unknown.type = 5;
  // Values no sender should send, refused here whatever the sender checked.
  ZUL_ADC_MSG sound_cfg;
  sound_cfg.type = ADC_MSG_UPDATE_CFG;
  sound_cfg.channel = 1;
  sound_cfg.cfg = svc->adc()->adc_cfg.chan_cfg[1];
  sound_cfg.cfg.press_limit = 9.0;  // a sound change beside each bad one
  ZUL_ADC_MSG gain4 = sound_cfg, gauge2 = sound_cfg, nan_res = sound_cfg, inf_poly = sound_cfg;
  // One above the highest gain code, 3 for x8.
  gain4.cfg.adc_gain = 4;
  const uint8_t two = 2;
  // Assigning 2 to a bool would store 1, so the byte is written directly. The service's check
  // reads it back the same way and accepts only 0 or 1.
  std::memcpy(&gauge2.cfg.is_guage, &two, 1);
  nan_res.cfg.res_val = NAN;
  inf_poly.cfg.coefs.a1 = INFINITY;
  ZUL_ADC_MSG res7;
  res7.type = ADC_MSG_UPDATE_RESOLUTION;
  res7.channel = 0;
  res7.resolution = 7;
  ZUL_ADC_MSG band;
  band.type = ADC_MSG_UPDATE_AVG_BAND;
  band.channel = 1;
  band.avg_band = NAN;
  const struct {
    ZUL_ADC_MSG msg;
    int rc, line, code;
  } cases[] = {{cfg, 1, 54, 1},   {res, 1, 54, 1},      {unknown, 18, 79, 18}, {gain4, 1, 58, 1},
               {gauge2, 1, 58, 1}, {nan_res, 1, 58, 1}, {inf_poly, 1, 58, 1},  {res7, 1, 58, 1},
               {band, 1, 58, 1}};
  const double band_before = svc->adc()->chan_stats[1][MCP3424::STAT_PSI].avg_band;
  // Taken before the first case and compared after the last, so a press_limit of 9.0 let through
  // by any of them would show.
  const ZUL_ADC_CFG before = svc->adc()->adc_cfg;
  for (const auto& c : cases) {
    send(c.msg);
    EXPECT_EQ(svc->handle_adc_cfg_change(), c.rc);
    // take_errors() empties the store, so each case must produce its own record.
    EXPECT_TRUE(zul_test::test_env::has_error(env.take_errors(), "zul_adc", c.line, c.code));
  }
  EXPECT_EQ(std::memcmp(&before, &svc->adc()->adc_cfg, sizeof before), 0);
  EXPECT_EQ(svc->adc()->chan_stats[1][MCP3424::STAT_PSI].avg_band, band_before);
  EXPECT_EQ(ctrl->peek(), 0);
  // Nothing waiting: the read fails and is recorded.
  EXPECT_EQ(svc->handle_adc_cfg_change(), ERR_NOTHING_WAITING);
  EXPECT_TRUE(zul_test::test_env::has_error(env.take_errors(), "zul_adc", 48, ERR_NOTHING_WAITING));
}

TEST_F(ZulAdcServiceTest, KnownMessagesAnswerZeroWhateverTheActionReturned) {
  // A sound gain change that the driver refuses: the action fails, the message answers 0.
  ::unlink(env.path(IIO + "/in_voltage1_scale").c_str());
  ZUL_ADC_MSG gain;
  gain.type = ADC_MSG_UPDATE_CFG;
  gain.channel = 1;
  gain.cfg = svc->adc()->adc_cfg.chan_cfg[1];
  gain.cfg.adc_gain = MCP_GAIN_X4;
  send(gain);
  EXPECT_EQ(svc->handle_adc_cfg_change(), 0);
  // The gain passed the value check, but its scale file is gone. The stored configuration must
  // keep x1, or it would claim a gain the converter does not have.
  EXPECT_EQ(svc->adc()->adc_cfg.chan_cfg[1].adc_gain, static_cast<uint32_t>(MCP_GAIN_X1));
  ZUL_ADC_MSG reset;
  reset.type = ADC_MSG_RESET_CHAN;
  reset.channel = 2;
  send(reset);
  EXPECT_EQ(svc->handle_adc_cfg_change(), 0);
  // No pass has run since the message, so the flags are still waiting to be acted on.
  for (const auto& s : svc->adc()->chan_stats[2]) EXPECT_TRUE(s.reset);
}

TEST_F(ZulAdcServiceTest, AChannelFailingEveryPassIsRecordedOnce) {
  ::unlink(env.path(IIO + "/in_voltage2_raw").c_str());
  env.take_errors();
  for (int i = 0; i < 4; ++i) svc->pass();
  int records = 0;
  for (const auto& e : env.take_errors())
    if (std::string(e.source) == "zul_adc" && e.line == 142) {
      ++records;
      EXPECT_EQ(e.code, ERR_FILE);
      EXPECT_EQ(e.value, 2);
      // Needed beside the number of records: four repeats in a row could be folded into one record
      // with a count of 4, which would still give records == 1.
      EXPECT_EQ(e.count, 1u);  // the store folds a repeat of its newest record into its count
    }
  EXPECT_EQ(records, 1);
}

}  // namespace
