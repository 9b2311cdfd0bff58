// The MCP3424 conversion chain: counts -> volts -> loop current -> pressure,
// and the chip's tables (span, gain, scale and rate by resolution).
//
// Plain functions without state, shared by the ADC service and the simulated
// converter, which runs the same chain backwards.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace mcp_conv {

// Number of resolutions (12, 14, 16, 18 bit) and of gains (x1, x2, x4, x8).
inline constexpr unsigned RESOLUTION_COUNT = 4;
inline constexpr unsigned GAIN_COUNT = 4;

// Full scale of the conversion formula in volts: volts = FULL_SCALE_V / (S * G) * counts.
inline constexpr double FULL_SCALE_V = 4.096;

// Fraction of the span below which a reading counts as a low signal.
inline constexpr double LOW_SIGNAL_FRACTION = 0.03;

// Consecutive low readings that are still valid; the next one is not.
inline constexpr unsigned LOW_SIGNAL_VALID_READINGS = 21;

// Span S in counts of a resolution (0..3); any value above 3 takes the 18-bit row.
constexpr double span_counts(unsigned res) { return res == 0 ? 4096.0 : res == 1 ? 16384.0 : res == 2 ? 65536.0 : 262144.0; }

// Gain factor G of a gain (0..3 = x1..x8); any other value counts as x8.
constexpr double gain_factor(unsigned gain) { return gain == 0 ? 1.0 : gain == 1 ? 2.0 : gain == 2 ? 4.0 : 8.0; }

// Samples per second written to the sampling-frequency attribute for a resolution.
constexpr int rate_sps(unsigned res) { return res == 0 ? 240 : res == 1 ? 60 : res == 2 ? 15 : 3; }

// Nanovolts per count written to a channel's scale attribute (resolution and gain 0..3).
uint32_t scale_nv(unsigned res, unsigned gain);

// The scale attribute text of a resolution and gain, "0.%09u" of scale_nv: 12 bit x1 is "0.001000000".
std::string scale_text(unsigned res, unsigned gain);

// The sampling-frequency attribute text of a resolution ("240", "60", "15", "3").
std::string rate_text(unsigned res);

// Volts of a reading: FULL_SCALE_V / (S * G) * counts.
inline double counts_to_volts(double counts, unsigned res, unsigned gain) {
  return FULL_SCALE_V / (span_counts(res) * gain_factor(gain)) * counts;
}

// Counts below this threshold (S * G * 0.03) are a low signal.
inline double low_signal_threshold(unsigned res, unsigned gain) {
  return span_counts(res) * gain_factor(gain) * LOW_SIGNAL_FRACTION;
}

// Smallest and largest count the chip delivers at a resolution (two's complement over S).
inline int32_t min_counts(unsigned res) { return -static_cast<int32_t>(span_counts(res) / 2); }
inline int32_t max_counts(unsigned res) { return static_cast<int32_t>(span_counts(res) / 2) - 1; }

// Counts the chip reports for an input of volts: rounded and clamped to its range; NaN reads as 0.
int32_t volts_to_counts(double volts, unsigned res, unsigned gain);

// A cubic a0 + a1 x + a2 x^2 + a3 x^3 of any record with members a0..a3, in Horner's form.
template <class Poly>
double poly_value(const Poly& p, double x) {
  return p.a0 + (p.a1 + (p.a2 + p.a3 * x) * x) * x;
}

// The x at which the cubic (a0..a3) takes the value y, nearest to the linear estimate;
// NaN when there is none (a constant, or no real root found).
double poly_inverse(double a0, double a1, double a2, double a3, double y);

// As poly_inverse, for a record with members a0..a3.
template <class Poly>
double poly_inverse(const Poly& p, double y) {
  return poly_inverse(p.a0, p.a1, p.a2, p.a3, y);
}

// The resolution whose rate the sampling-frequency text names ("240" -> 0 ... "3" -> 3); -1 if none.
int resolution_of_rate_text(const std::string& text);

// The gain whose scale text at a resolution matches ("0.000015625" at 16 bit -> 2); -1 if none.
int gain_of_scale_text(unsigned res, const std::string& text);

// Time of one conversion in microseconds at a resolution, as the chip runs it
// (240, 60, 15 and 3.75 samples per second).
uint32_t conversion_time_us(unsigned res);

}  // namespace mcp_conv
