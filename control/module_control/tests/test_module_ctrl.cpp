// The slot controller: requests to zul_mod byte for byte, setters, calibration dates,
// the solenoids with the SO2 interlock, and what one pass does with odd slots.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "module_fixture.h"
#include "modules_server_watch.h"
#include "zul_module_calc.h"

using namespace MODULE_COMMON;
using zul_test::count_errors;

namespace {

using image = std::array<unsigned char, 688>;

// Expected request images, built from the byte offsets of the wire format.
image blank(uint8_t slot, uint32_t kind) {
  image b{};
  b[0] = slot;
  std::memcpy(&b[4], &kind, 4);
  return b;
}
void put_u32(image& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void put_cfg(image& b, const module_sens_cfg_t& c) { std::memcpy(&b[8], &c, sizeof c); }

class ModuleCtrl : public zul_test::module_fixture {
 protected:
  void SetUp() override {
    module_fixture::SetUp();
    ctrl = make_ctrl(2);
  }
  void pass() {
    area.touch_all();
    ctrl->update_module(IDLE);
  }
  // The one request waiting; fails the test when there is not exactly one.
  image one_request() {
    auto reqs = reader.take();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? image{} : reqs[0];
  }
  std::unique_ptr<ZUL_MODULE_CTRL> ctrl;
};

// ---- request images -------------------------------------------------------------

TEST_F(ModuleCtrl, LedResetAndPassthroughImages) {
  struct {
    const char* what;
    std::function<void()> send;
    image expected;
  } cases[] = {
      {"test LED on", [&] { EXPECT_EQ(ctrl->set_test_led(true), ERR_NONE); },
       [] { image b = blank(2, 3); put_u32(b, 684, 1); return b; }()},
      {"test LED off", [&] { EXPECT_EQ(ctrl->set_test_led(false), ERR_NONE); }, blank(2, 3)},
      {"fault LED on", [&] { EXPECT_EQ(ctrl->set_fault_led(true), ERR_NONE); },
       [] { image b = blank(2, 4); put_u32(b, 684, 1); return b; }()},
      {"averaging reset", [&] { EXPECT_EQ(ctrl->send_reset_avg(), ERR_NONE); }, blank(2, 2)},
      {"pass-through", [&] { ctrl->send_passthrough("AVG?"); },
       [] { image b = blank(2, 1); std::memcpy(&b[428], "AVG?", 4); return b; }()},
      {"pass-through of 300 characters keeps 255 and the terminator", [&] { ctrl->send_passthrough(std::string(300, 'x')); },
       [] { image b = blank(2, 1); std::memset(&b[428], 'x', 255); return b; }()},
  };
  for (auto& c : cases) {
    c.send();
    EXPECT_EQ(one_request(), c.expected) << c.what;
  }
}

TEST_F(ModuleCtrl, ConfigurationRequestCarriesWholeLocalRecordAndOffset) {
  area.plug(2, H2O);
  set_text(area.cfg(2).sn, "AB123");
  area.cfg(2).a1 = 1.25;
  pass();
  EXPECT_EQ(ctrl->set_caldate("260315"), ERR_NONE);
  module_sens_cfg_t expected_cfg = area.cfg(2);
  set_text(expected_cfg.caldate, "260315");
  image expected = blank(2, 0);
  put_cfg(expected, expected_cfg);
  put_u32(expected, 424, 292);
  EXPECT_EQ(one_request(), expected);
}

TEST_F(ModuleCtrl, SixteenByteTextsKeepTheirTerminator) {
  EXPECT_EQ(ctrl->set_sn("0123456789ABCDEFGH"), ERR_NONE);
  EXPECT_EQ(ctrl->get_sn(), "0123456789ABCDE");
  EXPECT_EQ(ctrl->local_cfg().sn[15], '\0');
  const image req = one_request();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&req[8 + 4])), "0123456789ABCDE");
  uint32_t offset = 0;
  std::memcpy(&offset, &req[424], 4);
  EXPECT_EQ(offset, 4u);
}

TEST_F(ModuleCtrl, UnterminatedTextsFromTheModuleAreReadBounded) {
  area.plug(2, SF6);
  std::memset(area.cfg(2).sn, 'S', 16);
  std::memset(area.cfg(2).version, 'V', 16);
  pass();
  EXPECT_EQ(ctrl->get_sn(), std::string(16, 'S'));
  EXPECT_EQ(ctrl->get_version(), std::string(16, 'V'));
}

