// Calculation classes of the module types.
//
// Each turns the raw values of a slot's data record into the slot's reading,
// judges it against the test limits of its type, says whether the module is
// stable and supplies the timings of its sample test. Limits and timings are
// read live from the state configuration (MODULE_TEST_CFG of the type) on every
// call, so a changed configuration takes effect at once.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>

#include "module_calc_env.h"
#include "module_common.h"
#include "tav_err.h"

class ZUL_MODULE_CTRL;

// Stands for "no limit on this side" in the test limits.
inline constexpr double MODULE_NO_LIMIT = DBL_MAX;
// Seconds per month of calibration validity.
inline constexpr uint64_t CAL_SECONDS_PER_MONTH = 2592000;

class ABSTRACT_MODULE {
 public:
  // owner: the slot controller whose local records the calculation reads; type: the class's module_t.
  ABSTRACT_MODULE(ZUL_MODULE_CTRL* owner, MODULE_COMMON::module_t type);
  virtual ~ABSTRACT_MODULE() = default;
  ABSTRACT_MODULE(const ABSTRACT_MODULE&) = delete;
  ABSTRACT_MODULE& operator=(const ABSTRACT_MODULE&) = delete;

  // The defaults below are those of most types: the limits and timings of the type's
  // MODULE_TEST_CFG, an upper limit only, a reading that is the rolling average.

  // The reading passes the type's test limit (default: below the upper limit).
  virtual bool is_module_data_good(double reading);
  // Months of calibration validity (default 12).
  virtual uint64_t get_cal_length_months();
  // An empty text in every class.
  virtual std::string get_text();
  // Tested in the contaminant phase.
  virtual bool get_is_contaminant() = 0;
  // Lower and upper test limits (MODULE_NO_LIMIT where open; default: no lower, avg_max upper).
  virtual double get_min_threshold();
  virtual double get_max_threshold();
  // Stabilising bounds, gathering time (ms).
  virtual uint32_t get_min_stability_runtime();
  virtual uint32_t get_max_stability_runtime();
  virtual uint32_t get_data_gather_tmout();
  // Rolling standard deviation below which the module is stable.
  virtual double get_stability_threshold();
  // Maximum test run time and gas-flow time (ms); default: the flow time is the longest
  // stabilising plus the gathering time, the run time the flow time.
  virtual uint32_t get_max_runtime();
  virtual uint32_t get_max_flowtime();
  // Computes the reading (and the calculated values in spec) from the owner's local data;
  // default: the owner's rolling average, negatives as 0.0.
  virtual TAV_ERR_T run_calc(double& reading, MODULE_COMMON::sens_specific_data_t& spec, bool& good);
  // Told after every configuration update of a connected, typed module (default: nothing to do).
  virtual TAV_ERR_T config_updated(MODULE_COMMON::sens_specific_cfg_t& cfg);
  // May be evacuated with the hose.
  virtual bool get_is_vacuumable() = 0;

  // Months of validity in seconds (64 bits).
  uint64_t get_cal_length_seconds();
  // The owner's local rolling standard deviation lies strictly below the stability threshold.
  bool is_module_stable();

 protected:
  // The MODULE_TEST_CFG of this class's type, read live from the state configuration.
  const MODULE_TEST_CFG& T();
  module_calc_env& env();

  ZUL_MODULE_CTRL* owner_;
  MODULE_COMMON::module_t type_;
};

// Moisture: dew/frost point at one bar and at the vessel, ppmv and ppmw.
class H2O_MODULE : public ABSTRACT_MODULE {
 public:
  explicit H2O_MODULE(ZUL_MODULE_CTRL* owner);
  bool get_is_contaminant() override;
  uint32_t get_max_runtime() override;
  TAV_ERR_T run_calc(double& reading, MODULE_COMMON::sens_specific_data_t& spec, bool& good) override;
  bool get_is_vacuumable() override;
  // Heating before the first test of a day (ms), else 0.
  uint32_t get_heat_before_tm();
  // Zeroes the six values of the H2O view.
  static void set_calc_data_to_zero(MODULE_COMMON::sens_specific_data_t& spec);
};

// SF6 purity: pressure-compensated percentage, CF4 and N2 carrier values.
class SF6_MODULE : public ABSTRACT_MODULE {
 public:
  explicit SF6_MODULE(ZUL_MODULE_CTRL* owner);
  bool is_module_data_good(double reading) override;
  uint64_t get_cal_length_months() override;
  bool get_is_contaminant() override;
  double get_min_threshold() override;
  double get_max_threshold() override;
  TAV_ERR_T run_calc(double& reading, MODULE_COMMON::sens_specific_data_t& spec, bool& good) override;
  bool get_is_vacuumable() override;
  // Pressure-compensated percentage of the owner's local data before any limiting;
  // NaN when the module's pnorm or pthous is 0 or the result is not finite.
  double get_sf6_pcomp();
  // The carrier values of the SF6 view for a percentage x: cf4 and n2.
  void calculate_sf6_carrier(double x, MODULE_COMMON::sens_specific_data_t& spec);
};

// Sulphur dioxide contaminant.
class SO2_MODULE : public ABSTRACT_MODULE {
 public:
  explicit SO2_MODULE(ZUL_MODULE_CTRL* owner);
  bool get_is_contaminant() override;
  uint32_t get_min_stability_runtime() override;
  uint32_t get_max_stability_runtime() override;
  bool get_is_vacuumable() override;
};

// Pressure channel: never judged, no test times.
class PSI_MODULE : public ABSTRACT_MODULE {
 public:
  explicit PSI_MODULE(ZUL_MODULE_CTRL* owner);
  bool is_module_data_good(double reading) override;
  bool get_is_contaminant() override;
  double get_max_threshold() override;
  // All 0, so the flow and run times are 0 as well.
  uint32_t get_min_stability_runtime() override;
  uint32_t get_max_stability_runtime() override;
  uint32_t get_data_gather_tmout() override;
  double get_stability_threshold() override;
  bool get_is_vacuumable() override;
};

// Oxygen, with its battery watch.
class O2_MODULE : public ABSTRACT_MODULE {
 public:
  explicit O2_MODULE(ZUL_MODULE_CTRL* owner);
  bool get_is_contaminant() override;
  TAV_ERR_T config_updated(MODULE_COMMON::sens_specific_cfg_t& cfg) override;
  bool get_is_vacuumable() override;

  // Battery reported good at the last configuration update; config_updated lights the
  // fault LED and answers 66 once when it goes bad.
  bool battery_flag = true;
};
