// Each module type's calculation, fed through the modules area into a slot controller.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "module_fixture.h"
#include "water_vapour.h"
#include "zul_module_calc.h"

using namespace MODULE_COMMON;
using zul_test::count_errors;

namespace {

// Used for both the sensor and the vessel pressure; where the two are equal, the H2O frost point
// at the vessel must equal the one at the sensor.
constexpr double ONE_BAR_PSI = 14.50377;
// NaN compares unequal to itself, so a row expecting it is checked with isnan, not with EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each test writes raw records, configuration and calculation settings, calls pass(), then reads
// the controller's own copy and its reading, data_good and stable. gtest builds a new fixture
// object for each test, so one test's module or settings do not reach the next through these
// members.
class ModuleCalc : public zul_test::module_fixture {
 protected:
  void SetUp() override {
    module_fixture::SetUp();
    // The controller exists before a test plugs a module or changes calc, so what a test sets has
    // to be picked up by a later pass and not at construction.
    ctrl = make_ctrl(0);
  }
  // One pass of the controller over what the area holds for slot 0.
  void pass() { ctrl->update_module(IDLE); }

  // Destroyed with the fixture object, which gtest does after TearDown, so the controller still
  // exists while the inherited TearDown runs.
  std::unique_ptr<ZUL_MODULE_CTRL> ctrl;
};

// ---- H2O ----------------------------------------------------------------------

TEST_F(ModuleCalc, H2oAtMinus40AndOneBar) {
  area.plug(0, H2O);
  area.data(0).rolling_average = -40.0;
  area.data(0).psi_rolling_average = ONE_BAR_PSI;
  area.data(0).spec.h2o.rh = 3.5;  // from the module, left alone
  calc.vessel_psia = ONE_BAR_PSI;
  pass();
  const h2o_data_t& v = ctrl->local_data().spec.h2o;
  EXPECT_NEAR(v.fp_ambient, -40.0, 5e-5);
  EXPECT_NEAR(v.fp_vessel, -40.0, 5e-5);
  // Here and for ppmw the tolerance is half a unit of the second decimal, the precision to which
  // the expected figures are written.
  EXPECT_NEAR(v.ppmv, 128.37, 0.005);
  EXPECT_NEAR(v.ppmw, 15.83, 0.005);
  EXPECT_EQ(v.rh, 3.5);
  EXPECT_DOUBLE_EQ(ctrl->reading, v.fp_ambient);
  EXPECT_TRUE(ctrl->data_good);  // -40 < -36
}

TEST_F(ModuleCalc, H2oVesselFrostPointFollowsVesselPressure) {
  // At twice the sensor pressure the vessel holds twice the vapour pressure; the
  // reading stays the one-bar value.
  area.plug(0, H2O);
  area.data(0).rolling_average = -30.0;
  area.data(0).psi_rolling_average = ONE_BAR_PSI;
  calc.vessel_psia = 2 * ONE_BAR_PSI;
  pass();
  const h2o_data_t& v = ctrl->local_data().spec.h2o;
  EXPECT_NEAR(v.fp_ambient, -30.0, 1e-4);
  EXPECT_NEAR(v.fp_vessel, FP(2 * E(-30.0)), 1e-9);
  // A plain bound that does not go through the helper functions of the line above: an expected
  // value computed by helpers alone would not show that the frost point really moved up from -30.
  EXPECT_GT(v.fp_vessel, -25.0);
  EXPECT_NEAR(ctrl->reading, -30.0, 1e-4);
  EXPECT_FALSE(ctrl->data_good);  // -30 is above the -36 limit
}

TEST_F(ModuleCalc, H2oLimitIsStrictAndReadLive) {
  area.plug(0, H2O);
  area.data(0).rolling_average = -40.0;
  area.data(0).psi_rolling_average = ONE_BAR_PSI;
  // The same -40 is judged twice: it is not below -45, but it is below -39. Module and controller
  // stay the same between the passes, so a limit cached at plug-in would fail the second check.
  calc.sc.module_cfg[H2O].avg_max = -45.0;
  pass();
  EXPECT_FALSE(ctrl->data_good);
  calc.sc.module_cfg[H2O].avg_max = -39.0;
  pass();
  EXPECT_TRUE(ctrl->data_good);
}

struct h2o_bad_case {
  const char* what;
  double sensor_psia;
  TAV_ERR_T vessel_err;
};
// gtest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its type.
// Without it the case is printed as raw bytes, including a pointer value that can differ between
// runs.
void PrintTo(const h2o_bad_case& c, std::ostream* os) { *os << c.what; }

class H2oUnusable : public ModuleCalc, public ::testing::WithParamInterface<h2o_bad_case> {};

// No usable value: all six H2O values zero, reading 0, not good; a vessel failure is
// recorded once however many passes it lasts, an unusable sensor value not at all.
TEST_P(H2oUnusable, ZeroesEveryValue) {
  const h2o_bad_case& c = GetParam();
  area.plug(0, H2O);
  area.data(0).rolling_average = -40.0;
  area.data(0).psi_rolling_average = c.sensor_psia;
  // Six distinct non-zero values, so a zero afterwards must have been written by the pass. That
  // includes rh, which a pass with usable input leaves alone.
  area.data(0).spec.h2o = {1, 2, 3, 4, 5, 6};
  calc.vessel_err = c.vessel_err;
  // One pass could not tell an error recorded once from an error recorded on every pass.
  for (int i = 0; i < 3; ++i) pass();
  const h2o_data_t& v = ctrl->local_data().spec.h2o;
  for (double x : {v.fp_ambient, v.fp_vessel, v.ppmv, v.ppmw, v.rh, v.rhraw}) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(ctrl->reading, 0.0);
  EXPECT_FALSE(ctrl->data_good);
  const auto errs = env.take_errors();
  EXPECT_EQ(count_errors(errs, "zul_module_ctrl", c.vessel_err), c.vessel_err ? 1 : 0) << c.what;
}

// Each row spoils one input only: the two sensor rows have a working vessel pressure, and the
// vessel row has a normal sensor pressure.
INSTANTIATE_TEST_SUITE_P(Table, H2oUnusable,
                         ::testing::Values(h2o_bad_case{"sensor pressure 0", 0.0, ERR_NONE},
                                           h2o_bad_case{"negative sensor pressure", -3.0, ERR_NONE},
                                           h2o_bad_case{"no vessel pressure", ONE_BAR_PSI, ERR_NO_VESSEL_SENSOR}));

// ---- SF6 ----------------------------------------------------------------------

struct sf6_case {
  const char* what;
  double percent;
  double sensor_psia;
  // In the order in which the test copies them into the slot's SF6 configuration. They set the
  // pressure compensation: in the compensated row 11 psia x 100 gives 1100 against pnorm 1000, and
  // 98 / 1.2 is about 81.67.
  double pfactor, pthous, pnorm, psi2mbar;
  // Turns off both the limiting to the range and the rule that 1 % or less reads 0, so 0.8 stays
  // 0.8 and 120 stays 120. A configuration with pnorm 0 still reads 0.
  bool unclamped;
  double expected;
  // Judged on the resulting reading, not on the raw percentage: 98 % is above the limit of 97, but
  // compensated to about 81.67 it is not good.
  bool good;
};
void PrintTo(const sf6_case& c, std::ostream* os) { *os << c.what; }

class Sf6Reading : public ModuleCalc, public ::testing::WithParamInterface<sf6_case> {};

TEST_P(Sf6Reading, CompensatesLimitsAndJudges) {
  const sf6_case& c = GetParam();
  area.plug(0, SF6);
  area.data(0).rolling_average = c.percent;
  area.data(0).psi_rolling_average = c.sensor_psia;
  // A marker unlike any percentage in the table; it must come through the pass unchanged.
  area.data(0).spec.sf6.sf6_raw = 42.0;
  area.cfg(0).spec.sf6 = {c.pfactor, c.pthous, c.pnorm, c.psi2mbar};
  ctrl->sf6_unclamped = c.unclamped;
  pass();
  EXPECT_NEAR(ctrl->reading, c.expected, 1e-9) << c.what;
  EXPECT_EQ(ctrl->data_good, c.good) << c.what;
  const sf6_data_t& v = ctrl->local_data().spec.sf6;
  EXPECT_EQ(v.sf6_raw, 42.0);
  // Matters for the rows with pnorm or pthous 0: a zero divisor must not leave infinity or NaN in
  // the derived values while the reading itself looks like a plain 0.
  EXPECT_TRUE(std::isfinite(v.cf4) && std::isfinite(v.n2)) << c.what;
}

// psi2mbar 100 and pnorm 1000 make 10 psia the reference pressure (no compensation).
INSTANTIATE_TEST_SUITE_P(
    Table, Sf6Reading,
    ::testing::Values(sf6_case{"reference pressure", 99.0, 10.0, 1, 1000, 1000, 100, false, 99.0, true},
                      sf6_case{"at the limit 97 (strict)", 97.0, 10.0, 1, 1000, 1000, 100, false, 97.0, false},
                      sf6_case{"0.8 % becomes 0", 0.8, 10.0, 1, 1000, 1000, 100, false, 0.0, false},
                      sf6_case{"exactly 1 % becomes 0", 1.0, 10.0, 1, 1000, 1000, 100, false, 0.0, false},
                      sf6_case{"0.8 % unclamped", 0.8, 10.0, 1, 1000, 1000, 100, true, 0.8, false},
                      sf6_case{"above max", 120.0, 10.0, 1, 1000, 1000, 100, false, 100.0, true},
                      sf6_case{"above max unclamped", 120.0, 10.0, 1, 1000, 1000, 100, true, 120.0, true},
                      sf6_case{"below min", -5.0, 10.0, 1, 1000, 1000, 100, false, 0.0, false},
                      // (1100 - 1000) / 1000 x 2 / 1 = 0.2: 98 / 1.2
                      sf6_case{"compensated", 98.0, 11.0, 2, 1, 1000, 100, false, 98.0 / 1.2, false},
                      sf6_case{"pnorm 0", 99.0, 10.0, 1, 1000, 0, 100, false, 0.0, false},
                      sf6_case{"pthous 0", 99.0, 10.0, 1, 0, 1000, 100, false, 0.0, false},
                      sf6_case{"pnorm 0 unclamped", 99.0, 10.0, 1, 1000, 0, 100, true, 0.0, false}));

TEST_F(ModuleCalc, Sf6CarrierValues) {
  area.plug(0, SF6);
  area.data(0).psi_rolling_average = 10.0;
  area.cfg(0).spec.sf6 = {1, 1000, 1000, 100};
  // At 50 % the linear formula gives 88.412545 - 43.925152 = 44.487393. The 0.5 % row shows the
  // order of steps: the reading is first set to 0 by the 1 % rule, and the carrier values follow
  // from that 0, hence 88.412545 and 100 rather than 99.5.
  struct {
    double percent, cf4, n2;
  } cases[] = {{100.0, 0.5622, 0.0}, {50.0, 88.412545 - 0.87850303 * 50.0, 50.0}, {0.5, 88.412545, 100.0}};
  for (const auto& c : cases) {
    area.data(0).rolling_average = c.percent;
    pass();
    EXPECT_NEAR(ctrl->local_data().spec.sf6.cf4, c.cf4, 1e-4) << c.percent;
    EXPECT_NEAR(ctrl->local_data().spec.sf6.n2, c.n2, 1e-12) << c.percent;
  }
}

TEST_F(ModuleCalc, Sf6RangeFromControllerConfigurationIsReadLive) {
  area.plug(0, SF6);
  area.data(0).rolling_average = 3.0;
  area.data(0).psi_rolling_average = 10.0;
  area.cfg(0).spec.sf6 = {1, 1000, 1000, 100};
  pass();
  EXPECT_EQ(ctrl->reading, 3.0);
  // The raw 3.0 does not change; only the lower end of the range moves above it, so the next pass
  // must lift the reading to 5.0.
  calc.cc.min = 5.0;
  pass();
  EXPECT_EQ(ctrl->reading, 5.0);
}

// ---- SO2, PSI, O2 ---------------------------------------------------------------

struct plain_case {
  module_t type;
  double rolling_average;
  double expected;
  bool good;
};
void PrintTo(const plain_case& c, std::ostream* os) { *os << module_type_name(c.type) << " " << c.rolling_average; }

class PlainReading : public ModuleCalc, public ::testing::WithParamInterface<plain_case> {};

TEST_P(PlainReading, RollingAverageWithoutNegatives) {
  const plain_case& c = GetParam();
  area.plug(0, c.type);
  area.data(0).rolling_average = c.rolling_average;
  area.data(0).spec.o2 = {7.0, 8.0};  // raw values stay as the module sent them
  pass();
  // A NaN average must reach the reading as NaN; turning it into 0 with the negatives would make a
  // missing value look like a good SO2 measurement.
  if (std::isnan(c.expected))
    EXPECT_TRUE(std::isnan(ctrl->reading));
  else
    EXPECT_EQ(ctrl->reading, c.expected);
  EXPECT_EQ(ctrl->data_good, c.good);
  EXPECT_EQ(ctrl->local_data().spec.o2.o2, 7.0);
}

// The limits themselves fail: 11.9 is good for SO2 and 12.0 is not, and O2 at 23.0 is not good
// either. The PSI rows expect a reading but never a good verdict.
INSTANTIATE_TEST_SUITE_P(Table, PlainReading,
                         ::testing::Values(plain_case{SO2, 11.9, 11.9, true}, plain_case{SO2, 12.0, 12.0, false},
                                           plain_case{SO2, -2.0, 0.0, true}, plain_case{SO2, NaN, NaN, false},
                                           plain_case{O2, 21.0, 21.0, true}, plain_case{O2, 23.0, 23.0, false},
                                           plain_case{O2, -0.5, 0.0, true}, plain_case{PSI, 5.0, 5.0, false},
                                           plain_case{PSI, -1.0, 0.0, false}));

// ---- stability ------------------------------------------------------------------

TEST_F(ModuleCalc, StableStrictlyBelowThreshold) {
  // One slot and one controller serve all rows in turn. PSI is not stable even at a deviation of
  // 0.0, because its threshold is 0 and 0 < 0 is false.
  struct {
    module_t type;
    double std_dev;
    bool stable;
  } cases[] = {{H2O, 0.004, true}, {H2O, 0.005, false}, {SF6, 0.049, true}, {SF6, 0.05, false},
               {PSI, 0.0, false},  {O2, 0.01, true},     {SO2, 0.2, false}};
  for (const auto& c : cases) {
    area.plug(0, c.type);
    area.data(0).psi_rolling_average = c.type == SF6 ? 10.0 : ONE_BAR_PSI;
    // SF6 gets a configuration whose reference is the 10 psia set above (10 x 100 = 1000). For the
    // other types the SF6 values are cleared, because the type views overlap and would otherwise
    // be read as that type's own settings.
    area.cfg(0).spec.sf6 = c.type == SF6 ? sf6_cfg_t{1, 1000, 1000, 100} : sf6_cfg_t{};
    area.data(0).rolling_std_dev = c.std_dev;
    pass();
    EXPECT_EQ(ctrl->stable, c.stable) << c.type << " " << c.std_dev;
  }
}

// ---- timings, limits and groups -------------------------------------------------

struct timing_case {
  const char* what;
  module_t type;
  uint32_t so2_ppm;
  uint32_t heat_first_test_day;
  bool new_day;
  // The longest flow time is the maximum stability time plus the gather time, for H2O 1002 + 1003
  // = 2005. The longest run time adds the heating time for H2O on the first test of a new day:
  // 2005 + 500000 = 502005.
  uint32_t min_st, max_st, gather, runtime, flow;
  double min_thresh, max_thresh, std_thresh;
  bool contaminant, vacuumable;
  uint64_t cal_s;
};
void PrintTo(const timing_case& c, std::ostream* os) { *os << c.what; }

class Timings : public ModuleCalc, public ::testing::WithParamInterface<timing_case> {};

// Distinct test settings per type show which setting feeds which answer.
TEST_P(Timings, FromTestConfigurationOfTheType) {
  const timing_case& c = GetParam();
  // The thousands digit names the type and the last digit the setting, so an answer taken from the
  // wrong type or field shows at once: 3002 can only be the second setting of type 3.
  for (unsigned t = 0; t < ZUL_NUM_MODULE_TYPES; ++t)
    calc.sc.module_cfg[t] = {1000 * t + 1, 1000 * t + 2, 1000 * t + 3, 0.1 * t, 10.0 * t, 20.0 * t};
  calc.sc.heat_first_test_day = c.heat_first_test_day;
  calc.sc.heat_bft_tm = 500000;
  calc.new_day = c.new_day;
  area.plug(0, c.type);
  // At 20 ppm both SO2 stability times become 120000 whatever the type's settings say, and the
  // sums follow: 120000 + 3003 = 123003. At 100 ppm the configured times apply.
  area.cfg(0).spec.so2.so2_ppm = c.so2_ppm;
  pass();
  EXPECT_EQ(ctrl->get_min_stability_runtime(), c.min_st);
  EXPECT_EQ(ctrl->get_max_stability_runtime(), c.max_st);
  EXPECT_EQ(ctrl->get_data_gather_tmout(), c.gather);
  EXPECT_EQ(ctrl->get_max_runtime(), c.runtime);
  EXPECT_EQ(ctrl->get_max_flowtime(), c.flow);
  ABSTRACT_MODULE* m = ctrl->get_active_module();
  // Stops the test here when no module is active, since the checks below dereference the pointer.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->get_min_threshold(), c.min_thresh);
  EXPECT_EQ(m->get_max_threshold(), c.max_thresh);
  // Needs the tolerant comparison: the setting is computed as 0.1 * t, and 0.1 * 3 is not the same
  // double as the literal 0.3.
  EXPECT_DOUBLE_EQ(m->get_stability_threshold(), c.std_thresh);
  EXPECT_EQ(ctrl->get_is_contaminant(), c.contaminant);
  EXPECT_EQ(ctrl->get_is_vacuumable(), c.vacuumable);
  EXPECT_EQ(m->get_cal_length_seconds(), c.cal_s);
  EXPECT_EQ(m->get_text(), "");
}

// Expected on the side where a type has no limit: H2O, SO2 and O2 have only an upper limit, SF6
// only a lower one, PSI neither.
constexpr double MAX = MODULE_NO_LIMIT;
// A month counts as 30 days (2592000 s), so this is 360 days and not a calendar year. SF6 is
// expected to have twice that.
constexpr uint64_t YEAR_S = 12 * 2592000ull;

INSTANTIATE_TEST_SUITE_P(
    Table, Timings,
    ::testing::Values(
        timing_case{"H2O", H2O, 0, 1, false, 1001, 1002, 1003, 2005, 2005, MAX, 20.0, 0.1, false, true, YEAR_S},
        timing_case{"H2O first test of the day", H2O, 0, 1, true, 1001, 1002, 1003, 502005, 2005, MAX, 20.0, 0.1,
                    false, true, YEAR_S},
        timing_case{"H2O day heating off", H2O, 0, 0, true, 1001, 1002, 1003, 2005, 2005, MAX, 20.0, 0.1, false,
                    true, YEAR_S},
        timing_case{"SF6", SF6, 0, 1, true, 2001, 2002, 2003, 4005, 4005, 20.0, MAX, 0.2, false, false, 2 * YEAR_S},
        timing_case{"SO2", SO2, 100, 1, true, 3001, 3002, 3003, 6005, 6005, MAX, 60.0, 0.3, true, false, YEAR_S},
        timing_case{"SO2 at 20 ppm", SO2, 20, 1, true, 120000, 120000, 3003, 123003, 123003, MAX, 60.0, 0.3, true,
                    false, YEAR_S},
        timing_case{"PSI", PSI, 0, 1, true, 0, 0, 0, 0, 0, MAX, MAX, 0.0, true, true, YEAR_S},
        timing_case{"O2", O2, 0, 1, true, 5001, 5002, 5003, 10005, 10005, MAX, 100.0, 0.5, false, false, YEAR_S}));

TEST_F(ModuleCalc, HeaterRuntimeOnlyForH2o) {
  calc.sc.heat_first_test_day = 1;
  calc.sc.heat_bft_tm = 300000;
  calc.new_day = true;
  area.plug(0, H2O);
  pass();
  EXPECT_EQ(ctrl->get_heater_runtime(), 300000u);
  area.plug(0, SF6);
  pass();
  EXPECT_EQ(ctrl->get_heater_runtime(), 0u);
  // Taken once after both queries, so the count also shows that the H2O query recorded no such
  // error; the single record belongs to the SF6 one.
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_GENERIC), 1);
}

