// The water-vapour formulas against published reference values.
#include <gtest/gtest.h>

#include <cmath>

#include "water_vapour.h"

namespace {

constexpr double ONE_BAR_PA = 99999.96973;  // 14.50377 psi x 6894.757 Pa/psi

struct pressure_case {
  const char* what;
  double (*fn)(double);
  double t;
  double expected_pa;
  double tol_pa;
};
void PrintTo(const pressure_case& c, std::ostream* os) { *os << c.what << "(" << c.t << ")"; }

// Saturation vapour pressures to the digits of the reference tables: the triple point
// 611.657 Pa, the steam tables' 2.339 kPa (20 degC, as 2339.26) and 12.352 kPa (50 degC),
// and 12.84 Pa over ice at -40 degC.
class SaturationPressure : public ::testing::TestWithParam<pressure_case> {};

TEST_P(SaturationPressure, MatchesReferenceTable) {
  const pressure_case& c = GetParam();
  EXPECT_NEAR(c.fn(c.t), c.expected_pa, c.tol_pa) << c.what << " at " << c.t;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaturationPressure,
    ::testing::Values(pressure_case{"Ew", Ew, 20.0, 2339.26, 0.005}, pressure_case{"Ew", Ew, 50.0, 12352.0, 1.0},
                      pressure_case{"Ew", Ew, 0.01, 611.657, 0.0005}, pressure_case{"Ei", Ei, 0.01, 611.657, 0.0005},
                      pressure_case{"Ei", Ei, -40.0, 12.84, 0.005}, pressure_case{"E", E, 20.0, 2339.26, 0.005},
                      pressure_case{"E", E, 50.0, 12352.0, 1.0}, pressure_case{"E", E, 0.01, 611.657, 0.0005},
                      pressure_case{"E", E, -40.0, 12.84, 0.005}));

TEST(WaterVapour, SwitchesFromIceToWaterStrictlyAboveTripletPoint) {
  // At 0.01 itself the ice formula applies; the two agree there to a few micro-pascal.
  EXPECT_EQ(E(0.01), Ei(0.01));
  EXPECT_NEAR(Ew(0.01), Ei(0.01), 0.001);
  EXPECT_EQ(E(0.02), Ew(0.02));
  EXPECT_EQ(E(-10.0), Ei(-10.0));
  // A value that is not a number takes the ice branch and stays not a number.
  EXPECT_TRUE(std::isnan(E(std::nan(""))));
}

struct round_trip_case {
  double t;
  double tol;
};
void PrintTo(const round_trip_case& c, std::ostream* os) { *os << c.t; }

class DewFrostRoundTrip : public ::testing::TestWithParam<round_trip_case> {};

// FP(E(t)) gives t back: the frost point below the triple point, the dew point above it.
TEST_P(DewFrostRoundTrip, FrostOrDewPointInvertsSaturationPressure) {
  const round_trip_case& c = GetParam();
  EXPECT_NEAR(FP(E(c.t)), c.t, c.tol) << c.t;
}

INSTANTIATE_TEST_SUITE_P(Table, DewFrostRoundTrip,
                         ::testing::Values(round_trip_case{-60.0, 1e-4}, round_trip_case{-40.0, 5e-5},
                                           round_trip_case{-10.0, 1e-4}, round_trip_case{0.0, 1e-4},
                                           round_trip_case{5.0, 1e-4}, round_trip_case{20.0, 5e-5},
                                           round_trip_case{50.0, 1e-4}));

TEST(WaterVapour, DewPointOfWorkedExample) {
  EXPECT_NEAR(DP(2339.26), 20.0000, 5e-5);
  // Above 0.01 FP answers the dew point, not the frost point.
  EXPECT_EQ(FP(2339.26), DP(2339.26));
}

TEST(WaterVapour, FrostPointBelowTriplePointDiffersFromDewPoint) {
  // Over ice the frost point lies above the dew point of the same vapour pressure.
  const double e = Ei(-20.0);
  EXPECT_NEAR(FP(e), -20.0, 5e-5);
  EXPECT_LT(DP(e), FP(e) - 1.0);
}

TEST(WaterVapour, NoVapourPressureGivesNotANumber) {
  EXPECT_TRUE(std::isnan(FP(0.0)));
  EXPECT_TRUE(std::isnan(FP(-1.0)));
}

TEST(WaterVapour, MoistureRatiosAtOneBar) {
  // -40 degC frost point at one bar: 128.37 ppmv; by mass in SF6 15.83 ppmw.
  EXPECT_NEAR(FP2VR(-40.0, ONE_BAR_PA) * 1000000.0, 128.37, 0.005);
  EXPECT_NEAR(FP2MR(-40.0, ONE_BAR_PA, 18.01528, 146.0554192) * 1000000.0, 15.83, 0.005);
  // The mass ratio is the volume ratio scaled by the molar masses.
  EXPECT_NEAR(FP2MR(-20.0, 50000.0, 18.0, 36.0), FP2VR(-20.0, 50000.0) / 2.0, 1e-15);
}

TEST(WaterVapour, PpmvToDewPointInvertsVolumeRatio) {
  EXPECT_NEAR(ppmv_to_dew_point(128.3685, ONE_BAR_PA), -40.0, 1e-3);
  EXPECT_NEAR(ppmv_to_dew_point(FP2VR(10.0, ONE_BAR_PA) * 1000000.0, ONE_BAR_PA), 10.0, 5e-5);
}

}  // namespace