TEST_F(ModuleCtrl, NoQueueAnswers31AndSendsNothing) {
  auto lone = make_ctrl(4, false);
  EXPECT_EQ(lone->set_test_led(true), ERR_NO_QUEUE);
  EXPECT_EQ(lone->send_reset_avg(), ERR_NO_QUEUE);
  EXPECT_EQ(lone->set_sn("X"), ERR_NO_QUEUE);
  EXPECT_EQ(lone->get_sn(), "X");  // the local copy is changed all the same
  EXPECT_TRUE(reader.take().empty());
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_NO_QUEUE), 3);
}

TEST_F(ModuleCtrl, FailedWriteIsReturned) {
  for (unsigned i = 0; i < zul::MODULES_QUEUE_DEPTH; ++i) ASSERT_EQ(ctrl->send_reset_avg(), ERR_NONE);
  EXPECT_EQ(ctrl->set_fault_led(true), ERR_QUEUE_SOFT_FAIL);
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_QUEUE_SOFT_FAIL), 1);
}

// ---- setters --------------------------------------------------------------------

TEST_F(ModuleCtrl, ModuleTypeByExactName) {
  struct {
    const char* name;
    uint32_t type;
  } cases[] = {{"H2O", H2O}, {"h2o", DC}, {"SF6", SF6}, {"SO2", SO2}, {"PSI", PSI},
               {"O2", O2},   {"DC", DC},  {"O2 ", DC},  {"", DC}};
  for (const auto& c : cases) {
    ctrl->set_module_type("SO2");  // something else first
    reader.take();
    EXPECT_EQ(ctrl->set_module_type(c.name), ERR_NONE);
    EXPECT_EQ(ctrl->local_cfg().module_type, c.type) << c.name;
    const image req = one_request();
    uint32_t sent_type = 99, offset = 99;
    std::memcpy(&sent_type, &req[8], 4);
    std::memcpy(&offset, &req[424], 4);
    EXPECT_EQ(sent_type, c.type) << c.name;
    EXPECT_EQ(offset, 0u);
  }
}

TEST_F(ModuleCtrl, TypeNames) {
  const char* names[] = {"DC", "H2O", "SF6", "SO2", "PSI", "O2", "DC", "DC"};
  const uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 9};
  for (int i = 0; i < 8; ++i) {
    area.plug(2, static_cast<module_t>(types[i]));
    pass();
    EXPECT_EQ(ctrl->get_type_as_string(), names[i]) << types[i];
  }
}

struct offset_case {
  uint32_t offset;
  bool is_double;
  TAV_ERR_T expected;
};
void PrintTo(const offset_case& c, std::ostream* os) { *os << c.offset << (c.is_double ? " double" : " u32"); }

class CfgByOffset : public ModuleCtrl, public ::testing::WithParamInterface<offset_case> {};

