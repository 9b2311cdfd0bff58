// The ADC client: its messages byte for byte, refusals, and the bag and channel readings.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tav_shm.h"
#include "zul_adc_controller.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;

namespace {

using image = std::array<unsigned char, 136>;

// The type of v sets how many bytes are written, so the table entries spell out uint32_t{3} for a
// four-byte field and 1.0 for an eight-byte one. The caller keeps at plus that size within the 136
// bytes.
template <class T>
void put(image& b, size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

// A message of a type for a channel, with the default channel configuration in bytes 16 to 119.
image blank(uint32_t type, uint8_t channel) {
  // Starts from zeros, so padding and fields not set below are expected as zero bytes on the wire
  // too.
  image b{};
  put(b, 0, type);
  b[4] = channel;
  put(b, 16, 1.0);      // res_val
  put(b, 32, 2.0);      // press_limit
  put(b, 48, 1.0);      // adc_to_pres.a1
  put(b, 80, 1.0);      // coefs.a1
  // A single byte; bytes 105 to 111 after it stay zero up to the next double at 112.
  b[104] = 1;           // is_guage
  put(b, 112, 14.503);  // guage_offset
  return b;
}

// Adds up the count of matching entries rather than the entries themselves, so a repeat folded
// into one entry still counts. Records from other sources are left out.
int count_errors(const std::vector<_tav_err_t>& errs, int code) {
  int n = 0;
  for (const _tav_err_t& e : errs)
    if (std::strcmp(e.source, "zul_adc_controller") == 0 && e.code == code) n += static_cast<int>(e.count);
  return n;
}

// The test stands in for the service: it fills the area by hand and reads the queue the controller
// writes to.
class AdcController : public zul_test::env_fixture {
 protected:
  // The area has to exist in its full size before the controller is built, because the constructor
  // attaches to it.
  void SetUp() override {
    void* p = nullptr;
    bool existed = false;
    ASSERT_EQ(init_shm(&p, &existed, static_cast<int>(sizeof(ZUL_ADC_SHM)), zul::ADC_SHM), 0);
    area = static_cast<ZUL_ADC_SHM*>(p);
    // refresh_cfg copies these values, so they have to be the defaults that blank() spells out in
    // bytes.
    for (int ch = 0; ch < 4; ++ch) area->cfg.chan_cfg[ch] = ZUL_ADC_CHAN_CFG{};
    reader = std::make_unique<TAV_QUEUE>(zul::ADC_QUEUE, zul::ADC_QUEUE_MSG, zul::ADC_QUEUE_DEPTH, 0);
    writer = std::make_unique<TAV_QUEUE>(zul::ADC_QUEUE, zul::ADC_QUEUE_MSG, zul::ADC_QUEUE_DEPTH, 1);
    ASSERT_EQ(reader->status, 0);
    ASSERT_EQ(writer->status, 0);
    adc = std::make_unique<ZUL_ADC_CONTROLLER>();
    ASSERT_EQ(adc->status, 0);
    // Without a queue each send would answer ERR_NO_QUEUE and take() would find nothing.
    adc->set_queue(writer.get());
  }
  // Empties the queue in order of sending. The loop ends at the first failed read, so it relies on
  // an empty queue failing rather than waiting.
  std::vector<image> take() {
    std::vector<image> out;
    image buf{};
    while (reader->read_queue(buf.data(), buf.size()) == 0) out.push_back(buf);
    return out;
  }
  // Publishes a bag reading and runs one controller pass, since is_bag_empty looks at the local
  // copy and not at the area. A failed ASSERT here leaves this helper, not the calling test.
  void set_bag(uint8_t valid, double psi) {
    area->chan[ADC_BAG_CHANNEL].valid = valid;
    area->chan[ADC_BAG_CHANNEL].psi.rolling_average = psi;
    ASSERT_EQ(adc->update_adc_data(), ERR_NONE);
  }

  ZUL_ADC_SHM* area = nullptr;
  std::unique_ptr<TAV_QUEUE> reader, writer;
  // Declared last and therefore destroyed first, while the writer queue it points to still exists.
  std::unique_ptr<ZUL_ADC_CONTROLLER> adc;
};

// Changing one field sends the whole channel: the limit comes from the setter, the other values
// from the configuration last copied from the area.
TEST_F(AdcController, ConfigurationMessageCarriesWholeLocalChannel) {
  ZUL_ADC_CHAN_CFG& c = area->cfg.chan_cfg[3];
  c.res_val = 250.0;
  c.adc_gain = MCP_GAIN_X4;
  c.adc_to_pres = {-15.0, 15.0, 0.0, 0.0};
  c.coefs = {0.1, 1.01, 0.002, 0.0003};
  c.is_guage = false;
  c.guage_offset = 14.7;
  // Padding that the area happens to hold never reaches the message.
  c.pad0 = 0xFFFFFFFFu;
  std::memset(c.pad1, 0xFF, sizeof c.pad1);
  // Brings the values above, padding included, into the local configuration; without it the
  // message would not carry them.
  ASSERT_EQ(adc->refresh_cfg(), ERR_NONE);

  EXPECT_EQ(adc->set_press_limit(3, 1.8), ERR_NONE);
  // Offsets not written below must arrive as zero: 28 (pad0), 56 and 64 (a2 and a3 of
  // adc_to_pres), 104 (is_guage false) and the average fields at 120 and 128.
  image expected{};
  put(expected, 0, uint32_t{0});
  expected[4] = 3;
  put(expected, 16, 250.0);
  put(expected, 24, uint32_t{2});
  put(expected, 32, 1.8);
  put(expected, 40, -15.0);
  put(expected, 48, 15.0);
  put(expected, 72, 0.1);
  put(expected, 80, 1.01);
  put(expected, 88, 0.002);
  put(expected, 96, 0.0003);
  put(expected, 112, 14.7);
  const auto msgs = take();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0], expected);
  // The local value changes at once, although nothing has applied the message or published it
  // back.
  EXPECT_EQ(adc->local_cfg().chan_cfg[3].press_limit, 1.8);
}

