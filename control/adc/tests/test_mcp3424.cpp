// MCP3424 against a tree of plain attribute files under a private ZUL_ROOT.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctrl_msg.h"
#include "fake_controller.h"
#include "mcp3424.h"
#include "zul_clock.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;

namespace {

// Tests name attributes by their absolute device path, and env maps these into the private root.
// Code that opens a file itself must go through env.path first, or it would touch the real system.
const std::string IIO = zul::MCP3424_DIR;

std::string raw_attr(unsigned ch) { return IIO + "/in_voltage" + std::to_string(ch) + "_raw"; }
std::string scale_attr(unsigned ch) { return IIO + "/in_voltage" + std::to_string(ch) + "_scale"; }
const std::string RATE_ATTR = IIO + "/in_voltage_sampling_frequency";

// Channel 0 of the fixture: a 4-20 mA loop over 100 ohms, 0 to 100 units, corrected by 1 + 2p.
ZUL_ADC_CHAN_CFG loop_channel() {
  ZUL_ADC_CHAN_CFG c;
  c.res_val = 100.0;
  // The current maps to p = -25 + 6250 * amps, so 4 mA gives 0 and 20 mA gives 100. The coefs then
  // turn p into 1 + 2p: 12 mA gives p = 50 and a published 101.
  c.adc_to_pres = {-25.0, 6250.0, 0, 0};
  c.coefs = {1.0, 2.0, 0, 0};
  c.press_limit = 0.0;
  return c;
}

class Mcp3424Test : public zul_test::env_fixture {
 protected:
  // The attributes must exist before make() runs, because MCP3424 never creates one. Scales and
  // rate start empty, so whatever a test later reads from them was written by the code under test.
  void SetUp() override {
    for (unsigned ch = 0; ch < 4; ++ch) {
      env.write_file(raw_attr(ch), "0\n");
      env.write_file(scale_attr(ch), "");
    }
    env.write_file(RATE_ATTR, "");
    env.path(zul::ADC_CFG_FILE);  // the configuration folder
  }

  // Takes effect only when called before make(), since the configuration is loaded during
  // construction.
  void write_cfg(const ZUL_ADC_CFG& cfg) { env.write_file(zul::ADC_CFG_FILE, nlohmann::json(cfg).dump(4)); }

  // The sleep hook records the requested wait instead of waiting, so retry tests run at once and
  // can count the waits. It captures this, so the MCP3424 must not outlive the fixture.
  std::unique_ptr<MCP3424> make() {
    mcp3424_hooks hooks;
    hooks.sleep_ms = [this](uint32_t ms) { sleeps.push_back(ms); };
    return std::make_unique<MCP3424>(false, hooks);
  }

  std::string attr(const std::string& abs) { return env.read_file(abs); }

  // The attribute now refuses every write, as the driver refuses a value.
  void refuse_writes(const std::string& abs) {
    // The path is unlinked first because symlink fails on an existing name. /dev/full can be
    // opened, but a write to it fails with no space left, so it is the write that is refused and
    // not the open.
    const std::string p = env.path(abs);
    ::unlink(p.c_str());
    ASSERT_EQ(::symlink("/dev/full", p.c_str()), 0);
  }
  void accept_writes(const std::string& abs) {
    ::unlink(env.path(abs).c_str());
    // The link has to be gone by now, or this write would follow it to /dev/full. The fresh file
    // is empty, so a later check can tell whether anything was written.
    env.write_file(abs, "");
  }

  // MCP3424 exposes the shared area as const. The tests cast that away to play the controller,
  // which announces itself by storing its pid in client_pid.
  static ZUL_ADC_SHM* area(MCP3424& m) { return const_cast<ZUL_ADC_SHM*>(m.area()); }

  // A published double of channel ch at byte offset off of its record.
  static double published(MCP3424& m, unsigned ch, size_t off) {
    // Reads by raw offset, not through the struct, to pin the byte layout other processes rely on:
    // channel records start at byte 432 and are 360 bytes apart. Channel 2 therefore starts at 432
    // + 720 = 1152. The memcpy avoids aliasing and alignment trouble.
    double v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(m.area()) + 432 + ch * 360 + off, sizeof v);
    return v;
  }