TEST_F(ModuleCalc, TimingSumsDoNotWrap) {
  calc.sc.module_cfg[SF6].maxst_ms = 0xFFFFFF00u;
  calc.sc.module_cfg[SF6].max_gathertm_ms = 0x1000u;
  area.plug(0, SF6);
  pass();
  // The exact sum is 0x100000F00. Kept in 32 bits it would wrap to 0xF00, a limit of under four
  // seconds, so the result has to stop at the largest value instead.
  EXPECT_EQ(ctrl->get_max_flowtime(), 0xFFFFFFFFu);
}

// ---- O2 battery -----------------------------------------------------------------

TEST_F(ModuleCalc, O2BatteryLossReportedOncePerChange) {
  area.plug(0, O2);
  area.cfg(0).spec.o2.battery_good = 1;
  pass();
  // Taking the requests also empties the queue, so each later take sees only what was sent since
  // this one.
  EXPECT_TRUE(reader.take().empty());

  // Goes bad: one fault LED request and one 66, however many passes it stays bad.
  area.cfg(0).spec.o2.battery_good = 0;
  for (int i = 0; i < 4; ++i) pass();
  auto reqs = reader.take();
  // An assertion rather than an expectation, because reqs[0] is read next and must exist.
  ASSERT_EQ(reqs.size(), 1u);
  ZUL_MODULE_REQ req;
  // Copied out instead of cast, as a byte buffer need not be aligned for the structure.
  std::memcpy(&req, reqs[0].data(), sizeof req);
  EXPECT_EQ(req.kind, QUEUE_REQ_FAULT_LED);
  EXPECT_EQ(req.led, 1u);
  EXPECT_EQ(req.slot, 0);
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_O2_BATTERY), 1);

  // Good again, then bad again: reported again.
  area.cfg(0).spec.o2.battery_good = 1;
  // This pass is what arms the report again: the controller must see the battery good once before
  // the next loss counts as a change.
  pass();
  area.cfg(0).spec.o2.battery_good = 0;
  pass();
  pass();
  EXPECT_EQ(reader.take().size(), 1u);
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_O2_BATTERY), 1);
}

TEST_F(ModuleCalc, O2BatteryBadFromTheStartIsReported) {
  area.plug(0, O2);
  // No good state was seen before, so the controller's starting state must not pass for a loss
  // already reported. The second pass checks that the report is still made only once.
  area.cfg(0).spec.o2.battery_good = 0;
  pass();
  pass();
  EXPECT_EQ(reader.take().size(), 1u);
  EXPECT_EQ(count_errors(env.take_errors(), "zul_module_ctrl", ERR_O2_BATTERY), 1);
}

}  // namespace
