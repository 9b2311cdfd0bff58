/*
 * Turns a slot's averaged sensor values into a reading, a pass verdict and the time budgets of its
 * test. run_calc reads the owner's local data, computes the reading and hands it to
 * is_module_data_good; the moisture and SF6 classes replace the plain average with a
 * pressure-corrected value and also fill their part of spec. Limits and times come from virtual
 * getters, so a class that overrides one getter also changes the totals and verdicts built on it.
 * A return of ERR_NONE does not mean a usable reading, so callers must look at good as well.
 */
#include "zul_module_calc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "water_vapour.h"
#include "zul_module_ctrl.h"

using namespace MODULE_COMMON;

namespace {

constexpr double PA_PER_PSI = 6894.757;
constexpr uint32_t SO2_20PPM_STABILISING_MS = 120000;
constexpr uint32_t SO2_FIXED_RANGE_PPM = 20;

// Timings are added in 64 bits: a sum past the u32 range would wrap into a tiny budget.
uint32_t add_ms(uint32_t a, uint32_t b) {
  const uint64_t s = static_cast<uint64_t>(a) + b;
  // Saturates instead of wrapping: 4294967000 + 1000 would wrap to 704, but gives 4294967295.
  return s > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(s);
}

// The rolling average as a reading: negatives count as 0.0, a NaN stays.
double non_negative(double v) { return v < 0.0 ? 0.0 : v; }

}  // namespace

// ---- base ---------------------------------------------------------------------

ABSTRACT_MODULE::ABSTRACT_MODULE(ZUL_MODULE_CTRL* owner, module_t type) : owner_(owner), type_(type) {}

// Strict comparison: a reading equal to the limit fails, and so does NaN, because comparing with
// NaN is false.
bool ABSTRACT_MODULE::is_module_data_good(double reading) { return reading < get_max_threshold(); }
uint64_t ABSTRACT_MODULE::get_cal_length_months() { return 12; }
std::string ABSTRACT_MODULE::get_text() { return ""; }
double ABSTRACT_MODULE::get_min_threshold() { return MODULE_NO_LIMIT; }
double ABSTRACT_MODULE::get_max_threshold() { return T().avg_max; }
uint32_t ABSTRACT_MODULE::get_min_stability_runtime() { return T().minst_ms; }
uint32_t ABSTRACT_MODULE::get_max_stability_runtime() { return T().maxst_ms; }
uint32_t ABSTRACT_MODULE::get_data_gather_tmout() { return T().max_gathertm_ms; }
double ABSTRACT_MODULE::get_stability_threshold() { return T().stddev_thresh; }
uint32_t ABSTRACT_MODULE::get_max_runtime() { return get_max_flowtime(); }
// Both parts go through the virtual getters, so PSI_MODULE gets 0 + 0 without overriding this
// method.
uint32_t ABSTRACT_MODULE::get_max_flowtime() { return add_ms(get_max_stability_runtime(), get_data_gather_tmout()); }
TAV_ERR_T ABSTRACT_MODULE::config_updated(sens_specific_cfg_t&) { return ERR_NONE; }

// An average of -0.3 becomes 0.0 before it is judged. A NaN average is passed on as the reading
// with good false. spec is left untouched.
TAV_ERR_T ABSTRACT_MODULE::run_calc(double& reading, sens_specific_data_t&, bool& good) {
  reading = non_negative(owner_->local_data().rolling_average);
  good = is_module_data_good(reading);
  return ERR_NONE;
}

// A month counts as 30 days, so the default 12 months give 31104000 seconds.
uint64_t ABSTRACT_MODULE::get_cal_length_seconds() { return get_cal_length_months() * CAL_SECONDS_PER_MONTH; }

bool ABSTRACT_MODULE::is_module_stable() {
  // Strictly below, so with a threshold of 0.0 even a deviation of 0 does not count as stable.
  return owner_->local_data().rolling_std_dev < get_stability_threshold();
}

const MODULE_TEST_CFG& ABSTRACT_MODULE::T() { return env().state_cfg().module_cfg[type_]; }

module_calc_env& ABSTRACT_MODULE::env() { return get_module_calc_env(); }

// ---- H2O ----------------------------------------------------------------------

H2O_MODULE::H2O_MODULE(ZUL_MODULE_CTRL* owner) : ABSTRACT_MODULE(owner, H2O) {}

bool H2O_MODULE::get_is_contaminant() { return false; }
// Heating extends the run time only; the flow time stays without it. A flow time of 300000 ms with
// 60000 ms of heating gives 360000 ms.
uint32_t H2O_MODULE::get_max_runtime() { return add_ms(get_max_flowtime(), get_heat_before_tm()); }
bool H2O_MODULE::get_is_vacuumable() { return true; }