// Known fields are stored and sent; an offset that names no field of that kind is refused.
TEST_P(CfgByOffset, KnownOffsetsOnly) {
  const offset_case& c = GetParam();
  const module_sens_cfg_t before = ctrl->local_cfg();
  const TAV_ERR_T r = c.is_double ? ctrl->set_cfg_double(2.5, c.offset) : ctrl->set_cfg_uint32(7, c.offset);
  EXPECT_EQ(r, c.expected) << c.offset;
  auto reqs = reader.take();
  if (c.expected != ERR_NONE) {
    EXPECT_TRUE(reqs.empty());
    EXPECT_EQ(std::memcmp(&before, &ctrl->local_cfg(), sizeof before), 0);
    return;
  }
  ASSERT_EQ(reqs.size(), 1u);
  uint32_t offset = 0;
  std::memcpy(&offset, &reqs[0][424], 4);
  EXPECT_EQ(offset, c.offset);
  const unsigned char* local = reinterpret_cast<const unsigned char*>(&ctrl->local_cfg());
  if (c.is_double) {
    double v = 0, sent = 0;
    std::memcpy(&v, local + c.offset, 8);
    std::memcpy(&sent, &reqs[0][8 + c.offset], 8);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(sent, 2.5);
  } else {
    uint32_t v = 0, sent = 0;
    std::memcpy(&v, local + c.offset, 4);
    std::memcpy(&sent, &reqs[0][8 + c.offset], 4);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(sent, 7u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CfgByOffset,
    ::testing::Values(offset_case{308, false, ERR_NONE}, offset_case{356, false, ERR_NONE},
                      offset_case{384, false, ERR_NONE}, offset_case{388, false, ERR_NONE},
                      offset_case{400, false, ERR_NONE}, offset_case{312, true, ERR_NONE},
                      offset_case{320, true, ERR_NONE}, offset_case{344, true, ERR_NONE},
                      offset_case{360, true, ERR_NONE}, offset_case{368, true, ERR_NONE},
                      offset_case{384, true, ERR_NONE}, offset_case{392, true, ERR_NONE},
                      offset_case{408, true, ERR_NONE}, offset_case{312, false, ERR_BAD_ARG},
                      offset_case{308, true, ERR_BAD_ARG}, offset_case{4, false, ERR_BAD_ARG},
                      offset_case{313, true, ERR_BAD_ARG}, offset_case{352, false, ERR_BAD_ARG},
                      offset_case{412, false, ERR_BAD_ARG}, offset_case{412, true, ERR_BAD_ARG},
                      offset_case{1000000, true, ERR_BAD_ARG}));

TEST_F(ModuleCtrl, NonFiniteDoublesAreRefused) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ctrl->set_cfg_double(v, 320), ERR_GENERIC);
    EXPECT_EQ(ctrl->local_cfg().a0, 0.0);
  }
  EXPECT_TRUE(reader.take().empty());
}

// ---- calibration dates ------------------------------------------------------------

struct cal_case {
  const char* what;
  module_t type;
  const char* caldate;
  int64_t seconds_after_jan_1_2025;
  TAV_ERR_T expected;
};
void PrintTo(const cal_case& c, std::ostream* os) { *os << c.what; }

class CalDates : public ModuleCtrl, public ::testing::WithParamInterface<cal_case> {};

TEST_P(CalDates, DueBounds) {
  const cal_case& c = GetParam();
  area.plug(2, c.type, c.caldate);
  clock.set_wall(JAN_1_2025 + c.seconds_after_jan_1_2025);
  pass();
  EXPECT_EQ(ctrl->check_cal_dates(), c.expected) << c.what;
}

constexpr int64_t D = 86400;

// 12 months are 360 days of validity (SF6: 720), then 30 days until "due", 90 until "past due".
INSTANTIATE_TEST_SUITE_P(
    Table, CalDates,
    ::testing::Values(cal_case{"fresh", H2O, "250101", 10 * D, ERR_NONE},
                      cal_case{"last second before due", H2O, "250101", 390 * D - 1, ERR_NONE},
                      cal_case{"due at day 390", H2O, "250101", 390 * D, ERR_CAL_DUE},
                      cal_case{"still due at day 449", O2, "250101", 449 * D, ERR_CAL_DUE},
                      cal_case{"past due at day 450", SO2, "250101", 450 * D, ERR_CAL_PAST_DUE},
                      cal_case{"PSI counts 12 months", PSI, "250101", 390 * D, ERR_CAL_DUE},
                      cal_case{"SF6 valid at day 749", SF6, "250101", 750 * D - 1, ERR_NONE},
                      cal_case{"SF6 due at day 750", SF6, "250101", 750 * D, ERR_CAL_DUE},
                      cal_case{"SF6 past due at day 810", SF6, "250101", 810 * D, ERR_CAL_PAST_DUE},
                      cal_case{"date in the future", H2O, "270101", 10 * D, ERR_NONE},
                      cal_case{"five characters", H2O, "25010", 10 * D, ERR_CAL_MISSING},
                      cal_case{"seven characters", H2O, "2501011", 10 * D, ERR_CAL_MISSING},
                      cal_case{"not a date", H2O, "25ab01", 10 * D, ERR_CAL_MISSING},
                      cal_case{"month 13", H2O, "251301", 10 * D, ERR_CAL_MISSING},
                      cal_case{"empty", H2O, "", 10 * D, ERR_CAL_MISSING}));

TEST_F(ModuleCtrl, CalibrationWithoutModule) {
  // Nothing in the slot: nothing to check.
  pass();
  EXPECT_EQ(ctrl->check_cal_dates(), ERR_NONE);
  // A connected module of a type without a calculation: error 1.
  area.plug(2, static_cast<module_t>(9));
  pass();
  EXPECT_EQ(ctrl->check_cal_dates(), ERR_GENERIC);
}