  // Milliseconds passed to the sleep hook, in call order.
  std::vector<uint32_t> sleeps;
};

TEST_F(Mcp3424Test, ConstructionAppliesTheLoadedResolutionAndGains) {
  ZUL_ADC_CFG cfg;
  cfg.nbits = MCP_RES_16_BIT;
  // Each channel gets a different gain, so a scale written to the wrong channel would show.
  for (unsigned ch = 0; ch < 4; ++ch) cfg.chan_cfg[ch].adc_gain = ch;
  write_cfg(cfg);
  auto m = make();
  EXPECT_EQ(m->status, 0);
  EXPECT_EQ(attr(RATE_ATTR), "15");
  // At 16 bit x1 a count is 62.5 uV, and each gain step halves it. The last one is 7812.5 nV, cut
  // to 7812 because the text has nine decimals.
  const char* scales[] = {"0.000062500", "0.000031250", "0.000015625", "0.000007812"};
  for (unsigned ch = 0; ch < 4; ++ch) EXPECT_EQ(attr(scale_attr(ch)), scales[ch]) << ch;
  EXPECT_EQ(m->sample_period_us, 100000u);
  EXPECT_EQ(m->area()->cfg.nbits, static_cast<uint32_t>(MCP_RES_16_BIT));
  // Channels 1 and 3 average; their parameters are published from the start.
  EXPECT_EQ(m->area()->chan[1].psi.avg_band, 1.0);
  EXPECT_EQ(m->area()->chan[3].psi.avg_band, 0.01);
  EXPECT_EQ(m->area()->chan[3].counts.avg_count, 10u);
  EXPECT_EQ(m->area()->chan[0].psi.avg_count, 0u);
  // The rate was accepted at the first try, so no retry wait was asked for.
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(Mcp3424Test, WithoutTheDeviceConstructionFailsAfterFiveRateTries) {
  // Removes the whole device tree from the private root before construction, so both the rate and
  // the scale attributes are missing.
  ASSERT_EQ(::system(("rm -rf '" + env.root() + "/sys'").c_str()), 0);
  auto m = make();
  EXPECT_NE(m->status, 0);
  // The round brackets matter: this is five waits of 1000 ms, while braces would make a list of
  // the two values 5 and 1000.
  EXPECT_EQ(sleeps, std::vector<uint32_t>(5, 1000));
  EXPECT_EQ(m->sample_period_us, 1000u);  // no resolution was applied
  const auto errs = env.take_errors();
  // The number after the module name is the line value recorded with the error, so these checks
  // also fail when the reported value moves while the error code stays the same.
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 398, ERR_STREAM));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 76, ERR_STREAM));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 83, ERR_ADC_GAIN));
}

TEST_F(Mcp3424Test, ConversionChainAtEachResolutionAndGain) {
  ZUL_ADC_CFG cfg = fallback_adc_cfg();
  cfg.chan_cfg[0] = loop_channel();
  write_cfg(cfg);
  auto m = make();
  ASSERT_EQ(m->status, 0);
  // Row three traced: 25600 counts * 15.625 uV = 0.4 V, over 100 ohms = 4 mA, p = -25 + 6250 *
  // 0.004 = 0, and 1 + 2 * 0 = 1. The last row checks that the sign survives the whole chain.
  const struct {
    MCP_RESOLUTION res;
    uint32_t gain;
    int counts;
    double volts, amps, psi;
  } cases[] = {
      {MCP_RES_12_BIT, MCP_GAIN_X1, 1200, 1.2, 0.012, 101.0},   // 1 mV/count; p = 50
      {MCP_RES_14_BIT, MCP_GAIN_X2, 6400, 0.8, 0.008, 51.0},    // 125 uV/count; p = 25
      {MCP_RES_16_BIT, MCP_GAIN_X4, 25600, 0.4, 0.004, 1.0},    // 15.625 uV/count; p = 0
      {MCP_RES_18_BIT, MCP_GAIN_X8, 102400, 0.2, 0.002, -24.0}, // 1.953125 uV/count; p = -12.5
      {MCP_RES_18_BIT, MCP_GAIN_X1, -12800, -0.2, -0.002, -74.0},    // p = -37.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    // Volts per count depend on both resolution and gain, so both must be in place before the raw
    // file is read. The previous case's gain is still active until update_chan_cfg replaces it.
    ASSERT_EQ(m->update_adc_resolution(c.res), 0);
    ZUL_ADC_CHAN_CFG next = loop_channel();
    next.adc_gain = c.gain;
    ASSERT_EQ(m->update_chan_cfg(&next, 0), 0);
    env.write_file(raw_attr(0), std::to_string(c.counts) + "\n");
    ASSERT_EQ(m->read_chan(0), 0);
    const ZUL_ADC_CHAN_DATA& d = m->area()->chan[0];
    EXPECT_EQ(d.counts.current, c.counts);
    EXPECT_NEAR(d.volts.current, c.volts, 1e-12);
    EXPECT_NEAR(d.amps.current, c.amps, 1e-14);
    EXPECT_NEAR(d.psi.current, c.psi, 1e-9);
    EXPECT_EQ(d.valid, 1);  // the first low readings stay valid too
    // The record's order is counts, volts, psi, amps.
    EXPECT_NEAR(published(*m, 0, 176 + 8), c.psi, 1e-9);
    // The statistics are 88 bytes apart, so psi starts at 2 * 88 = 176 and amps at 3 * 88 = 264.
    // The current value sits 8 bytes into each.
    EXPECT_NEAR(published(*m, 0, 264 + 8), c.amps, 1e-14);
  }
}