uint32_t H2O_MODULE::get_heat_before_tm() {
  const ZUL_STATE_CFG& sc = env().state_cfg();
  // The result depends on is_new_day at the moment of the call, so the maximum run time can differ
  // between calls.
  return (sc.heat_first_test_day != 0 && env().is_new_day()) ? sc.heat_bft_tm : 0;
}

void H2O_MODULE::set_calc_data_to_zero(sens_specific_data_t& spec) {
  spec.h2o.fp_ambient = 0.0;
  spec.h2o.fp_vessel = 0.0;
  spec.h2o.ppmv = 0.0;
  spec.h2o.ppmw = 0.0;
  spec.h2o.rh = 0.0;
  spec.h2o.rhraw = 0.0;
}

TAV_ERR_T H2O_MODULE::run_calc(double& reading, sens_specific_data_t& spec, bool& good) {
  double vessel_psia = 0.0;
  const TAV_ERR_T r = env().get_vessel_pressure(&vessel_psia, false);
  if (r != ERR_NONE) {
    // The old values are cleared so that none outlives a failed pressure read. good is forced to
    // false because a reading of 0.0 could lie below the upper limit and pass.
    set_calc_data_to_zero(spec);
    reading = 0.0;
    good = false;
    return r;
  }
  const ZUL_CTRL_CFG& cc = env().ctrl_cfg();
  const module_sens_data_t& d = owner_->local_data();
  const double td = d.rolling_average;      // dew or frost point at the sensor, degC
  const double p = d.psi_rolling_average;   // pressure at the sensor, psia
  const double e = E(td);                   // Pa
  const double p_pa = p * PA_PER_PSI;

  // Vapour pressure scales with total pressure, so e is carried from sensor pressure to one bar
  // before FP turns it back into a temperature. With td 20 and p twice one_bar_psi, 2339.26 Pa
  // halves to 1169.63 Pa, a dew point a little over 9 degC.
  spec.h2o.fp_ambient = FP(e * cc.one_bar_psi / p);
  // The same scaling to vessel pressure: a vessel above sensor pressure gives a higher point than
  // td.
  spec.h2o.fp_vessel = FP(e * vessel_psia / p);
  spec.h2o.ppmv = FP2VR(td, p_pa) * 1000000.0;
  spec.h2o.ppmw = FP2MR(td, p_pa, cc.water_molecular_weight, cc.sf6_molecular_weight) * 1000000.0;

  // An infinite ratio (sensor pressure 0) is as unusable as a NaN, and would be logged as null.
  if (!std::isfinite(spec.h2o.fp_ambient) || !std::isfinite(spec.h2o.fp_vessel) ||
      !std::isfinite(spec.h2o.ppmv) || !std::isfinite(spec.h2o.ppmw)) {
    set_calc_data_to_zero(spec);
    reading = 0.0;
    good = false;
    return ERR_NONE;
  }
  // The point at one bar is what gets judged, not the one at the vessel. Negatives are kept here,
  // unlike in the base class: -40 stays -40.
  reading = spec.h2o.fp_ambient;
  good = is_module_data_good(reading);
  return ERR_NONE;
}

// ---- SF6 ----------------------------------------------------------------------

SF6_MODULE::SF6_MODULE(ZUL_MODULE_CTRL* owner) : ABSTRACT_MODULE(owner, SF6) {}

// Purity has only a lower limit, again strict: a reading equal to avg_min fails, as does NaN.
bool SF6_MODULE::is_module_data_good(double reading) { return get_min_threshold() < reading; }
uint64_t SF6_MODULE::get_cal_length_months() { return 24; }
bool SF6_MODULE::get_is_contaminant() { return false; }
double SF6_MODULE::get_min_threshold() { return T().avg_min; }
double SF6_MODULE::get_max_threshold() { return MODULE_NO_LIMIT; }
bool SF6_MODULE::get_is_vacuumable() { return false; }

double SF6_MODULE::get_sf6_pcomp() {
  const sf6_cfg_t& c = owner_->local_cfg().spec.sf6;
  // A module whose configuration is not read yet has pnorm and pthous 0.
  if (c.pnorm == 0.0 || c.pthous == 0.0) return std::numeric_limits<double>::quiet_NaN();
  const module_sens_data_t& d = owner_->local_data();
  // The divisor is 1 when the sensor pressure in mbar equals pnorm. At 1100 mbar with pnorm 1000
  // and pfactor / pthous 0.05 it is 1.005, so an average of 99 becomes about 98.51.
  const double x =
      d.rolling_average / (1.0 + ((d.psi_rolling_average * c.psi2mbar - c.pnorm) / c.pnorm) * (c.pfactor / c.pthous));
  // A zero divisor gives infinity or NaN; folding both into NaN lets run_calc test for one value
  // only.
  return std::isfinite(x) ? x : std::numeric_limits<double>::quiet_NaN();
}