TEST_F(ModuleCtrl, CalibrationFaultRecordedOnSixthPassAndOnChange) {
  area.plug(2, H2O, "2501");
  for (int i = 0; i < 5; ++i) pass();
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_CAL_MISSING), 0);
  pass();  // sixth consecutive faulty pass
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_CAL_MISSING), 1);
  for (int i = 0; i < 20; ++i) pass();
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_CAL_MISSING), 0);
  // Another faulty text: reported again.
  set_text(area.cfg(2).caldate, "99");
  for (int i = 0; i < 3; ++i) pass();
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_CAL_MISSING), 1);
}

TEST_F(ModuleCtrl, CalibrationFallingDueWhileConnectedIsReported) {
  area.plug(2, H2O, "250101");
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_TRUE(env.take_errors().empty());
  // The same date text, now overdue.
  clock.set_wall(JAN_1_2025 + 400 * D);
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_CAL_DUE), 1);
  clock.set_wall(JAN_1_2025 + 460 * D);
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_CAL_PAST_DUE), 1);
}

// The date text is converted (a time-zone read each time) when it changes and once a day,
// not on every pass; the verdict still moves to the second.
TEST_F(ModuleCtrl, CalibrationDateIsConvertedOnChangeAndOnceADay) {
  area.plug(2, H2O, "250101");
  pass();
  unsigned before = ZUL_MODULE_CTRL::cal_conversions;
  for (int i = 0; i < 1000; ++i) {
    clock.advance_ms(50);
    pass();
  }
  EXPECT_EQ(ZUL_MODULE_CTRL::cal_conversions - before, 0u);
  EXPECT_EQ(ctrl->check_cal_dates(), ERR_NONE);
  // A new date text: converted on the next pass, and its verdict is the new one.
  set_text(area.cfg(2).caldate, "231001");
  pass();
  EXPECT_EQ(ZUL_MODULE_CTRL::cal_conversions - before, 1u);
  EXPECT_EQ(ctrl->check_cal_dates(), ERR_CAL_PAST_DUE);
  set_text(area.cfg(2).caldate, "250101");
  pass();
  // The due second within a day is met without a conversion; the next day converts once.
  before = ZUL_MODULE_CTRL::cal_conversions;
  const int64_t due = ZUL_MODULE_CTRL::cal_date_start("250101") + 390 * DAY_S;
  clock.set_wall(due - 1);
  pass();
  const unsigned on_that_day = ZUL_MODULE_CTRL::cal_conversions;
  EXPECT_EQ(ctrl->check_cal_dates(), ERR_NONE);
  clock.set_wall(due);
  pass();
  EXPECT_EQ(ctrl->check_cal_dates(), ERR_CAL_DUE);
  EXPECT_LE(ZUL_MODULE_CTRL::cal_conversions - on_that_day, 1u);
  EXPECT_LE(ZUL_MODULE_CTRL::cal_conversions - before, 2u);
}

// ---- one pass over odd slots --------------------------------------------------------

TEST_F(ModuleCtrl, DisconnectedAndDcSlotsGiveZeroWithoutErrors) {
  struct {
    const char* what;
    uint8_t connected;
    uint32_t type;
  } cases[] = {{"empty slot", 0, DC}, {"disconnected H2O", 0, H2O}, {"connected DC", 1, DC}};
  for (const auto& c : cases) {
    auto s = make_ctrl(5);
    area.plug(5, static_cast<module_t>(c.type));
    area.data(5).is_connected = c.connected;
    area.data(5).rolling_average = 50.0;
    s->reading = 9.0;
    s->data_good = s->stable = true;
    for (int i = 0; i < 3; ++i) s->update_module(IDLE);
    EXPECT_EQ(s->reading, 0.0) << c.what;
    EXPECT_FALSE(s->data_good) << c.what;
    EXPECT_FALSE(s->stable) << c.what;
    EXPECT_EQ(s->get_active_module(), nullptr) << c.what;
    EXPECT_TRUE(env.take_errors().empty()) << c.what;
  }
}