// Each case sends one change and compares all 136 bytes, so a value at the wrong offset or a stray
// byte fails as surely as a wrong value.
TEST_F(AdcController, MessageImages) {
  struct {
    const char* what;
    std::function<TAV_ERR_T()> send;
    image expected;
  } cases[] = {
      {"average count", [&] { return adc->set_avg_count_psi(1, 20); },
       [] { image b = blank(2, 1); put(b, 120, uint32_t{20}); return b; }()},
      {"average band", [&] { return adc->set_avg_band_psi(2, 0.25); },
       [] { image b = blank(3, 2); put(b, 128, 0.25); return b; }()},
      {"resolution", [&] { return adc->set_resolution(MCP_RES_16_BIT); },
       [] { image b = blank(1, 0); put(b, 8, uint32_t{2}); return b; }()},
      {"channel reset", [&] { return adc->reset_adc_chan(0); }, blank(4, 0)},
      {"gain", [&] { return adc->set_gain(2, MCP_GAIN_X8); },
       [] { image b = blank(0, 2); put(b, 24, uint32_t{3}); return b; }()},
      {"resistor", [&] { return adc->set_adc_resistor_val(1, 150.0); },
       [] { image b = blank(0, 1); put(b, 16, 150.0); return b; }()},
      {"correction a2", [&] { return adc->set_a2(0, 0.5); },
       [] { image b = blank(0, 0); put(b, 88, 0.5); return b; }()},
      {"conversion a0", [&] { return adc->set_a0_adc_to_pres(1, -36.2594); },
       [] { image b = blank(0, 1); put(b, 40, -36.2594); return b; }()},
      {"conversion a3", [&] { return adc->set_a3_adc_to_pres(3, 1e-3); },
       [] { image b = blank(0, 3); put(b, 64, 1e-3); return b; }()},
      {"absolute sensor", [&] { return adc->set_is_guage(0, false); },
       [] { image b = blank(0, 0); b[104] = 0; return b; }()},
      {"gauge offset", [&] { return adc->set_guage_offset(1, 14.7); },
       [] { image b = blank(0, 1); put(b, 112, 14.7); return b; }()},
  };
  for (auto& c : cases) {
    // Setters leave their value in the local configuration. Without this, the 150.0 that the
    // resistor case puts in channel 1 would also turn up in the later conversion a0 message for
    // that channel.
    ASSERT_EQ(adc->refresh_cfg(), ERR_NONE);  // back to the published defaults
    EXPECT_EQ(c.send(), ERR_NONE) << c.what;
    const auto msgs = take();
    // Stops before msgs[0] is touched when nothing was sent.
    ASSERT_EQ(msgs.size(), 1u) << c.what;
    EXPECT_EQ(msgs[0], c.expected) << c.what;
  }
}