void SF6_MODULE::calculate_sf6_carrier(double x, sens_specific_data_t& spec) {
  const ZUL_CTRL_CFG& cc = env().ctrl_cfg();
  spec.sf6.cf4 = cc.cf4_off + x * cc.cf4_gain;
  // The remainder to 100, kept within 0 to 100: an unclamped x of 101.2 gives 0, not -1.2.
  spec.sf6.n2 = std::min(std::max(100.0 - x, 0.0), 100.0);
}

TAV_ERR_T SF6_MODULE::run_calc(double& reading, sens_specific_data_t& spec, bool& good) {
  double x = get_sf6_pcomp();
  if (std::isnan(x)) {
    // No usable compensation: like an unusable H2O value, a zero reading that is not good.
    spec.sf6.cf4 = 0.0;
    spec.sf6.n2 = 0.0;
    reading = 0.0;
    good = false;
    return ERR_NONE;
  }
  if (!owner_->sf6_unclamped) {
    const ZUL_CTRL_CFG& cc = env().ctrl_cfg();
    x = std::min(std::max(x, cc.min), cc.max);
    // After clamping, anything up to and including 1 percent counts as no SF6: 0.8 becomes 0.0,
    // and n2 is then 100.
    if (x <= 1.0) x = 0.0;
  }
  reading = x;
  // Uses x after limiting, so the carrier values agree with the reading.
  calculate_sf6_carrier(x, spec);
  good = is_module_data_good(reading);
  return ERR_NONE;
}

// ---- SO2 ----------------------------------------------------------------------

SO2_MODULE::SO2_MODULE(ZUL_MODULE_CTRL* owner) : ABSTRACT_MODULE(owner, SO2) {}

bool SO2_MODULE::get_is_contaminant() { return true; }
// The 20 ppm range stabilises in a fixed time.
uint32_t SO2_MODULE::get_min_stability_runtime() {
  return owner_->local_cfg().spec.so2.so2_ppm == SO2_FIXED_RANGE_PPM ? SO2_20PPM_STABILISING_MS : T().minst_ms;
}
// At 20 ppm this equals the minimum, and the inherited flow time becomes 120000 ms plus the
// gathering time.
uint32_t SO2_MODULE::get_max_stability_runtime() {
  return owner_->local_cfg().spec.so2.so2_ppm == SO2_FIXED_RANGE_PPM ? SO2_20PPM_STABILISING_MS : T().maxst_ms;
}
bool SO2_MODULE::get_is_vacuumable() { return false; }

// ---- PSI ----------------------------------------------------------------------

PSI_MODULE::PSI_MODULE(ZUL_MODULE_CTRL* owner) : ABSTRACT_MODULE(owner, PSI) {}

// The inherited run_calc still delivers the average pressure as the reading, but good is false.
bool PSI_MODULE::is_module_data_good(double) { return false; }
bool PSI_MODULE::get_is_contaminant() { return true; }
double PSI_MODULE::get_max_threshold() { return MODULE_NO_LIMIT; }
uint32_t PSI_MODULE::get_min_stability_runtime() { return 0; }
uint32_t PSI_MODULE::get_max_stability_runtime() { return 0; }
uint32_t PSI_MODULE::get_data_gather_tmout() { return 0; }
double PSI_MODULE::get_stability_threshold() { return 0.0; }
bool PSI_MODULE::get_is_vacuumable() { return true; }

// ---- O2 -----------------------------------------------------------------------

O2_MODULE::O2_MODULE(ZUL_MODULE_CTRL* owner) : ABSTRACT_MODULE(owner, O2) {}

bool O2_MODULE::get_is_contaminant() { return false; }
bool O2_MODULE::get_is_vacuumable() { return false; }

TAV_ERR_T O2_MODULE::config_updated(sens_specific_cfg_t& cfg) {
  const bool good_now = cfg.o2.battery_good != 0;
  // Must be read before battery_flag is overwritten, or the change from good to bad is lost. For
  // good, bad, bad, good, bad the error is returned at the first and the last bad. The flag starts
  // true, so a battery already bad at the first update is reported too.
  const bool was_good = battery_flag;
  // The flag follows every update, so a battery that stays bad is reported once.
  battery_flag = good_now;
  if (was_good && !good_now) {
    owner_->set_fault_led(true);
    return ERR_O2_BATTERY;
  }
  return ERR_NONE;
}