TEST_F(ModuleCtrl, UnknownTypeRecordedOnceNotEveryPass) {
  area.plug(2, static_cast<module_t>(9));
  for (int i = 0; i < 10; ++i) pass();
  // Each condition once: no calculation for the type, no calibration check, no
  // reading, and the calibration verdict after it lasted six passes.
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_GENERIC), 4);
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_TRUE(env.take_errors().empty());
  EXPECT_EQ(ctrl->reading, 0.0);
}

TEST_F(ModuleCtrl, DcTypeClearsAndKeepsSelection) {
  EXPECT_TRUE(ctrl->ready_to_test);
  pass();  // an empty slot reads as DC
  EXPECT_FALSE(ctrl->ready_to_test);
  ctrl->set_ready_to_test(true);
  EXPECT_FALSE(ctrl->ready_to_test);
  area.plug(2, SO2);
  pass();
  ctrl->set_ready_to_test(true);
  EXPECT_TRUE(ctrl->ready_to_test);
  ctrl->set_ready_to_test(false);
  EXPECT_FALSE(ctrl->ready_to_test);
}

TEST_F(ModuleCtrl, ModuleDataCopy) {
  area.plug(2, O2);
  area.data(2).rolling_average = 20.5;
  pass();
  module_sens_data_t out;
  EXPECT_EQ(ctrl->get_module_data(&out), ERR_NONE);
  EXPECT_EQ(std::memcmp(&out, &ctrl->local_data(), sizeof out), 0);
  EXPECT_EQ(out.rolling_average, 20.5);
  EXPECT_EQ(ctrl->get_module_data(nullptr), ERR_GENERIC);
}

TEST_F(ModuleCtrl, QueriesWithoutModule) {
  EXPECT_FALSE(ctrl->get_is_contaminant());
  EXPECT_FALSE(ctrl->get_is_vacuumable());
  EXPECT_EQ(ctrl->get_max_runtime(), 0u);
  EXPECT_EQ(ctrl->get_max_flowtime(), 0u);
  const auto errs = env.take_errors();
  EXPECT_EQ(count_errors(errs, "zul_module_ctrl", ERR_GENERIC), 2);
  EXPECT_EQ(count_errors(errs, "zul_module_ctrl", ERR_BAD_ARG), 2);
}

// ---- test record ------------------------------------------------------------------

// The fields of a module's test record that the slot controller fills.
struct test_record {
  bool selected = false;
  char sn[16] = {};
  module_t module_type = DC;
  uint32_t state = 0;
  double reading = 0;
  uint8_t channel = 0;
  module_sens_cfg_t cfg;
  double min_threshold = 0, max_threshold = 0, stddev_threshold = 0;
  uint32_t runtime = 0, max_runtime = 0;
};

TEST_F(ModuleCtrl, FillsStaticPartOfTestRecord) {
  area.plug(2, SF6);
  std::memset(area.cfg(2).sn, 'Q', 16);  // a full 16-byte serial number
  area.cfg(2).a0 = 0.5;
  pass();
  test_record r;
  r.state = 3;
  ctrl->fill_test_data(r);
  EXPECT_EQ(r.channel, 2);
  EXPECT_EQ(r.module_type, SF6);
  EXPECT_EQ(std::string(r.sn, 16), std::string(16, 'Q'));
  EXPECT_EQ(std::memcmp(&r.cfg, &area.cfg(2), sizeof r.cfg), 0);
  EXPECT_EQ(r.min_threshold, 97.0);
  EXPECT_EQ(r.max_threshold, MODULE_NO_LIMIT);
  EXPECT_EQ(r.stddev_threshold, 0.05);
  EXPECT_EQ(r.max_runtime, 90000u + 20000u);
  EXPECT_EQ(r.state, 3u);  // the dynamic part is not touched
}

TEST_F(ModuleCtrl, TestRecordUntouchedWithoutModule) {
  test_record r;
  r.channel = 7;
  ctrl->fill_test_data(r);
  EXPECT_EQ(r.channel, 7);
  EXPECT_EQ(r.max_runtime, 0u);
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_BAD_ARG), 1);
}

// ---- solenoids ----------------------------------------------------------------------