TEST_F(Mcp3424Test, RawTextsAreReadLikeStoi) {
  // Declared before the MCP3424 so that its whole life, destruction included, runs on fake time.
  zul::scoped_fake_clock clock;
  auto m = make();
  ASSERT_EQ(m->status, 0);
  // Drops anything recorded during construction, so the checks below see only errors from the
  // cases.
  env.take_errors();
  // Leading blanks are skipped and text after the digits is ignored, so "12abc" reads as 12. No
  // digits at all and a value too large for an int both give 19, while an empty file and a missing
  // one have codes of their own.
  const struct {
    const char* text;  // nullptr: the attribute is missing
    int rc;
    int counts;  // published when rc is 0
    int line;    // recorded when rc is not 0
  } cases[] = {
      {"  -57\n", 0, -57, 0},  {"8000\n", 0, 8000, 0},      {"12abc", 0, 12, 0},
      {"abc", 19, 0, 246},     {"99999999999\n", 19, 0, 250}, {"", 17, 0, 514},
      {nullptr, 16, 0, 492},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(missing)");
    if (c.text) {
      env.write_file(raw_attr(2), c.text);
    } else {
      ::unlink(env.path(raw_attr(2)).c_str());
    }
    const double before = m->area()->chan[2].counts.current;
    EXPECT_EQ(m->read_chan(2), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(m->area()->chan[2].counts.current, c.counts);
      EXPECT_EQ(m->area()->chan[2].valid, 1);
    } else {
      // The statistics keep the last reading; the channel is marked only once the fault persists.
      EXPECT_EQ(m->area()->chan[2].counts.current, before);
      EXPECT_EQ(m->area()->chan[2].valid, 1);
      // One millisecond past the grace period, because the bound has to be exceeded and not just
      // reached.
      clock.advance_ms(MCP3424::READ_FAILURE_GRACE_MS + 1);
      EXPECT_EQ(m->read_chan(2), c.rc);
      EXPECT_EQ(m->area()->chan[2].valid, 0);
      EXPECT_TRUE(zul_test::test_env::has_error(env.take_errors(), "mcp3424", c.line, c.rc));
      // A good reading ends the fault, so the next case starts with a valid channel, a fresh grace
      // period and error recording armed again.
      env.write_file(raw_attr(2), "8000\n");
      ASSERT_EQ(m->read_chan(2), 0);
    }
  }
}

