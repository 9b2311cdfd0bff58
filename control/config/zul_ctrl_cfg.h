// The controller configuration record and its JSON form ("/data/cfg/ctrl_cfg.json").
//
// One definition for the controller and the touch UI: plain records whose default
// member values are the built-in defaults, and strict JSON conversions (a number
// where a number belongs, no booleans, u32 values in range, finite doubles).
// Qt-free on purpose: the touch UI links it too.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The largest finite double: stands for the open side of a test limit.
inline constexpr double ZUL_CFG_MAX = DBL_MAX;

// Number of module types (module_t DC, H2O, SF6, SO2, PSI, O2) and so of module_cfg entries.
inline constexpr unsigned ZUL_NUM_MODULE_TYPES = 6;

// Sample-bag settings ("bag").
struct ZUL_BAG_CFG {
  double bag_empty_thresh = 1.6;          // psi: below it the bag counts as empty
  uint32_t bag_fill_persistent_ms = 0;    // ms of gas flow already in the bag
  double internal_bag_capacity_l = 10.0;  // litres
  double external_bag_capacity_l = 52.0;  // litres
  uint32_t external_bag_enabled = 0;      // 1 when the external bag is fitted
  uint32_t bag_fill_unknown = 0;          // 1 when the content is unknown (treated as full)
};

// Test settings of one module type (one "module_cfg" element).
struct MODULE_TEST_CFG {
  uint32_t minst_ms = 0;         // ms before a reading may count as stable
  uint32_t maxst_ms = 0;         // ms to wait at most for stability
  uint32_t max_gathertm_ms = 0;  // ms of data gathering after stability
  double stddev_thresh = 0.0;    // standard deviation of a stable reading
  double avg_min = 0.0;          // lower pass limit of the average
  double avg_max = 0.0;          // upper pass limit of the average
};

// SF6 zero settings ("zsf6_cfg").
struct ZERO_SF6_CFG {
  uint32_t flow_time_ms = 120000;  // ms of gas flow of the SF6 zero
  // Largest distance (% SF6) of a module's compensated reading, before its new offset,
  // from the run's reference (99.99 or 0.0): further off, the gas is not the reference
  // gas and the module is not zeroed on it. Well outside a module's stated accuracy
  // (about 1 %) and its drift between zeros, far inside the 100 % between SF6 and air.
  double max_reference_deviation = 5.0;
};