// Average count and band travel in their own message fields and have no place in the local
// configuration, so a later refresh or configuration message does not involve them.
TEST_F(AdcController, AverageSettingsLeaveLocalConfigurationAlone) {
  const ZUL_ADC_CFG before = adc->local_cfg();
  EXPECT_EQ(adc->set_avg_count_psi(1, 20), ERR_NONE);
  EXPECT_EQ(adc->set_avg_band_psi(1, 0.5), ERR_NONE);
  EXPECT_EQ(std::memcmp(&before, &adc->local_cfg(), sizeof before), 0);
}

TEST_F(AdcController, ChannelOutOfRangeChangesAndSendsNothing) {
  // These reach the channel check by different routes: through set_double, through set_poly,
  // directly in the setter, or in the function that builds the message.
  const std::function<TAV_ERR_T(int)> ops[] = {
      [&](int ch) { return adc->set_adc_resistor_val(ch, 2.0); },
      [&](int ch) { return adc->set_gain(ch, MCP_GAIN_X2); },
      [&](int ch) { return adc->set_a0(ch, 1.0); },
      [&](int ch) { return adc->set_a1(ch, 1.0); },
      [&](int ch) { return adc->set_a3(ch, 1.0); },
      [&](int ch) { return adc->set_a1_adc_to_pres(ch, 1.0); },
      [&](int ch) { return adc->set_press_limit(ch, 1.0); },
      [&](int ch) { return adc->set_is_guage(ch, false); },
      [&](int ch) { return adc->set_guage_offset(ch, 1.0); },
      [&](int ch) { return adc->set_avg_count_psi(ch, 5); },
      [&](int ch) { return adc->set_avg_band_psi(ch, 1.0); },
      [&](int ch) { return adc->reset_adc_chan(ch); },
  };
  const ZUL_ADC_CFG before = adc->local_cfg();
  // 4 is the first number past the last channel, and -1 shows that the lower bound is tested as
  // well.
  for (int ch : {4, 15, -1}) {
    for (const auto& op : ops) EXPECT_EQ(op(ch), ERR_GENERIC) << ch;
    const auto errs = env.take_errors();
    ASSERT_FALSE(errs.empty());
    // The record carries the refused channel number as its value.
    EXPECT_EQ(errs[0].value, ch);
  }
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(std::memcmp(&before, &adc->local_cfg(), sizeof before), 0);
}

// Channel 1 exists, so each refusal here comes from the value and not from the channel.
TEST_F(AdcController, OutOfRangeValuesAreRefused) {
  const ZUL_ADC_CFG before = adc->local_cfg();
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    EXPECT_EQ(adc->set_press_limit(1, v), ERR_GENERIC);
    EXPECT_EQ(adc->set_adc_resistor_val(1, v), ERR_GENERIC);
    EXPECT_EQ(adc->set_a1(1, v), ERR_GENERIC);
    EXPECT_EQ(adc->set_a2_adc_to_pres(1, v), ERR_GENERIC);
    EXPECT_EQ(adc->set_guage_offset(1, v), ERR_GENERIC);
    EXPECT_EQ(adc->set_avg_band_psi(1, v), ERR_GENERIC);
  }
  // The highest code for gain and for resolution is 3, so 4 is the first one refused.
  EXPECT_EQ(adc->set_gain(1, static_cast<MCP_GAIN>(4)), ERR_GENERIC);
  EXPECT_EQ(adc->set_resolution(static_cast<MCP_RESOLUTION>(4)), ERR_GENERIC);
  EXPECT_TRUE(take().empty());
  // The check runs before the store, so a refused value leaves no trace in the local
  // configuration.
  EXPECT_EQ(std::memcmp(&before, &adc->local_cfg(), sizeof before), 0);
}