TEST_F(Mcp3424Test, OnlyAFailureLastingOverASecondMarksTheChannelNotValid) {
  zul::scoped_fake_clock clock;
  auto m = make();
  env.write_file(raw_attr(1), "9000\n");
  ASSERT_EQ(m->read_chan(1), 0);
  // A copy by value, since area() points at live memory that the next reads may change.
  const auto published_before = *m->area();
  // A transient failure (one pass, or several within the second) changes no record.
  env.write_file(raw_attr(1), "");
  // The failures fall at 0, 250, 500 and 750 ms, and the clock then stands at 1000 ms.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->read_chan(1), 17);
    clock.advance_ms(250);
  }
  // The byte comparison covers the whole channel record, so a change to any statistic or to the
  // valid flag would show.
  EXPECT_EQ(std::memcmp(&published_before.chan[1], &m->area()->chan[1], sizeof published_before.chan[1]), 0);
  // Past one second of failures the stale value no longer counts as a live reading.
  clock.advance_ms(1);
  // This read comes 1001 ms after the first failure, which is the first moment past the bound.
  EXPECT_EQ(m->read_chan(1), 17);
  EXPECT_EQ(m->area()->chan[1].valid, 0);
  EXPECT_EQ(m->area()->chan[1].counts.current, 9000);
  // A good reading restores it and restarts the bound.
  env.write_file(raw_attr(1), "9100\n");
  ASSERT_EQ(m->read_chan(1), 0);
  EXPECT_EQ(m->area()->chan[1].valid, 1);
  env.write_file(raw_attr(1), "x\n");
  EXPECT_EQ(m->read_chan(1), 19);
  // The fake clock has not moved since the channel was marked, so staying valid proves the grace
  // period is counted from the new failure and not from the old one.
  EXPECT_EQ(m->area()->chan[1].valid, 1);
}

TEST_F(Mcp3424Test, AFaultRepeatedEveryPassIsRecordedOnce) {
  auto m = make();
  env.write_file(raw_attr(1), "garbage\n");
  env.take_errors();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m->read_chan(1), 19);
  auto errs = env.take_errors();
  ASSERT_EQ(errs.size(), 1u);
  // The four repeats neither add a record nor raise the count of the first one.
  EXPECT_EQ(errs[0].count, 1u);
  // A good reading re-arms it.
  env.write_file(raw_attr(1), "9000\n");
  EXPECT_EQ(m->read_chan(1), 0);
  env.write_file(raw_attr(1), "garbage\n");
  EXPECT_EQ(m->read_chan(1), 19);
  EXPECT_EQ(env.take_errors().size(), 1u);
}

TEST_F(Mcp3424Test, LowSignalReadingsTurnInvalidAfterTwentyOne) {
  auto m = make();
  // The threshold is in counts and follows the resolution, so it must be set before any low value
  // is fed.
  ASSERT_EQ(m->update_adc_resolution(MCP_RES_12_BIT), 0);
  // 12 bit x1: the threshold is 122.88 counts.
  for (int i = 1; i <= 21; ++i) {
    ASSERT_EQ(m->calc(0, 122), 0);
    EXPECT_EQ(m->area()->chan[0].valid, 1) << i;
  }
  // The twenty-second low reading in a row is the first to be marked invalid.
  ASSERT_EQ(m->calc(0, 100), 0);
  EXPECT_EQ(m->area()->chan[0].valid, 0);
  // An invalid reading still enters the statistics.
  EXPECT_EQ(m->area()->chan[0].counts.current, 100.0);
  EXPECT_NEAR(m->area()->chan[0].volts.current, 0.1, 1e-12);
  ASSERT_EQ(m->calc(0, 123), 0);  // at the threshold
  EXPECT_EQ(m->area()->chan[0].valid, 1);
  // 123 is not below 122.88, so it ended the run of low readings. This one starts a new run and is
  // tolerated again.
  ASSERT_EQ(m->calc(0, 5), 0);
  EXPECT_EQ(m->area()->chan[0].valid, 1);
}

TEST_F(Mcp3424Test, CountsBeyondTheChipRangeAreInvalid) {
  auto m = make();
  ASSERT_EQ(m->update_adc_resolution(MCP_RES_12_BIT), 0);
  ASSERT_EQ(m->calc(0, 2047), 0);
  EXPECT_EQ(m->area()->chan[0].valid, 1);
  // 200000 lies above even the largest 18-bit count, 131071.
  ASSERT_EQ(m->calc(0, 200000), 0);
  EXPECT_EQ(m->area()->chan[0].valid, 0);
}