// State-machine settings ("SYS"."state_cfg"). Members are also addressed by their
// byte offset in this record (see find_state_cfg_field).
struct ZUL_STATE_CFG {
  ZUL_BAG_CFG bag;
  double rs_min_vessel_psig = 5.0;
  uint32_t sol_close_time_ms = 3000;
  uint32_t sol_open_time_ms = 2000;
  uint32_t pump_turnoff_time_ms = 1000;
  // Indexed by module_t.
  MODULE_TEST_CFG module_cfg[ZUL_NUM_MODULE_TYPES] = {
      {0, 0, 0, 0.0, 0.0, 0.0},                              // DC
      {270000, 270000, 30000, 0.005, ZUL_CFG_MAX, -36.0},    // H2O
      {60000, 90000, 20000, 0.05, 97.0, ZUL_CFG_MAX},        // SF6
      {60000, 90000, 20000, 0.05, ZUL_CFG_MAX, 12.0},        // SO2
      {0, 0, 0, 0.0, 0.0, 0.0},                              // PSI
      {30000, 60000, 30000, 0.05, ZUL_CFG_MAX, 22.0},        // O2
  };
  uint32_t reset_on_stable = 1;  // not stored in the file: every start begins with 1
  uint32_t vessel_test_flow_time_ms = 500;
  double vessel_not_connected_drop_thresh = 4.0;
  double vessel_not_connected_start_thresh = 15.0;
  double vessel_connected_reset_thresh = 4.0;
  uint32_t eh_min_runtime_ms = 2000;
  uint32_t eh_timeout_ms = 20000;
  double eh_pressure_thresh = -2.5;  // psig
  uint32_t eh_settle_tm = 25000;
  double eh_leak_thresh = 0.2;  // psi; not stored in the file
  uint32_t eb_timeout_ms = 300000;
  double eb_pressure_thresh = -2.5;  // psig
  uint32_t eb_min_runtime_ms = 10000;
  uint32_t pb_timeout_ms = 600000;
  double pb_pressure_thresh = -2.5;  // psig
  uint32_t pb_min_runtime_ms = 10000;
  double pb_pressure_max = 150.0;
  double pb_pressure_max_fudge = 10.0;
  uint32_t pressure_equalize_time_ms = 2000;
  double press_std_dev = 0.02;
  uint32_t lc_pump_runtime = 5000;         // ms
  uint32_t lc_pressure_settle_tm = 10000;  // ms
  double lc_pressure_thresh = 2.0;
  double lc_min_pressure_thresh = 8.0;
  double ds_hum_reading = -10.0;
  double ds_sf6_reading = 2.0;
  uint32_t ds_min_runtime = 90000;   // ms
  uint32_t ds_max_runtime = 180000;  // ms
  uint32_t heat_bt_tm = 300000;
  uint32_t heat_dt_tm = 90000;
  uint32_t heat_bft_tm = 300000;
  uint32_t heat_first_test_day = 1;
  uint32_t last_test_heat_tm = 0;  // s since 1970 of the last new day
  uint32_t heat_idle_tm = 0;       // ms the idle heater is on
  uint32_t cool_idle_tm = 0;       // ms the idle heater is off
  uint32_t module_vessel_dc_counts = 1000;
  uint32_t pump_max_run_time_s = 3600000;
  double vpress_max = 400.0;
  ZERO_SF6_CFG zsf6_cfg;
};

// "H2O" part: constants of the water-vapour calculation.
struct ZUL_H2O_CFG {
  double one_bar_psi = 14.50377;
  double water_molecular_weight = 18.01528;  // g/mol
  double sf6_molecular_weight = 146.0554192;  // g/mol
};

// "SF6" part: settings of the SF6 calculation.
struct ZUL_SF6_CFG {
  double min = 0.0;    // % lower bound
  double max = 100.0;  // % upper bound
  double cf4_gain = -0.87850303;
  double cf4_off = 88.412545;
};

// The whole controller configuration.
struct ZUL_CTRL_CFG {
  std::string ID = "DORN";  // "FAKEBAG" lets the bag states run without a bag sensor
  std::string SN = "0123456789";
  uint32_t pump_run_time_s = 0;
  ZUL_STATE_CFG state_cfg;
  double one_bar_psi = 14.50377;
  double water_molecular_weight = 18.01528;
  double sf6_molecular_weight = 146.0554192;
  double min = 0.0;
  double max = 100.0;
  double cf4_gain = -0.87850303;
  double cf4_off = 88.412545;
};

// The constant defaults (the same values as the default member values above).
inline constexpr ZUL_STATE_CFG DEFAULT_STATE_CFG{};
inline constexpr ZUL_BAG_CFG DEFAULT_BAG_CFG{};
inline constexpr ZUL_H2O_CFG DEFAULT_H2O_CFG{};
inline constexpr ZUL_SF6_CFG DEFAULT_SF6_CFG{};

// Field-by-field equality (doubles compare by value).
bool operator==(const ZUL_BAG_CFG& a, const ZUL_BAG_CFG& b);
bool operator==(const MODULE_TEST_CFG& a, const MODULE_TEST_CFG& b);
bool operator==(const ZERO_SF6_CFG& a, const ZERO_SF6_CFG& b);
bool operator==(const ZUL_STATE_CFG& a, const ZUL_STATE_CFG& b);
bool operator==(const ZUL_CTRL_CFG& a, const ZUL_CTRL_CFG& b);
inline bool operator!=(const ZUL_STATE_CFG& a, const ZUL_STATE_CFG& b) { return !(a == b); }
inline bool operator!=(const ZUL_CTRL_CFG& a, const ZUL_CTRL_CFG& b) { return !(a == b); }

