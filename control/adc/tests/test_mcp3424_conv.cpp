// The converter's tables and the counts <-> volts chain, against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mcp3424_conv.h"

namespace {

// One row of the table: resolution and gain as indexes from 0 to 3, and the text expected for
// them.
struct scale_case {
  unsigned res, gain;
  const char* text;
};

// "0.%09u" of the nanovolts per count, by resolution and gain.
const scale_case SCALE_CASES[] = {
    {0, 0, "0.001000000"}, {0, 1, "0.000500000"}, {0, 2, "0.000250000"}, {0, 3, "0.000125000"},
    {1, 0, "0.000250000"}, {1, 1, "0.000125000"}, {1, 2, "0.000062500"}, {1, 3, "0.000031250"},
    {2, 0, "0.000062500"}, {2, 1, "0.000031250"}, {2, 2, "0.000015625"}, {2, 3, "0.000007812"},
    {3, 0, "0.000015625"}, {3, 1, "0.000007812"}, {3, 2, "0.000003906"}, {3, 3, "0.000001953"},
};

TEST(Mcp3424Conv, ScaleTextsOfEveryResolutionAndGain) {
  for (const auto& c : SCALE_CASES) {
    SCOPED_TRACE(std::to_string(c.res) + "/" + std::to_string(c.gain));
    EXPECT_EQ(mcp_conv::scale_text(c.res, c.gain), c.text);
    // The simulated converter reads the same text back as the gain.
    EXPECT_EQ(mcp_conv::gain_of_scale_text(c.res, std::string(c.text) + "\n"), static_cast<int>(c.gain));
  }
}

TEST(Mcp3424Conv, RatesAndConversionTimesByResolution) {
  const struct {
    unsigned res;
    const char* text;
    uint32_t conv_us;
  } cases[] = {{0, "240", 4167}, {1, "60", 16667}, {2, "15", 66667}, {3, "3", 266667}};
  for (const auto& c : cases) {
    EXPECT_EQ(mcp_conv::rate_text(c.res), c.text);
    EXPECT_EQ(mcp_conv::resolution_of_rate_text(c.text), static_cast<int>(c.res));
    // The time is one second over the rate, rounded: 1000000 / 240 = 4167 us. At 18 bit it follows
    // 3.75 samples per second, not the "3" of the text, which would give 333333.
    EXPECT_EQ(mcp_conv::conversion_time_us(c.res), c.conv_us);
  }
  EXPECT_EQ(mcp_conv::resolution_of_rate_text("7"), -1);
  EXPECT_EQ(mcp_conv::resolution_of_rate_text(""), -1);
  EXPECT_EQ(mcp_conv::gain_of_scale_text(2, "0.001000000"), -1);  // a 12-bit value at 16 bit
}

TEST(Mcp3424Conv, CountsToVoltsAndLowSignalThreshold) {
  // The threshold is the same 0.12288 V in every row, expressed in counts: 122.88 * 1 mV or
  // 62914.56 * 1.953125 uV. Volts use the exact step and not the shortened scale text: 512000 *
  // 1.953 uV would miss 1.0 V by 64 uV.
  const struct {
    unsigned res, gain;
    double counts, volts, low;
  } cases[] = {
      {0, 0, 1000, 1.0, 122.88},        // 1 mV per count
      {0, 0, 122, 0.122, 122.88},
      {1, 1, 8000, 1.0, 983.04},        // 125 uV per count
      {2, 2, 1000, 0.015625, 7864.32},  // 15.625 uV per count
      {3, 0, 38400, 0.6, 7864.32},
      {3, 0, 71680, 1.12, 7864.32},
      {3, 3, 512000, 1.0, 62914.56},    // 1.953125 uV per count
      {3, 0, -12800, -0.2, 7864.32},
      {7, 9, 512000, 1.0, 62914.56},    // values above 3 take the last row and column
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    EXPECT_NEAR(mcp_conv::counts_to_volts(c.counts, c.res, c.gain), c.volts, 1e-12);
    EXPECT_NEAR(mcp_conv::low_signal_threshold(c.res, c.gain), c.low, 1e-9);
  }
}

TEST(Mcp3424Conv, VoltsToCountsRoundsAndClampsToTheChipRange) {
  // Values round to the nearest count and then clamp to the signed range of the resolution, -2048
  // to 2047 at 12 bit. At 18 bit x8, 1.0 V would be 512000 counts and stops at 131071. NAN gives
  // 0.
  const struct {
    double volts;
    unsigned res, gain;
    int32_t counts;
  } cases[] = {
      {1.0, 0, 0, 1000},      {1.0004, 0, 0, 1000},    {1.0006, 0, 0, 1001},  {5.0, 0, 0, 2047},
      {-5.0, 0, 0, -2048},    {1.12, 3, 0, 71680},     {3.0, 3, 0, 131071},   {0.6, 3, 0, 38400},
      {0.2, 3, 3, 102400},    {1.0, 3, 3, 131071},     {NAN, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volts);
    EXPECT_EQ(mcp_conv::volts_to_counts(c.volts, c.res, c.gain), c.counts);
  }
}

TEST(Mcp3424Conv, PolynomialsAndTheirInverse) {
  // A local type suffices because the functions only need members a0 to a3.
  struct poly {
    double a0, a1, a2, a3;
  };
  const poly bag{-15.0, 15.0, 0, 0};
  // -15 + 15 * 0.2 = -12.
  EXPECT_DOUBLE_EQ(mcp_conv::poly_value(bag, 0.2), -12.0);
  EXPECT_DOUBLE_EQ(mcp_conv::poly_inverse(bag, -12.0), 0.2);

  const poly cubic{1.0, 2.0, 0.5, 0.1};
  EXPECT_DOUBLE_EQ(mcp_conv::poly_value(cubic, 1.5), 5.4625);  // 1 + 3 + 1.125 + 0.3375
  // The inverse of a cubic is compared with a tolerance, unlike the straight line above.
  EXPECT_NEAR(mcp_conv::poly_inverse(cubic, 5.4625), 1.5, 1e-9);

  // A constant never reaches another value, so there is no inverse and the result is NaN.
  EXPECT_TRUE(std::isnan(mcp_conv::poly_inverse(poly{3.0, 0, 0, 0}, 1.0)));
}

}  // namespace
