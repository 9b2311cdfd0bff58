// The simulated converter: the chain run backwards, and an MCP3424 reading it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "mcp3424.h"
#include "mcp3424_conv.h"
#include "sim_mcp3424.h"
#include "zul_clock.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;
using sim_adc::channel_input_t;
using sim_adc::transducer_t;

namespace {

channel_input_t psi_in(double psi) { return {sim_adc::INPUT_PSI, sim_adc::RAW_OK, psi, 0, 0}; }
channel_input_t volts_in(double v) { return {sim_adc::INPUT_VOLTS, sim_adc::RAW_OK, v, 0, 0}; }

TEST(SimMcp3424Chain, CountsForInputsFollowTheSensor) {
  const transducer_t bag = sim_adc::default_transducers()[3];     // -12 to 0 psi, 50 ohms
  const transducer_t vessel = sim_adc::default_transducers()[1];  // 0 to 145.04 psi
  const transducer_t loop{100.0, 0.0, 160.0};                     // 0 to 160 psi over 100 ohms
  const struct {
    transducer_t t;
    channel_input_t in;
    unsigned res, gain;
    int32_t counts;
  } cases[] = {
      {bag, psi_in(-12.0), 3, 0, 12800},    // 4 mA, 0.2 V
      {bag, psi_in(1.8), 3, 0, 71680},      // 22.4 mA, 1.12 V: the bag's limit
      {bag, psi_in(-12.0), 3, 2, 51200},    // 0.2 V at x4
      {vessel, psi_in(0.0), 3, 0, 12800},   // 0.2 V
      {loop, psi_in(80.0), 0, 0, 1200},     // 12 mA, 1.2 V
      {loop, volts_in(0.6), 3, 0, 38400},
      {loop, volts_in(0.4), 2, 2, 25600},
      {bag, psi_in(100.0), 3, 0, 131071},   // beyond full scale the chip saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    EXPECT_EQ(sim_adc::counts_for_input(c.t, c.in, c.res, c.gain), c.counts);
  }
}

TEST(SimMcp3424Chain, TheBuiltInCalibrationReadsTheSensorsTruly) {
  // The service's own formula on the counts of each default sensor gives the true pressure.
  const ZUL_ADC_CFG cfg = fallback_adc_cfg();
  const auto sensors = sim_adc::default_transducers();
  for (unsigned ch : {1u, 3u}) {
    for (double psi : {-10.0, 0.0, 1.8, 52.0, 120.0}) {
      if (ch == 3 && psi > 5) continue;  // beyond the bag sensor's span at 18 bit
      const int32_t counts = sim_adc::counts_for_input(sensors[ch], psi_in(psi), 3, 0);
      const double amps = mcp_conv::counts_to_volts(counts, 3, 0) / cfg.chan_cfg[ch].res_val;
      const double read = cfg.chan_cfg[ch].coefs.eval(cfg.chan_cfg[ch].adc_to_pres.eval(amps));
      EXPECT_NEAR(read, psi, 0.003) << "channel " << ch << " at " << psi;  // one count
    }
  }
}

TEST(SimMcp3424Chain, ScenarioSensorsAndBadEntries) {
  sim_adc::transducers_t t;
  std::string error;
  ASSERT_EQ(sim_adc::parse_transducers(
                R"({"adc": {"channels": [{"ch": 1, "sense_ohms": 100, "psi_at_4ma": -14.7, "psi_at_20ma": 300}]}})", &t,
                &error),
            0)
      << error;
  EXPECT_EQ(t[1].sense_ohms, 100.0);
  EXPECT_EQ(t[1].psi_at_4ma, -14.7);
  EXPECT_EQ(t[1].psi_at_20ma, 300.0);
  EXPECT_EQ(t[3].psi_at_4ma, sim_adc::default_transducers()[3].psi_at_4ma);  // not listed: default
  ASSERT_EQ(sim_adc::parse_transducers(R"({"modules": []})", &t, &error), 0);
  EXPECT_EQ(t[1].psi_at_20ma, sim_adc::default_transducers()[1].psi_at_20ma);
  for (const char* bad : {R"({"adc": []})", R"({"adc": {"channels": {}}})", R"({"adc": {"channels": [{"ch": 4}]}})",
                          R"({"adc": {"channels": [{"ch": 1, "sense_ohms": 0}]}})",
                          R"({"adc": {"channels": [{"ch": 1, "psi_at_4ma": 5, "psi_at_20ma": 5}]}})",
                          R"({"adc": {"channels": [{"ch": 1, "psi_at_4ma": "low"}]}})", "[1]"}) {
    error.clear();
    EXPECT_NE(sim_adc::parse_transducers(bad, &t, &error), 0) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(SimMcp3424Chain, RawTextsAndFaults) {
  const transducer_t bag = sim_adc::default_transducers()[3];
  channel_input_t in = psi_in(1.8);
  EXPECT_EQ(sim_adc::raw_text_for(bag, in, 3, 0), "71680\n");
  in.fault = sim_adc::RAW_GARBAGE;
  const std::string garbage = sim_adc::raw_text_for(bag, in, 3, 0);
  EXPECT_EQ(garbage.find_first_of("0123456789"), std::string::npos);
  in.fault = sim_adc::RAW_EMPTY;
  EXPECT_EQ(sim_adc::raw_text_for(bag, in, 3, 0), "");
  in.fault = sim_adc::RAW_OVERFLOW;
  EXPECT_GT(std::stoll(sim_adc::raw_text_for(bag, in, 3, 0)), 2147483647LL);
}

// An MCP3424 in this process reading the simulated converter.
class SimMcp3424Test : public zul_test::env_fixture {
 protected:
  void SetUp() override { env.path(zul::ADC_CFG_FILE); }
  void TearDown() override {
    adc.reset();
    if (sim) sim->stop();
  }

  void start(double time_scale) {
    sim_adc::options o;
    o.time_scale = time_scale;
    sim = std::make_unique<sim_adc::simulated_mcp3424>(o);
    ASSERT_EQ(sim->start(), 0);
    in = std::make_unique<sim_adc::inputs>();
    ASSERT_EQ(in->status(), 0);
    mcp3424_hooks hooks;
    hooks.sleep_ms = [](uint32_t) {};
    adc = std::make_unique<MCP3424>(false, hooks);
    ASSERT_EQ(adc->status, 0);
    ASSERT_TRUE(zul_test::wait_until([&] { return sim->resolution() == 3; }));
  }

  bool is_link(const std::string& abs) {
    struct stat st {};
    return ::lstat(env.path(abs).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  const ZUL_ADC_CHAN_DATA& chan(unsigned ch) { return adc->area()->chan[ch]; }

  std::unique_ptr<sim_adc::simulated_mcp3424> sim;
  std::unique_ptr<sim_adc::inputs> in;
  std::unique_ptr<MCP3424> adc;
};

TEST_F(SimMcp3424Test, ServesThePressuresSetAtTheWrittenResolutionAndGain) {
  start(0.01);
  // Built-in configuration: 18 bit; the bag on channel 3 is -15 + 15 A.
  ASSERT_TRUE(in->set_psi(3, 1.8));
  ASSERT_EQ(adc->read_chan(3), 0);
  EXPECT_EQ(chan(3).counts.current, 71680.0);
  EXPECT_NEAR(chan(3).psi.current, 1.8, 1e-9);
  EXPECT_EQ(chan(3).valid, 1);

  ZUL_ADC_CHAN_CFG c = adc->adc_cfg.chan_cfg[3];
  c.adc_gain = MCP_GAIN_X4;
  ASSERT_EQ(adc->update_chan_cfg(&c, 3), 0);
  ASSERT_TRUE(zul_test::wait_until([&] { return sim->gain(3) == MCP_GAIN_X4; }));
  ASSERT_TRUE(in->set_psi(3, -12.0));
  ASSERT_EQ(adc->read_chan(3), 0);
  EXPECT_EQ(chan(3).counts.current, 51200.0);
  EXPECT_NEAR(chan(3).psi.current, -12.0, 1e-9);

  // The gain stays when the rate changes, as in the chip.
  ASSERT_EQ(adc->update_adc_resolution(MCP_RES_12_BIT), 0);
  ASSERT_TRUE(zul_test::wait_until([&] { return sim->resolution() == 0; }));
  ASSERT_EQ(adc->read_chan(3), 0);
  EXPECT_EQ(chan(3).counts.current, 800.0);  // 0.2 V at 0.25 mV per count
  EXPECT_NEAR(chan(3).psi.current, -12.0, 1e-9);
  EXPECT_EQ(sim->gain(3), static_cast<unsigned>(MCP_GAIN_X4));

  ASSERT_TRUE(in->set_volts(0, 1.0));
  ASSERT_EQ(adc->read_chan(0), 0);
  EXPECT_NEAR(chan(0).volts.current, 1.0, 1e-12);
}

TEST_F(SimMcp3424Test, AWrongCalibrationFileReadsAsAWrongPressure) {
  // The vessel's calibration 10 % steep: the sensor still says 52 psi, the service no longer.
  ZUL_ADC_CFG wrong = fallback_adc_cfg();
  wrong.chan_cfg[1].adc_to_pres.a1 *= 1.1;
  env.write_file(zul::ADC_CFG_FILE, nlohmann::json(wrong).dump(4));
  start(0.01);
  ASSERT_TRUE(in->set_psi(1, 52.0));
  ASSERT_EQ(adc->read_chan(1), 0);
  const double read_wrong = chan(1).psi.current;
  EXPECT_GT(std::fabs(read_wrong - 52.0), 1.0) << read_wrong;

  // Put right (through a configuration message, as the controller would): the truth again.
  ZUL_ADC_CHAN_CFG right = adc->adc_cfg.chan_cfg[1];
  right.adc_to_pres = fallback_adc_cfg().chan_cfg[1].adc_to_pres;
  ASSERT_EQ(adc->update_chan_cfg(&right, 1), 0);
  ASSERT_EQ(adc->read_chan(1), 0);
  EXPECT_NEAR(chan(1).psi.current, 52.0, 0.01);
}

TEST_F(SimMcp3424Test, RawFaultsReachTheReader) {
  start(0.01);
  ASSERT_TRUE(in->set_volts(2, 0.5));
  const struct {
    sim_adc::raw_fault fault;
    int rc;
  } cases[] = {{sim_adc::RAW_GARBAGE, 19}, {sim_adc::RAW_EMPTY, 17}, {sim_adc::RAW_OVERFLOW, 19}, {sim_adc::RAW_OK, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rc);
    ASSERT_TRUE(in->set_raw_fault(2, c.fault));
    EXPECT_EQ(adc->read_chan(2), c.rc);
    EXPECT_EQ(chan(2).valid, 1);  // one failed reading is no reason to stop trusting the channel
  }
  EXPECT_NEAR(chan(2).volts.current, 0.5, 1e-12);
}

TEST_F(SimMcp3424Test, RefusedAttributeWritesFailAtTheWriter) {
  start(0.01);
  const std::string scale1 = std::string(zul::MCP3424_DIR) + "/in_voltage1_scale";
  const std::string rate = std::string(zul::MCP3424_DIR) + "/in_voltage_sampling_frequency";
  ASSERT_TRUE(in->set_refuse_scale_write(1, true));
  ASSERT_TRUE(in->set_refuse_rate_write(true));
  ASSERT_TRUE(zul_test::wait_until([&] { return is_link(scale1) && is_link(rate); }));

  ZUL_ADC_CHAN_CFG c = adc->adc_cfg.chan_cfg[1];
  c.adc_gain = MCP_GAIN_X2;
  EXPECT_EQ(adc->update_chan_cfg(&c, 1), ERR_STREAM);
  EXPECT_EQ(adc->adc_cfg.chan_cfg[1].adc_gain, static_cast<uint32_t>(MCP_GAIN_X1));
  EXPECT_EQ(adc->update_adc_resolution(MCP_RES_16_BIT), 0);
  EXPECT_EQ(adc->adc_cfg.nbits, static_cast<uint32_t>(MCP_RES_18_BIT));

  ASSERT_TRUE(in->set_refuse_scale_write(1, false));
  ASSERT_TRUE(in->set_refuse_rate_write(false));
  ASSERT_TRUE(zul_test::wait_until([&] { return !is_link(scale1) && !is_link(rate); }));
  EXPECT_EQ(adc->update_chan_cfg(&c, 1), 0);
  EXPECT_EQ(adc->update_adc_resolution(MCP_RES_16_BIT), 0);
  ASSERT_TRUE(zul_test::wait_until([&] { return sim->resolution() == 2 && sim->gain(1) == MCP_GAIN_X2; }));
}

TEST_F(SimMcp3424Test, AReadingWaitsForOneConversionTime) {
  zul::scoped_fake_clock clock;
  start(1.0);
  ASSERT_EQ(adc->update_adc_resolution(MCP_RES_12_BIT), 0);
  ASSERT_TRUE(zul_test::wait_until([&] { return sim->resolution() == 0; }));
  for (int round = 0; round < 3; ++round) {
    const uint64_t before = sim->conversions(1);
    const int64_t t0 = zul::mono_us();
    std::atomic<int64_t> t1{-1};
    std::thread reader([&] {
      EXPECT_EQ(adc->read_chan(1), 0);
      t1 = zul::mono_us();
    });
    // The simulated converter delivers only once its clock has passed one conversion time.
    for (int i = 0; i < 5000 && t1 < 0; ++i) {
      clock.advance_ms(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    EXPECT_GE(t1 - t0, static_cast<int64_t>(mcp_conv::conversion_time_us(0)));
    EXPECT_EQ(sim->conversions(1), before + 1);
  }
}

}  // namespace

namespace {

// A reader that goes before its reading (a service killed mid-read, a stray reader) must
// not hold up the next reader's open and read behind the converter's writer.
TEST_F(SimMcp3424Test, AReaderThatLeftEarlyDoesNotHoldUpTheNext) {
  start(0.01);
  ASSERT_TRUE(in->set_volts(1, 0.5));
  const std::string raw = env.path(std::string(zul::MCP3424_DIR) + "/in_voltage1_raw");
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Open and leave at once: the writer meets this reader and finds it gone.
    const int fd = ::open(raw.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::atomic<int> rc{-1};
    std::thread reader([&] { rc = adc->read_chan(1); });
    // Well inside the writer's old five-second wait for a close that never came.
    const bool done = zul_test::wait_until([&] { return rc.load() != -1; }, 2000);
    reader.join();
    EXPECT_TRUE(done) << "the next reading waited on the converter's writer";
    EXPECT_EQ(rc.load(), 0);
  }
  EXPECT_NEAR(chan(1).volts.current, 0.5, 1e-3);
}

}  // namespace