// Kind of a ZUL_STATE_CFG member addressed by offset.
enum cfg_field_kind_t : uint32_t { CFG_FIELD_U32 = 0, CFG_FIELD_DOUBLE = 1 };

// One numeric member of ZUL_STATE_CFG: its byte offset, kind and JSON key.
struct cfg_field_t {
  uint32_t offset;
  cfg_field_kind_t kind;
  const char* name;  // the key inside its object ("bag_empty_thresh", "avg_min", ...)
};

// The member at that byte offset of ZUL_STATE_CFG; null for an offset that names no member.
const cfg_field_t* find_state_cfg_field(uint32_t offset);

// Number of entries of the offset table, and entry i (tests, the console's listings).
size_t state_cfg_field_count();
const cfg_field_t& state_cfg_field(size_t i);

// Byte offsets of module_cfg[type] members inside ZUL_STATE_CFG (the console's "ST.H2O.*", the UI's limits).
uint32_t module_cfg_offset(unsigned module_type);
inline constexpr uint32_t MODULE_TEST_CFG_MINST = offsetof(MODULE_TEST_CFG, minst_ms);
inline constexpr uint32_t MODULE_TEST_CFG_MAXST = offsetof(MODULE_TEST_CFG, maxst_ms);
inline constexpr uint32_t MODULE_TEST_CFG_GATHER = offsetof(MODULE_TEST_CFG, max_gathertm_ms);
inline constexpr uint32_t MODULE_TEST_CFG_STDDEV = offsetof(MODULE_TEST_CFG, stddev_thresh);
inline constexpr uint32_t MODULE_TEST_CFG_AVG_MIN = offsetof(MODULE_TEST_CFG, avg_min);
inline constexpr uint32_t MODULE_TEST_CFG_AVG_MAX = offsetof(MODULE_TEST_CFG, avg_max);

// JSON conversions. from_json starts from the defaults, fills what the document holds
// and throws a nlohmann exception (302 wrong kind, 403 missing key, 406 out of range)
// for what fails; TAV_CFG::read_cfg turns that into a result and keeps the old record.
void to_json(nlohmann::json& j, const ZUL_BAG_CFG& c);
void from_json(const nlohmann::json& j, ZUL_BAG_CFG& c);
void to_json(nlohmann::json& j, const MODULE_TEST_CFG& c);
void from_json(const nlohmann::json& j, MODULE_TEST_CFG& c);
void to_json(nlohmann::json& j, const ZERO_SF6_CFG& c);
void from_json(const nlohmann::json& j, ZERO_SF6_CFG& c);
void to_json(nlohmann::json& j, const ZUL_STATE_CFG& c);
void from_json(const nlohmann::json& j, ZUL_STATE_CFG& c);
void to_json(nlohmann::json& j, const ZUL_H2O_CFG& c);
void from_json(const nlohmann::json& j, ZUL_H2O_CFG& c);
void to_json(nlohmann::json& j, const ZUL_SF6_CFG& c);
void from_json(const nlohmann::json& j, ZUL_SF6_CFG& c);
void to_json(nlohmann::json& j, const ZUL_CTRL_CFG& c);
void from_json(const nlohmann::json& j, ZUL_CTRL_CFG& c);

// The "SYS" part of a ZUL_CTRL_CFG (ID, SN, pump_run_time_s, state_cfg).
nlohmann::json sys_to_json(const ZUL_CTRL_CFG& c);
void sys_from_json(const nlohmann::json& j, ZUL_CTRL_CFG& c);

// The "H2O" / "SF6" parts of a ZUL_CTRL_CFG.
ZUL_H2O_CFG h2o_part(const ZUL_CTRL_CFG& c);
ZUL_SF6_CFG sf6_part(const ZUL_CTRL_CFG& c);
void set_h2o_part(ZUL_CTRL_CFG& c, const ZUL_H2O_CFG& p);
void set_sf6_part(ZUL_CTRL_CFG& c, const ZUL_SF6_CFG& p);
