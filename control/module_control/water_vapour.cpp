#include "water_vapour.h"

#include <cmath>

namespace {

constexpr double kelvin_offset = 273.15;
constexpr double triple_point_c = 0.01;

// Saturation vapour pressure over water: exp(sum g_i T^(i-2) + g7 ln T).
constexpr double g[8] = {-2.8365744e3,  -6.028076559e3, 1.954263612e1,  -2.737830188e-2,
                         1.6261698e-5,  7.0229056e-10,  -1.8680009e-13, 2.7150305};

// Saturation vapour pressure over ice: exp(sum k_i T^(i-1) + k5 ln T).
constexpr double k[6] = {-5.8666426e3, 2.232870244e1, 1.39387003e-2, -3.4262402e-5, 2.7040955e-8, 6.7063522e-1};

// Dew point: (c0 + c1 L + c2 L^2 + c3 L^3) / (1 + d1 L + d2 L^2 + d3 L^3), L = ln e.
constexpr double dc[4] = {2.0798233e2, -2.0156028e1, 4.6778925e-1, -9.2288067e-6};
constexpr double dd[4] = {1.0, -1.3319669e-1, 5.6577518e-3, -7.5172865e-5};

// Frost point: the same shape without the cubic term in the numerator.
constexpr double fc[3] = {2.1257969e2, -1.0264612e1, 1.4354796e-1};
constexpr double fd[4] = {1.0, -8.2871619e-2, 2.3540411e-3, -2.4363951e-5};

double frost_point(double e) {
  const double L = std::log(e);
  const double num = fc[0] + L * (fc[1] + L * fc[2]);
  const double den = fd[0] + L * (fd[1] + L * (fd[2] + L * fd[3]));
  return num / den - kelvin_offset;
}

}  // namespace

double Ew(double t) {
  const double T = t + kelvin_offset;
  double sum = g[7] * std::log(T);
  for (int i = 0; i < 7; ++i) sum += g[i] * std::pow(T, i - 2);
  return std::exp(sum);
}

double Ei(double t) {
  const double T = t + kelvin_offset;
  double sum = k[5] * std::log(T);
  for (int i = 0; i < 5; ++i) sum += k[i] * std::pow(T, i - 1);
  return std::exp(sum);
}

double E(double t) { return t > triple_point_c ? Ew(t) : Ei(t); }

double DP(double e) {
  const double L = std::log(e);
  const double num = dc[0] + L * (dc[1] + L * (dc[2] + L * dc[3]));
  const double den = dd[0] + L * (dd[1] + L * (dd[2] + L * dd[3]));
  return num / den - kelvin_offset;
}

double FP(double e) {
  const double fp = frost_point(e);
  return fp > triple_point_c ? DP(e) : fp;
}

double FP2VR(double fp, double p) { return E(fp) / p; }

double FP2MR(double fp, double p, double Mw, double Mg) { return E(fp) * Mw / (p * Mg); }

double ppmv_to_dew_point(double ppmv, double p) { return FP(ppmv * p / 1000000.0); }
