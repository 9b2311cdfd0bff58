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

#include "mcp3424.h"
#include "mcp3424_conv.h"
#include "sim_mcp3424.h"
#include "zul_clock.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;
using sim_adc::channel_calib_t;
using sim_adc::channel_input_t;

namespace {

channel_calib_t calib(double res_val, std::initializer_list<double> a2p, std::initializer_list<double> coefs = {0, 1, 0, 0}) {
  channel_calib_t c;
  c.res_val = res_val;
  std::copy(a2p.begin(), a2p.end(), c.adc_to_pres);
  std::copy(coefs.begin(), coefs.end(), c.coefs);
  return c;
}

channel_input_t psi_in(double psi) { return {sim_adc::INPUT_PSI, sim_adc::RAW_OK, psi, 0, 0}; }
channel_input_t volts_in(double v) { return {sim_adc::INPUT_VOLTS, sim_adc::RAW_OK, v, 0, 0}; }

TEST(SimMcp3424Chain, CountsForInputs) {
  const channel_calib_t bag = calib(1.0, {-15.0, 15.0, 0, 0});
  const channel_calib_t vessel = calib(1.0, {-36.2594, 181.297, 0, 0});
  const channel_calib_t loop = calib(100.0, {-25.0, 6250.0, 0, 0}, {1.0, 2.0, 0, 0});
  const struct {
    channel_calib_t cal;
    channel_input_t in;
    unsigned res, gain;
    int32_t counts;
  } cases[] = {
      {bag, psi_in(1.8), 3, 0, 71680},     // 1.12 A through 1 ohm: the bag's limit
      {bag, psi_in(-12.0), 3, 2, 51200},   // 0.2 V at x4
      {vessel, psi_in(0.0), 3, 0, 12800},  // 0.2 V
      {loop, psi_in(101.0), 0, 0, 1200},   // p = 50, 12 mA, 1.2 V
      {loop, volts_in(0.6), 3, 0, 38400},
      {loop, volts_in(0.4), 2, 2, 25600},
      {bag, psi_in(100.0), 3, 0, 131071},  // beyond full scale the chip saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    EXPECT_EQ(sim_adc::counts_for_input(c.cal, c.in, c.res, c.gain), c.counts);
  }
}

TEST(SimMcp3424Chain, ANonlinearCalibrationRoundTrips) {
  const channel_calib_t cal = calib(50.0, {-2.0, 900.0, 3000.0, 10000.0}, {0.1, 1.02, 0.001, 0});
  for (double psi : {0.5, 3.0, 12.0}) {
    const int32_t counts = sim_adc::counts_for_input(cal, psi_in(psi), 3, 0);
    const double amps = mcp_conv::counts_to_volts(counts, 3, 0) / cal.res_val;
    const double pressure = cal.adc_to_pres[0] + (cal.adc_to_pres[1] + (cal.adc_to_pres[2] + cal.adc_to_pres[3] * amps) * amps) * amps;
    const double back = cal.coefs[0] + (cal.coefs[1] + cal.coefs[2] * pressure) * pressure;
    EXPECT_NEAR(back, psi, 0.01) << psi;  // within one count of 15.6 uV
  }
}

TEST(SimMcp3424Chain, RawTextsAndFaults) {
  const channel_calib_t bag = calib(1.0, {-15.0, 15.0, 0, 0});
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