class Mcp3424SignalTest : public Mcp3424Test {
 protected:
  // Channel 3 with an identity calibration and the given limit, so psi is the pressure fed.
  std::unique_ptr<MCP3424> make_bag(double limit) {
    auto m = make();
    ZUL_ADC_CHAN_CFG c;
    c.press_limit = limit;
    // EXPECT is used because ASSERT returns without a value and so cannot appear in a function
    // that returns a pointer.
    EXPECT_EQ(m->update_chan_cfg(&c, 3), 0);
    return m;
  }
};

TEST_F(Mcp3424SignalTest, SignalsTheControllerForEveryValidSampleAtOrAboveTheLimit) {
  adc_test::fake_controller ctrl;
  // The limit itself counts as reached, an invalid sample stays silent whatever its pressure, and
  // a limit of zero or below turns signalling off.
  const struct {
    double limit, psi;
    bool valid;
    int signals;
  } cases[] = {
      {1.8, 1.8, true, 1},  {1.8, 2.5, true, 1},   {1.8, 1.79, true, 0},
      {1.8, 1.8, false, 0}, {0.0, 50.0, true, 0},  {-1.0, 50.0, true, 0},
  };
  auto m = make_bag(1.8);
  area(*m)->client_pid = ctrl.pid();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.psi));
    ZUL_ADC_CHAN_CFG cfg;
    cfg.press_limit = c.limit;
    ASSERT_EQ(m->update_chan_cfg(&cfg, 3), 0);
    // Feeds psi directly and skips the conversion, so the limit is compared with exactly the
    // number in the table.
    ASSERT_EQ(m->update_chan_data(3, 100000, 1.0, 1.0, c.psi, c.valid), 0);
    // Counts only the signals since the previous call, so each case is judged alone.
    EXPECT_EQ(ctrl.signals_since_last(), c.signals);
  }
  // No latch: every sample above the limit signals again.
  ZUL_ADC_CHAN_CFG cfg;
  cfg.press_limit = 1.8;
  ASSERT_EQ(m->update_chan_cfg(&cfg, 3), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(m->update_chan_data(3, 100000, 1.0, 1.0, 2.0, true), 0);
    EXPECT_EQ(ctrl.signals_since_last(), 1);
  }
}

TEST_F(Mcp3424SignalTest, NeverSignalsAProcessThatIsNotTheLiveController) {
  // A live process under another name: being alive is not enough to be signalled.
  adc_test::fake_controller other("not_ctrl");
  adc_test::fake_controller ctrl;
  pid_t dead;
  {
    adc_test::fake_controller gone;
    // The inner scope ends the child, which leaves the pid of a process that no longer runs.
    dead = gone.pid();
  }
  auto m = make_bag(1.8);
  // Negative values name process groups; each child leads its own, so a stray group signal shows.
  const pid_t targets[] = {0, 1, getpid(), dead, other.pid(), -other.pid(), -ctrl.pid()};
  for (pid_t pid : targets) {
    SCOPED_TRACE(pid);
    area(*m)->client_pid = pid;
    ASSERT_EQ(m->update_chan_data(3, 100000, 1.0, 1.0, 5.0, true), 0);
    EXPECT_EQ(other.signals_since_last(), 0);
    EXPECT_EQ(ctrl.signals_since_last(), 0);
  }
  EXPECT_TRUE(zul_test::test_env::has_error(env.take_errors(), "mcp3424", 232, ERR_GENERIC));
  EXPECT_FALSE(MCP3424::is_live_controller(other.pid()));
  EXPECT_TRUE(MCP3424::is_live_controller(ctrl.pid()));
}