TEST_F(ModuleCtrl, SolenoidLinesFollowOpenAndClose) {
  area.plug(2, H2O);
  pass();
  EXPECT_EQ(ctrl->openSA(), ERR_NONE);
  EXPECT_EQ(sim->level(GPIO_CHIP_0_31, SA_LINE), 1);
  EXPECT_EQ(sim->level(GPIO_CHIP_0_31, SB_LINE), 0);
  EXPECT_EQ(ctrl->openSB(), ERR_NONE);
  EXPECT_EQ(sim->level(GPIO_CHIP_0_31, SB_LINE), 1);
  EXPECT_EQ(ctrl->closeSA(), ERR_NONE);
  EXPECT_EQ(ctrl->closeSB(), ERR_NONE);
  EXPECT_EQ(sim->level(GPIO_CHIP_0_31, SA_LINE), 0);
  EXPECT_EQ(sim->level(GPIO_CHIP_0_31, SB_LINE), 0);
  EXPECT_TRUE(reader.take().empty());  // no interlock for other types
}

TEST_F(ModuleCtrl, SlotsWithoutSolenoidsAnswer8) {
  for (uint8_t slot : {9, 10, 11}) {
    auto s = make_ctrl(slot);
    EXPECT_EQ(s->openSA(), ERR_GPIO_MISSING);
    EXPECT_EQ(s->closeSB(), ERR_GPIO_MISSING);
    const auto errs = env.take_errors();
    ASSERT_EQ(errs.size(), 1u);  // the same record twice raises its count
    EXPECT_EQ(errs[0].code, ERR_GPIO_MISSING);
    EXPECT_EQ(errs[0].value, slot + 1);
    EXPECT_EQ(errs[0].count, 2u);
  }
}

// The whole image of a configuration request for slot 2: the area's record of the
// slot with word 0 of the type views set (so2_sol: 1 closed, 0 open; heatpin), offset 384.
image spec_word_request(const module_sens_cfg_t& published, uint32_t word) {
  module_sens_cfg_t c = published;
  c.spec.so2.so2_sol = word;
  image b = blank(2, 0);
  put_cfg(b, c);
  put_u32(b, 424, 384);
  return b;
}

TEST_F(ModuleCtrl, So2InterlockSeesValvesFromBeforeTheChange) {
  area.plug(2, SO2);
  area.cfg(2).spec.so2.so2_sol = 1;
  pass();
  // Both closed before openSA: the SO2 solenoid opens.
  EXPECT_EQ(ctrl->openSA(), ERR_NONE);
  EXPECT_EQ(one_request(), spec_word_request(area.cfg(2), 0));
  // SA open before openSB: it closes again.
  EXPECT_EQ(ctrl->openSB(), ERR_NONE);
  EXPECT_EQ(one_request(), spec_word_request(area.cfg(2), 1));
  // Already closed while SA or SB stays open: nothing more is sent.
  EXPECT_EQ(ctrl->closeSA(), ERR_NONE);
  EXPECT_EQ(ctrl->closeSB(), ERR_NONE);
  EXPECT_TRUE(reader.take().empty());
  EXPECT_EQ(ctrl->local_cfg().spec.so2.so2_sol, 1u);
  EXPECT_EQ(sim->level(GPIO_CHIP_0_31, SA_LINE), 0);
  EXPECT_EQ(sim->level(GPIO_CHIP_0_31, SB_LINE), 0);
}

TEST_F(ModuleCtrl, So2InterlockClosesOnReadFailure) {
  area.plug(2, SO2);
  area.cfg(2).spec.so2.so2_sol = 0;  // open
  pass();
  ASSERT_TRUE(sim->set_faults(GPIO_CHIP_0_31, SB_LINE, zul::gpio_sim::FAULT_READ));
  EXPECT_EQ(ctrl->check_so2_solenoid(), ERR_SO2_SOLENOID);
  EXPECT_EQ(one_request(), spec_word_request(area.cfg(2), 1));
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_GPIO_GET), 1);
}

TEST_F(ModuleCtrl, So2InterlockNeedsBothLines) {
  auto s = make_ctrl(10);
  area.plug(10, SO2);
  s->update_module(IDLE);
  EXPECT_EQ(s->check_so2_solenoid(), ERR_GENERIC);
  EXPECT_TRUE(reader.take().empty());
}