// A second controller on the same area that never gets set_queue. Its setters store the value
// first and fail at the send, so the change remains.
TEST_F(AdcController, WithoutQueueAnswers31ButKeepsLocalChange) {
  ZUL_ADC_CONTROLLER lone;
  EXPECT_EQ(lone.set_press_limit(3, 1.2), ERR_NO_QUEUE);
  EXPECT_EQ(lone.local_cfg().chan_cfg[3].press_limit, 1.2);
  EXPECT_EQ(lone.set_resolution(MCP_RES_12_BIT), ERR_NO_QUEUE);
  EXPECT_EQ(lone.local_cfg().nbits, 0u);
  EXPECT_EQ(lone.reset_adc_chan(2), ERR_NO_QUEUE);
  EXPECT_TRUE(take().empty());
  // One record for each of the three sends: the limit, the resolution and the reset.
  EXPECT_EQ(count_errors(env.take_errors(), ERR_NO_QUEUE), 3);
}

// Nothing reads the queue during this test, so ADC_QUEUE_DEPTH resets fill it and the next message
// has no room.
TEST_F(AdcController, FailedWriteIsReturned) {
  for (unsigned i = 0; i < zul::ADC_QUEUE_DEPTH; ++i) ASSERT_EQ(adc->reset_adc_chan(1), ERR_NONE);
  EXPECT_EQ(adc->set_press_limit(1, 0.5), ERR_QUEUE_SOFT_FAIL);
  EXPECT_EQ(adc->local_cfg().chan_cfg[1].press_limit, 0.5);  // until the next refresh
  const auto errs = env.take_errors();
  ASSERT_EQ(count_errors(errs, ERR_QUEUE_SOFT_FAIL), 1);
  // The newest record is the failed write, with the channel as its value.
  EXPECT_EQ(errs.back().value, 1);
}

struct bag_case {
  const char* what;
  uint8_t valid;
  double psi;
  const char* id;
  bool empty;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// bag_case. A failing case then prints its label instead of raw bytes.
void PrintTo(const bag_case& c, std::ostream* os) { *os << c.what; }

class BagEmpty : public AdcController, public ::testing::WithParamInterface<bag_case> {};

// The instrument ID decides whether an invalid bag channel may still count as empty, so it is set
// before the question is asked.
TEST_P(BagEmpty, BelowThresholdOnAValidChannel) {
  const bag_case& c = GetParam();
  ZUL_CTRL::getInstance()->cfg.ID = c.id;
  set_bag(c.valid, c.psi);
  EXPECT_EQ(adc->is_bag_empty(1.6), c.empty) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, BagEmpty,
                         ::testing::Values(bag_case{"below", 1, 1.0, "DORN", true},
                                           bag_case{"exactly at the threshold", 1, 1.6, "DORN", false},
                                           bag_case{"above", 1, 2.5, "DORN", false},
                                           bag_case{"invalid channel", 0, -14.0, "DORN", false},
                                           bag_case{"invalid channel, no bag sensor fitted", 0, -14.0, "FAKEBAG", true},
                                           bag_case{"no bag sensor fitted, above", 0, 2.0, "FAKEBAG", false}));

TEST_F(AdcController, UpdateCopiesAllChannels) {
  for (int ch = 0; ch < 4; ++ch) {
    area->chan[ch].valid = static_cast<uint8_t>(ch % 2);
    area->chan[ch].psi.rolling_average = 10.0 + ch;
    area->chan[ch].psi.rolling_std_dev = 0.01 * ch;
  }
  EXPECT_EQ(adc->update_adc_data(), ERR_NONE);
  for (int ch = 0; ch < 4; ++ch) {
    // Compares whole records. This also shows the channels were taken as fresh, since a stale one
    // would have its valid flag cleared and channels 1 and 3 would differ.
    EXPECT_EQ(std::memcmp(&adc->local_chan_data(ch), &area->chan[ch], sizeof area->chan[ch]), 0) << ch;
    EXPECT_EQ(adc->chan_pressure(ch), 10.0 + ch);
    EXPECT_EQ(adc->chan_valid(ch), ch % 2 == 1);
  }
  // Numbers outside 0 to 3 get a fixed answer instead of a read beyond the array.
  EXPECT_EQ(adc->chan_pressure(4), 0.0);
  EXPECT_FALSE(adc->chan_valid(-1));
}

TEST_F(AdcController, RefreshAdoptsPublishedConfiguration) {
  area->cfg.nbits = MCP_RES_14_BIT;
  area->cfg.chan_cfg[1].press_limit = 0.0;
  // Makes the local value differ from the area, so the refresh has something to overwrite. The
  // published 0.0 must win, as zero is an ordinary value here.
  EXPECT_EQ(adc->set_press_limit(1, 9.0), ERR_NONE);
  EXPECT_EQ(adc->refresh_cfg(), ERR_NONE);
  EXPECT_EQ(adc->local_cfg().nbits, 1u);
  EXPECT_EQ(adc->local_cfg().chan_cfg[1].press_limit, 0.0);
}

TEST_F(AdcController, UnattachedAreaFailsEachChannelOnce) {
  // An area of another size is refused; every copy then fails.
  tav_ipc_clean(env.prefix());
  // The old area was removed by name above, so this creates a new one of 100 bytes where the
  // controller expects 1960.
  void* p = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&p, &existed, 100, zul::ADC_SHM), 0);
  ZUL_ADC_CONTROLLER broken;
  EXPECT_NE(broken.status, 0);
  // Drops the records made while attaching, so that those of the copies are counted alone.
  env.take_errors();
  // Five passes over four channels make twenty failed copies, but a channel's recorder notes a
  // code when it changes.
  for (int i = 0; i < 5; ++i) EXPECT_NE(broken.update_adc_data(), ERR_NONE);
  const auto errs = env.take_errors();
  int records = 0;
  for (const _tav_err_t& e : errs)
    if (std::strcmp(e.source, "zul_adc_controller") == 0) ++records;
  EXPECT_EQ(records, 4);  // one per channel, not one per pass
}