TEST_F(Mcp3424SignalTest, ANonFiniteConversionIsInvalidAndNeverSignals) {
  adc_test::fake_controller ctrl;
  auto m = make_bag(1.8);
  area(*m)->client_pid = ctrl.pid();
  ASSERT_EQ(m->update_chan_data(3, 100000, 1.0, 1.0, 1.0, true), 0);
  EXPECT_EQ(ctrl.signals_since_last(), 0);
  ZUL_ADC_CHAN_CFG c;
  c.press_limit = 1.8;
  // At 2.048 A the cubic term is 1e308 * 8.59, beyond the largest double, and becomes infinity.
  // The coefficient itself is finite, so the configuration is accepted. Infinity is also above the
  // 1.8 limit, so only the check for finite values keeps the signal back.
  c.adc_to_pres = {0, 0, 0, 1e308};
  ASSERT_EQ(m->update_chan_cfg(&c, 3), 0);
  ASSERT_EQ(m->calc(3, 131071), 0);  // 2.048 A through 1 ohm: the cubic overflows
  EXPECT_EQ(m->area()->chan[3].valid, 0);
  EXPECT_EQ(ctrl.signals_since_last(), 0);
  // It stays out of the statistics, which keep the last finite reading.
  EXPECT_EQ(m->area()->chan[3].psi.current, 1.0);
  EXPECT_EQ(m->area()->chan[3].counts.current, 100000.0);
  // A single infinite sample would spoil the rolling average for every sample averaged with it.
  EXPECT_TRUE(std::isfinite(m->area()->chan[3].psi.rolling_average));
}

class Mcp3424CfgTest : public Mcp3424Test {
 protected:
  void SetUp() override {
    // The base step creates the attributes, without which construction would fail.
    Mcp3424Test::SetUp();
    reader = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 0);
    writer = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 1);
    ASSERT_EQ(reader->status, 0);
    ASSERT_EQ(writer->status, 0);
    m = make();
    ASSERT_EQ(m->status, 0);
    // The queue is attached only after construction, so notices() starts from changes the test
    // itself makes. The pointer is borrowed and the fixture keeps ownership.
    m->set_ctrl_queue(writer.get());
  }
  // Empties the queue and returns how many messages were in it. Tests also call it just to discard
  // the notices of a setup step.
  int notices() {
    int n = 0;
    ctrl_msg_t msg;
    while (reader->read_queue(&msg, sizeof msg) == 0) {
      EXPECT_EQ(msg.kind, CTRL_MSG_ADC);
      EXPECT_EQ(msg.index, 0);
      ++n;
    }
    return n;
  }
  std::unique_ptr<TAV_QUEUE> reader, writer;
  // Declared after writer so that it is destroyed first and never holds a dangling queue pointer.
  std::unique_ptr<MCP3424> m;
};

TEST_F(Mcp3424CfgTest, AnUnchangedChannelConfigurationPublishesNothing) {
  ZUL_ADC_CHAN_CFG same = m->adc_cfg.chan_cfg[1];
  struct stat before {};
  ASSERT_EQ(::stat(env.path(zul::ADC_CFG_FILE).c_str(), &before), 0);
  EXPECT_EQ(m->update_chan_cfg(&same, 1), 0);
  EXPECT_EQ(notices(), 0);
  struct stat after {};
  ASSERT_EQ(::stat(env.path(zul::ADC_CFG_FILE).c_str(), &after), 0);
  // Saving by writing a new file and renaming it into place would change the inode even with
  // identical content.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // One changed field is enough for all three effects: a notice, the shared area and the saved
  // file.
  same.guage_offset = 14.7;
  EXPECT_EQ(m->update_chan_cfg(&same, 1), 0);
  EXPECT_EQ(notices(), 1);
  EXPECT_EQ(m->area()->cfg.chan_cfg[1].guage_offset, 14.7);
  const auto file = nlohmann::json::parse(env.read_file(zul::ADC_CFG_FILE));
  EXPECT_EQ(file["chan_cfg"][1]["guage_offset"].get<double>(), 14.7);
}

TEST_F(Mcp3424CfgTest, AGainChangeWritesTheScaleThenPublishes) {
  ASSERT_EQ(m->update_adc_resolution(MCP_RES_16_BIT), 0);
  // Discards the notice of the resolution change, so the count below belongs to the gain alone.
  notices();
  ZUL_ADC_CHAN_CFG c = m->adc_cfg.chan_cfg[2];
  c.adc_gain = MCP_GAIN_X4;
  EXPECT_EQ(m->update_chan_cfg(&c, 2), 0);
  // 62.5 uV at 16 bit, divided by 4, is 15.625 uV per count.
  EXPECT_EQ(attr(scale_attr(2)), "0.000015625");
  EXPECT_EQ(m->area()->cfg.chan_cfg[2].adc_gain, static_cast<uint32_t>(MCP_GAIN_X4));
  EXPECT_EQ(notices(), 1);
}

