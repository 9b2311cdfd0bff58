/*
 * Converts between resolution or gain indexes and the chip's attribute texts, and runs the count
 * and cubic formulas backwards. Index lookups clamp an out-of-range resolution or gain to the last
 * table entry, while the two text parsers answer -1 for whatever they cannot match.
 */
#include "mcp3424_conv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace mcp_conv {

namespace {

// Nanovolts per count by resolution (rows) and gain (columns), as the driver accepts them.
constexpr uint32_t SCALE_NV[RESOLUTION_COUNT][GAIN_COUNT] = {
    {1000000, 500000, 250000, 125000},
    {250000, 125000, 62500, 31250},
    {62500, 31250, 15625, 7812},
    {15625, 7812, 3906, 1953},
};

unsigned clamp_index(unsigned v, unsigned count) { return v < count ? v : count - 1; }

}  // namespace

uint32_t scale_nv(unsigned res, unsigned gain) {
  return SCALE_NV[clamp_index(res, RESOLUTION_COUNT)][clamp_index(gain, GAIN_COUNT)];
}

std::string scale_text(unsigned res, unsigned gain) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0.%09u", static_cast<unsigned>(scale_nv(res, gain)));
  return buf;
}

std::string rate_text(unsigned res) { return std::to_string(rate_sps(res)); }

int32_t volts_to_counts(double volts, unsigned res, unsigned gain) {
  // One volt at 12 bit x1 gives 1.0 * 4096 * 1 / 4.096 = 1000 counts; 2.5 V would give 2500 and is
  // held at 2047.
  const double counts = std::round(volts * span_counts(res) * gain_factor(gain) / FULL_SCALE_V);
  // NaN has to leave here: it fails both range comparisons below and would reach the integer cast,
  // which is undefined for it.
  if (std::isnan(counts)) return 0;
  if (counts < min_counts(res)) return min_counts(res);
  if (counts > max_counts(res)) return max_counts(res);
  return static_cast<int32_t>(counts);
}

double poly_inverse(double a0, double a1, double a2, double a3, double y) {
  if (a2 == 0.0 && a3 == 0.0) return a1 != 0.0 ? (y - a0) / a1 : NAN;
  // Newton's method from the linear estimate; the calibrations are nearly linear.
  double x = a1 != 0.0 ? (y - a0) / a1 : 0.0;
  // Relative to y above 1 and absolute below it, so a y near zero does not demand an unreachable
  // precision.
  const double tol = 1e-12 * (std::fabs(y) > 1.0 ? std::fabs(y) : 1.0);
  for (int i = 0; i < 200; ++i) {
    const double f = a0 + (a1 + (a2 + a3 * x) * x) * x - y;
    if (std::fabs(f) <= tol) return x;
    double df = a1 + (2.0 * a2 + 3.0 * a3 * x) * x;
    // Stands in for a zero slope, which would make the step a division by zero.
    if (df == 0.0) df = 1e-6;
    x -= f / df;
    if (!std::isfinite(x)) return NAN;
  }
  return NAN;
}

int resolution_of_rate_text(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  // Parsing stops at the first character that is no digit, so "240" followed by a newline still
  // matches.
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno != 0) return -1;
  for (unsigned r = 0; r < RESOLUTION_COUNT; ++r)
    if (v == rate_sps(r)) return static_cast<int>(r);
  return -1;
}

int gain_of_scale_text(unsigned res, const std::string& text) {
  if (res >= RESOLUTION_COUNT) return -1;
  char* end = nullptr;
  const double volts = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(volts)) return -1;
  // Rounding to whole nanovolts removes the binary error of the decimal text before the exact
  // comparison. The resolution picks the row because 15625 stands in both the 16-bit and the
  // 18-bit one.
  const double nv = std::round(volts * 1e9);
  for (unsigned g = 0; g < GAIN_COUNT; ++g)
    if (nv == static_cast<double>(SCALE_NV[res][g])) return static_cast<int>(g);
  return -1;
}

uint32_t conversion_time_us(unsigned res) {
  // 240, 60, 15 and 3.75 samples per second.
  static constexpr uint32_t US[RESOLUTION_COUNT] = {4167, 16667, 66667, 266667};
  return US[clamp_index(res, RESOLUTION_COUNT)];
}

}  // namespace mcp_conv