TEST_F(ModuleCtrl, So2SolenoidSentOnlyOnChange) {
  area.plug(2, SO2);
  area.cfg(2).spec.so2.so2_sol = 1;
  pass();
  EXPECT_EQ(ctrl->close_so2_solenoid(), ERR_NONE);
  EXPECT_TRUE(reader.take().empty());
  EXPECT_EQ(ctrl->open_so2_solenoid(), ERR_NONE);
  EXPECT_EQ(one_request(), spec_word_request(area.cfg(2), 0));
  EXPECT_EQ(ctrl->open_so2_solenoid(), ERR_NONE);
  EXPECT_TRUE(reader.take().empty());
}

TEST_F(ModuleCtrl, HeatpinOnlyForH2oAndOnlyOnChange) {
  area.plug(2, H2O);
  pass();
  area.cfg(2).a2 = 0.75;  // the rest of the record travels along
  pass();
  EXPECT_EQ(ctrl->set_heatpin(true), ERR_NONE);
  // Word 0 of the type views is heatpin for H2O, as so2_sol for SO2.
  EXPECT_EQ(one_request(), spec_word_request(area.cfg(2), 1));
  EXPECT_EQ(ctrl->set_heatpin(true), ERR_NONE);
  EXPECT_TRUE(reader.take().empty());
  EXPECT_EQ(ctrl->set_heatpin(false), ERR_NONE);
  EXPECT_EQ(one_request(), spec_word_request(area.cfg(2), 0));

  area.plug(2, SF6);
  pass();
  EXPECT_EQ(ctrl->set_heatpin(true), ERR_NONE);
  EXPECT_TRUE(reader.take().empty());
  EXPECT_EQ(ctrl->local_cfg().spec.h2o.heatpin, 0u);
}

}  // namespace

// ---- the module server's end ------------------------------------------------------


namespace {

class ServerWatch : public zul_test::module_fixture {
 protected:
  void SetUp() override {
    module_fixture::SetUp();
    a = make_ctrl(0);
    b = make_ctrl(1);
    module_list[0] = a.get();
    module_list[1] = b.get();
    area.plug(0, SO2);
    area.plug(1, H2O);
  }
  void TearDown() override {
    module_list[0] = module_list[1] = nullptr;
    module_fixture::TearDown();
  }
  void pass() {
    area.touch_all();
    a->update_module(IDLE);
    b->update_module(IDLE);
  }
  std::unique_ptr<ZUL_MODULE_CTRL> a, b;
};

// zul_mod killed: its last records stay in the area, connected and frozen. Every slot
// must read as unplugged (as zul_mod itself shows a module that went away) until the
// restarted service has announced its slots again.
TEST_F(ServerWatch, EndedServerMakesEverySlotUnpluggedUntilItAnnouncesItself) {
  MODULES_SERVER_WATCH& w = modules_server_watch();
  area.shm->server_pid = static_cast<int32_t>(getpid());
  EXPECT_TRUE(w.check());
  pass();
  EXPECT_TRUE(a->is_connected());
  EXPECT_TRUE(b->is_connected());
  EXPECT_FALSE(w.notice_started()) << "nothing was lost";

  const int32_t dead = static_cast<int32_t>(zul_test::ended_process());
  area.shm->server_pid = dead;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(w.check());
    pass();
  }
  EXPECT_FALSE(modules_server_alive());
  EXPECT_FALSE(a->is_connected());
  EXPECT_FALSE(b->is_connected());
  EXPECT_TRUE(a->ready_to_test) << "the selection is kept, as for a module that is only unplugged";
  EXPECT_EQ(a->reading, 0.0);
  const auto errs = env.take_errors();
  EXPECT_EQ(zul_test::count_errors(errs, "zul_module_ctrl", ERR_MODULE_SERVICE), 1);

  // A notice from a server that is gone as well changes nothing.
  EXPECT_TRUE(w.notice_started());
  EXPECT_FALSE(w.alive());

  area.shm->server_pid = static_cast<int32_t>(getpid());
  EXPECT_FALSE(w.check()) << "a live pid alone is not enough: the slots are not probed yet";
  EXPECT_TRUE(w.notice_started());
  EXPECT_TRUE(w.alive());
  pass();
  EXPECT_TRUE(a->is_connected());
  EXPECT_TRUE(b->is_connected());
}