TEST_F(Mcp3424CfgTest, ARefusedGainWriteKeepsTheOldGainAndPublishesNothing) {
  refuse_writes(scale_attr(2));
  ZUL_ADC_CHAN_CFG c = m->adc_cfg.chan_cfg[2];
  c.adc_gain = MCP_GAIN_X8;
  // A second, valid change travels with the refused gain. It must not be applied either, which
  // requires the scale write to succeed before any field is stored.
  c.press_limit = 9.0;
  EXPECT_EQ(m->update_chan_cfg(&c, 2), ERR_STREAM);
  EXPECT_EQ(m->adc_cfg.chan_cfg[2].adc_gain, static_cast<uint32_t>(MCP_GAIN_X1));
  EXPECT_EQ(m->adc_cfg.chan_cfg[2].press_limit, 2.0);  // nothing else applied
  EXPECT_EQ(m->area()->cfg.chan_cfg[2].adc_gain, static_cast<uint32_t>(MCP_GAIN_X1));
  EXPECT_EQ(notices(), 0);
  const auto errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 122, ERR_STREAM));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 347, ERR_STREAM));
}

TEST_F(Mcp3424CfgTest, ImpossibleChannelConfigurationsAreRefusedWhole) {
  const ZUL_ADC_CFG before = m->adc_cfg;
  // Six copies of a good configuration, each broken below in a single field, so that every check
  // is tested by itself.
  std::vector<ZUL_ADC_CHAN_CFG> bad(6, m->adc_cfg.chan_cfg[0]);
  bad[0].res_val = 0;
  bad[1].res_val = -10;
  bad[2].res_val = NAN;
  // Gains run from 0 to 3, so 4 is the first value out of range.
  bad[3].adc_gain = 4;
  bad[4].press_limit = INFINITY;
  bad[5].coefs.a2 = NAN;
  for (auto& c : bad) {
    c.guage_offset = 1.0;  // a valid change beside the bad one
    EXPECT_EQ(m->update_chan_cfg(&c, 0), 1);
  }
  // Comparing the whole structure also catches the valid guage_offset change slipping through.
  EXPECT_EQ(std::memcmp(&before, &m->adc_cfg, sizeof before), 0);
  EXPECT_EQ(notices(), 0);
  EXPECT_EQ(m->update_chan_cfg(nullptr, 0), 1);
}