// The first call removes the file. The second finds none, which is an error and not a silent
// success.
TEST_F(AdcController, ResetConfigurationDeletesTheFile) {
  env.write_file(zul::ADC_CFG_FILE, "{}\n");
  EXPECT_EQ(adc->reset_adc_cfg(), ERR_NONE);
  struct stat st;
  EXPECT_NE(stat(zul::root_path(zul::ADC_CFG_FILE).c_str(), &st), 0);
  EXPECT_EQ(adc->reset_adc_cfg(), ERR_FILE);
  EXPECT_EQ(count_errors(env.take_errors(), ERR_FILE), 1);
}

// The object is built at the first getInstance call, so an area must exist by then for its status
// to be 0.
TEST_F(AdcController, SingletonIsOneObject) {
  ZUL_ADC_CONTROLLER* a = ZUL_ADC_CONTROLLER::getInstance();
  EXPECT_EQ(a, ZUL_ADC_CONTROLLER::getInstance());
  EXPECT_EQ(a->status, 0);
}

}  // namespace

namespace {

// zul_adc killed: its readings freeze in the area and its pressure-limit signal is gone,
// so no channel may count as valid until the service announces itself again.
TEST_F(AdcController, EndedServiceMakesEveryChannelInvalidUntilItIsBack) {
  for (int ch = 0; ch < 4; ++ch) area->chan[ch].valid = 1;
  // The test's own pid is certain to be running.
  area->server_pid = static_cast<int32_t>(getpid());
  ASSERT_EQ(adc->update_adc_data(), ERR_NONE);
  EXPECT_TRUE(adc->chan_valid(ADC_VESSEL_CHANNEL));
  EXPECT_TRUE(adc->server_alive());

  const int32_t dead = static_cast<int32_t>(zul_test::ended_process());
  area->server_pid = dead;
  // Repeated passes keep answering the error, while the loss itself is recorded once, as checked
  // below.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(adc->update_adc_data(), ERR_ADC_SERVICE);
    for (int ch = 0; ch < 4; ++ch) EXPECT_FALSE(adc->chan_valid(ch)) << "channel " << ch;
  }
  EXPECT_FALSE(adc->server_alive());
  // The reading lies far below 100.0, so the answer false can come from the cleared valid flag
  // alone.
  EXPECT_FALSE(adc->is_bag_empty(100.0));
  const auto errs = env.take_errors();
  ASSERT_EQ(count_errors(errs, ERR_ADC_SERVICE), 1);
  for (const auto& e : errs) {
    if (e.code == ERR_ADC_SERVICE) {
      EXPECT_EQ(e.value, dead);
    }
  }