// The server's process is looked up a few times a second, not on every control pass;
// its end is still seen within one period.
TEST_F(ServerWatch, ServerIsLookedUpAtMostEveryPeriodAndItsEndStillSeen) {
  MODULES_SERVER_WATCH& w = modules_server_watch();
  zul_test::paused_child server_process;
  const pid_t server = server_process.pid();
  ASSERT_GT(server, 1);
  area.shm->server_pid = static_cast<int32_t>(server);
  EXPECT_TRUE(w.check());
  ASSERT_TRUE(zul_test::signal_child(server, SIGKILL));
  server_process.reap();
  clock.advance_ms(MODULES_SERVER_WATCH::LIVENESS_PERIOD_MS - 1);
  EXPECT_TRUE(w.check()) << "not looked up again within the period";
  clock.advance_ms(1);
  EXPECT_FALSE(w.check());
  pass();
  EXPECT_FALSE(a->is_connected());
}

// Before any server attached (pid 0) there is nothing to lose.
TEST_F(ServerWatch, NoPublishedPidIsNoLoss) {
  area.shm->server_pid = 0;
  EXPECT_TRUE(modules_server_watch().check());
  pass();
  EXPECT_TRUE(a->is_connected());
}

}  // namespace

namespace {

// A slot whose record zul_mod stops refreshing (zul_mod stopped or stuck): once the
// record has stood still for three of the gaps seen between its refreshes (never less
// than 3 s), it reads as unplugged, never as its frozen values; a refresh brings it back.
TEST_F(ModuleCtrl, RecordNotRefreshedWithinItsBoundReadsAsUnplugged) {
  struct pace_case {
    int64_t gap_ms;    // zul_mod's pace: one refresh of the slot per gap
    int64_t bound_ms;  // how long the record may then stand still
  };
  const pace_case cases[] = {{200, 3000}, {1000, 3000}, {5000, 15000}};
  for (const pace_case& c : cases) {
    SCOPED_TRACE("gap " + std::to_string(c.gap_ms));
    ctrl = make_ctrl(2);
    area.plug(2, H2O);
    area.data(2).rolling_average = -40.0;
    for (int i = 0; i < 5; ++i) {
      clock.advance_ms(c.gap_ms);
      pass();
      EXPECT_TRUE(ctrl->is_connected());
    }
    clock.advance_ms(c.bound_ms - 100);
    ctrl->update_module(IDLE);  // no refresh
    EXPECT_TRUE(ctrl->is_connected());
    clock.advance_ms(200);
    ctrl->update_module(IDLE);
    EXPECT_FALSE(ctrl->is_connected());
    EXPECT_EQ(ctrl->local_data().rolling_average, 0.0);
    EXPECT_EQ(ctrl->get_active_module(), nullptr);
    EXPECT_FALSE(ctrl->data_good);
    pass();  // refreshed again
    EXPECT_TRUE(ctrl->is_connected());
    EXPECT_EQ(ctrl->local_data().rolling_average, -40.0);
  }
  EXPECT_GE(count_errors(env.take_errors(), "zul_module_ctrl", ERR_NO_DATA), 3);
}

// The refresh count moves only with zul_mod's publications.
TEST_F(ModuleCtrl, RefreshCountFollowsThePublications) {
  area.plug(2, SO2);
  pass();
  const uint64_t first = ctrl->refresh_count();
  ctrl->update_module(IDLE);
  ctrl->update_module(IDLE);
  EXPECT_EQ(ctrl->refresh_count(), first);
  pass();
  pass();
  EXPECT_EQ(ctrl->refresh_count(), first + 2);
}

// A live process that holds the slot's data lock: the reading cannot be taken, so the
// slot reads as unplugged rather than as the last copy.
TEST_F(ModuleCtrl, DataLockHeldByALiveProcessReadsAsUnplugged) {
  area.plug(2, SO2);
  area.data(2).rolling_average = 0.0;
  pass();
  ASSERT_TRUE(ctrl->is_connected());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    TAV_SEM sem(&area.shm->data_sem[2], false);
    const char ok = sem.tav_sem_pend() == 0 ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 1);
  pass();  // the pend gives up after its bound
  EXPECT_FALSE(ctrl->is_connected());
  pass();
  EXPECT_FALSE(ctrl->is_connected());
  ASSERT_GT(holder, 1);
  ASSERT_TRUE(zul_test::signal_child(holder, SIGKILL));
  zul_test::wait_child(holder);
  pass();  // the dead holder's lock is taken over
  EXPECT_TRUE(ctrl->is_connected());
}

}  // namespace