TEST_F(Mcp3424CfgTest, ResolutionChangesWriteTheRateAndSetTheLoopSleep) {
  const struct {
    MCP_RESOLUTION res;
    const char* rate;
    uint32_t sleep_us;
  } cases[] = {{MCP_RES_12_BIT, "240", 250000}, {MCP_RES_14_BIT, "60", 250000},
               {MCP_RES_16_BIT, "15", 100000}, {MCP_RES_18_BIT, "3", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(m->update_adc_resolution(c.res), 0);
    EXPECT_EQ(attr(RATE_ATTR), c.rate);  // a shorter value leaves no tail of the longer one
    EXPECT_EQ(m->sample_period_us, c.sleep_us);
    EXPECT_EQ(m->area()->cfg.nbits, static_cast<uint32_t>(c.res));
    EXPECT_EQ(notices(), 1);
    // Counts change meaning with the resolution: 1 V is 1000 counts at 12 bit but 64000 at 18 bit,
    // both at x1. Averaging across the change would mix two scales, so each statistic is flagged
    // to restart.
    for (unsigned ch = 0; ch < 4; ++ch)
      for (const auto& s : m->chan_stats[ch]) EXPECT_TRUE(s.reset);
  }
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(Mcp3424CfgTest, ARefusedRateIsTriedFiveTimesAndLeavesTheOldResolution) {
  ASSERT_EQ(m->update_adc_resolution(MCP_RES_16_BIT), 0);
  notices();
  refuse_writes(RATE_ATTR);
  // The call returns 0 here too. The refusal shows in the unchanged nbits and sample period and in
  // the recorded error.
  EXPECT_EQ(m->update_adc_resolution(MCP_RES_12_BIT), 0);
  EXPECT_EQ(sleeps, std::vector<uint32_t>(5, 1000));
  EXPECT_EQ(m->adc_cfg.nbits, static_cast<uint32_t>(MCP_RES_16_BIT));
  EXPECT_EQ(m->sample_period_us, 100000u);
  EXPECT_TRUE(zul_test::test_env::has_error(env.take_errors(), "mcp3424", 398, ERR_STREAM));

  // A resolution the chip lacks is refused without a write.
  accept_writes(RATE_ATTR);
  // Clears the five waits above, so the final check covers only the refused value.
  sleeps.clear();
  EXPECT_EQ(m->update_adc_resolution(static_cast<MCP_RESOLUTION>(4)), 1);
  // accept_writes left the file empty, so any attempted write would be visible here.
  EXPECT_EQ(attr(RATE_ATTR), "");
  EXPECT_EQ(m->adc_cfg.nbits, static_cast<uint32_t>(MCP_RES_16_BIT));
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(Mcp3424CfgTest, PsiAveragingParametersRestartThePsiStatistic) {
  EXPECT_EQ(m->update_psi_avg_count(25, 1), 0);
  EXPECT_EQ(m->chan_stats[1][MCP3424::STAT_PSI].avg_count, 25u);
  EXPECT_EQ(m->area()->chan[1].psi.avg_count, 25u);
  EXPECT_TRUE(m->chan_stats[1][MCP3424::STAT_PSI].reset);
  EXPECT_EQ(m->update_psi_avg_band(0.5, 1), 0);
  EXPECT_EQ(m->area()->chan[1].psi.avg_band, 0.5);
  // NAN is refused and the band of 0.5 set just before stays published.
  EXPECT_EQ(m->update_psi_avg_band(NAN, 1), 1);
  EXPECT_EQ(m->area()->chan[1].psi.avg_band, 0.5);
  // Not part of the configuration: nothing announced.
  EXPECT_EQ(notices(), 0);

  // The next sample starts the rolling average afresh.
  m->chan_stats[1][MCP3424::STAT_PSI].reset = false;
  ASSERT_EQ(m->update_chan_data(1, 20000, 0.3, 0.3, 10.0, true), 0);
  ASSERT_EQ(m->update_chan_data(1, 20000, 0.3, 0.3, 10.2, true), 0);
  EXPECT_EQ(m->update_psi_avg_count(25, 1), 0);  // unchanged: nothing restarts
  EXPECT_FALSE(m->chan_stats[1][MCP3424::STAT_PSI].reset);
  EXPECT_EQ(m->update_psi_avg_count(3, 1), 0);
  ASSERT_EQ(m->update_chan_data(1, 20000, 0.3, 0.3, 10.3, true), 0);
  // Exactly 10.3 means the average was restarted. Carrying on with 10.0 and 10.2 would have given
  // about 10.17.
  EXPECT_EQ(m->area()->chan[1].psi.rolling_average, 10.3);
}

TEST_F(Mcp3424CfgTest, BadChannelsAndNullArgumentsAreRefused) {
  EXPECT_EQ(m->reset_chan_data(4), 1);
  EXPECT_EQ(m->update_chan_gain(4), 1);
  EXPECT_EQ(m->read_chan(4), 1);
  EXPECT_EQ(m->update_psi_avg_count(3, 7), 1);
  // The cast selects the const char* overload, since there is also one taking std::string.
  EXPECT_EQ(m->write_adc_file(RATE_ATTR, static_cast<const char*>(nullptr), 8), 1);
  int n = 0;
  EXPECT_EQ(m->read_adc_file(env.path(RATE_ATTR), nullptr, 8, &n), 1);
  // Attributes are never created.
  EXPECT_EQ(m->write_adc_file(env.path(IIO + "/no_such_attr"), std::string("1"), 8), ERR_STREAM);
  struct stat st {};
  // The failed write must not leave a new file behind.
  EXPECT_NE(::stat(env.path(IIO + "/no_such_attr").c_str(), &st), 0);
  const auto errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 264, 1));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 112, 1));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 432, 1));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 478, 1));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "mcp3424", 447, 15));
}

}  // namespace