  // Restarted: a new pid, and its start-up notice refreshes the configuration.
  area->server_pid = static_cast<int32_t>(getpid());
  // A live pid in the area is not enough: the loss is latched, and refresh_cfg is what clears it.
  EXPECT_EQ(adc->update_adc_data(), ERR_ADC_SERVICE) << "still lost until the service announces itself";
  ASSERT_EQ(adc->refresh_cfg(), ERR_NONE);
  EXPECT_TRUE(adc->server_alive());
  ASSERT_EQ(adc->update_adc_data(), ERR_NONE);
  EXPECT_TRUE(adc->chan_valid(ADC_BAG_CHANNEL));
  EXPECT_EQ(count_errors(env.take_errors(), ERR_ADC_SERVICE), 0);
}

}  // namespace

// A channel that zul_adc stops refreshing (stopped, stuck) is not valid once it has stood
// still for three of the gaps between its refreshes (at least 3 s): its frozen reading
// decides nothing. A refresh makes it valid again.
TEST_F(AdcController, ChannelNotRefreshedWithinItsBoundIsNotValid) {
  // Time moves here when the test advances it, so the bound can be approached from both sides
  // without waiting.
  zul::scoped_fake_clock clock;
  area->server_pid = static_cast<int32_t>(getpid());
  area->chan[ADC_BAG_CHANNEL].valid = 1;
  area->chan[ADC_BAG_CHANNEL].psi.rolling_average = 0.4;
  // Five refreshes 2000 ms apart establish the gap from which the bound is taken.
  for (int i = 0; i < 5; ++i) {
    clock.advance_ms(2000);
    ++area->chan[ADC_BAG_CHANNEL].refresh_seq;
    adc->update_adc_data();
  }
  EXPECT_TRUE(adc->chan_valid(ADC_BAG_CHANNEL));
  EXPECT_TRUE(adc->chan_fresh(ADC_BAG_CHANNEL));
  clock.advance_ms(5900);  // bound: 3 x 2 s
  adc->update_adc_data();
  EXPECT_TRUE(adc->chan_valid(ADC_BAG_CHANNEL));
  // Now 6100 ms since the last refresh, past the bound of 6000 ms; at 5900 ms the channel was
  // still valid.
  clock.advance_ms(200);
  EXPECT_EQ(adc->update_adc_data(), ERR_NO_DATA);
  EXPECT_FALSE(adc->chan_valid(ADC_BAG_CHANNEL));
  EXPECT_FALSE(adc->chan_fresh(ADC_BAG_CHANNEL));
  EXPECT_FALSE(adc->is_bag_empty(100.0));
  EXPECT_EQ(count_errors(env.take_errors(), ERR_NO_DATA), 1);
  // A single new sequence number is enough to bring the channel back.
  ++area->chan[ADC_BAG_CHANNEL].refresh_seq;
  EXPECT_EQ(adc->update_adc_data(), ERR_NONE);
  EXPECT_TRUE(adc->chan_valid(ADC_BAG_CHANNEL));
  EXPECT_TRUE(adc->chan_fresh(ADC_BAG_CHANNEL));
}

// zul_adc's process is looked up a few times a second, not on every pass; its end is
// still seen within one period.
TEST_F(AdcController, ServerIsLookedUpAtMostEveryPeriodAndItsEndStillSeen) {
  zul::scoped_fake_clock clock;
  zul_test::paused_child server_process;
  const pid_t server = server_process.pid();
  ASSERT_GT(server, 1);
  area->server_pid = static_cast<int32_t>(server);
  area->chan[ADC_BAG_CHANNEL].valid = 1;
  // This pass looks the process up and so starts the period measured below.
  EXPECT_EQ(adc->update_adc_data(), ERR_NONE);
  ASSERT_TRUE(zul_test::signal_child(server, SIGKILL));
  // A killed child keeps its pid as a zombie until it is waited for, so it is reaped before the
  // next lookup.
  server_process.reap();
  // One millisecond short of the period, the update relies on the previous lookup and the ended
  // process still counts as running.
  clock.advance_ms(ZUL_ADC_CONTROLLER::LIVENESS_PERIOD_MS - 1);
  EXPECT_TRUE(adc->server_alive());
  adc->update_adc_data();
  EXPECT_TRUE(adc->server_alive()) << "not looked up again within the period";
  // The period is now exactly complete, which is enough for a new lookup.
  clock.advance_ms(1);
  EXPECT_EQ(adc->update_adc_data(), ERR_ADC_SERVICE);
  EXPECT_FALSE(adc->server_alive());
  EXPECT_FALSE(adc->chan_valid(ADC_BAG_CHANNEL));
}
