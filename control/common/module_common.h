// Records and enumerations of one gas-module slot. zul_mod fills them and publishes
// them in "/zul_modules_shm"; zul_ctrl reads them and sends ZUL_MODULE_REQ back.
// Every record is copied byte for byte between processes, so the layouts below are
// fixed (checked by static_assert) and every byte, padding included, starts zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

namespace MODULE_COMMON {

enum module_t : uint32_t { DC = 0, H2O = 1, SF6 = 2, SO2 = 3, PSI = 4, O2 = 5, N_MODULE_TYPES = 6 };
enum sf6_carrier_t : uint32_t { NONE = 0, CF4 = 1, N2 = 2, SF6_CARRIER_SIZE = 3 };
enum H2OUnits : uint32_t { DPATM = 0, DPVESS = 1, PPMV = 2, H2OUnitsSize = 3 };
enum QUEUE_REQ_T : uint32_t {
  QUEUE_REQ_CFG_UPDATE = 0,
  QUEUE_REQ_PASSTHROUGH = 1,
  QUEUE_REQ_RESET_AVG = 2,
  QUEUE_REQ_TEST_LED = 3,
  QUEUE_REQ_FAULT_LED = 4,
};

// Twelve slots, 0 to 11, in zul_ctrl and zul_mod alike.
inline constexpr unsigned MODULE_SLOT_COUNT = 12;
// Slot byte a queue reader puts into its buffer before each read.
inline constexpr uint8_t MODULE_REQ_NO_SLOT = 16;

// ---- readings -------------------------------------------------------------

struct h2o_data_t {
  double fp_ambient;  // frost point at ambient pressure
  double fp_vessel;   // frost point at vessel pressure
  double ppmv;
  double ppmw;
  double rh;     // from the module
  double rhraw;  // from the module
};
struct so2_data_t {
  double so2_raw;
};
struct sf6_data_t {
  double sf6_raw;
  double cf4;
  double n2;
};
struct psi_data_t {
  uint32_t counts;
};
struct o2_data_t {
  double o2;
  double o2raw;
};

// One view per module type; the slot's module_type says which one holds.
union sens_specific_data_t {
  uint8_t raw[48] = {};  // zero-fills the whole union
  h2o_data_t h2o;
  so2_data_t so2;
  sf6_data_t sf6;
  psi_data_t psi;
  o2_data_t o2;
};

// One slot's readings (152 bytes).
struct module_sens_data_t {
  uint8_t is_connected = 0;  // 1 while a module answers in the slot
  uint8_t pad0[7] = {};
  double current = 0;
  double average = 0;
  double rolling_average = 0;  // the value judged by tests
  double psi_rolling_average = 0;
  double temp_rolling_average = 0;
  double rolling_variance = 0;
  double rolling_std_dev = 0;
  double variance = 0;
  double std_dev = 0;
  double derivative = 0;
  double stability = 0;
  uint32_t isstable = 0;  // nonzero when the module reports a stable reading
  uint32_t refresh_seq = 0;  // raised by zul_mod at every publication (refresh_watch.h)
  sens_specific_data_t spec;
};

// ---- configuration --------------------------------------------------------

struct h2o_cfg_t {
  uint32_t heatpin;
};
struct so2_cfg_t {
  uint32_t so2_sol;
  uint32_t so2_ppm;
};
struct sf6_cfg_t {
  double pfactor;
  double pthous;
  double pnorm;
  double psi2mbar;
};
struct psi_cfg_t {
  double hpa2psi;
  double ohms;
  double cnt2psi_a0;
  double cnt2psi_a1;
};
struct o2_cfg_t {
  double o2temp_a0;
  double o2temp_a1;
  uint32_t battery_good;
  uint32_t pad0;  // explicit, so a view assigned whole brings no stray bytes
};

union sens_specific_cfg_t {
  uint8_t raw[32] = {};  // zero-fills the whole union
  h2o_cfg_t h2o;
  so2_cfg_t so2;
  sf6_cfg_t sf6;
  psi_cfg_t psi;
  o2_cfg_t o2;
};

// One slot's configuration (416 bytes). Default: all zero (type DC, texts empty).
// The char fields come from the module's serial line: read them with get_text.
struct module_sens_cfg_t {
  uint32_t module_type = DC;  // module_t
  char sn[16] = {};
  char version[16] = {};
  char passthrough_resp[256] = {};
  char caldate[16] = {};
  uint32_t avg_count = 0;
  double avg_band = 0;
  double a0 = 0;
  double a1 = 0;
  double a2 = 0;
  double a3 = 0;
  bool stale_cfg = false;  // always false in records the system makes
  uint8_t pad0[3] = {};
  uint32_t stable_avg_count = 0;
  double stable_entry_thresh = 0;
  double stable_exit_thresh = 0;
  uint8_t test_led = 0;   // 1 while the test LED is on
  uint8_t fault_led = 0;  // 1 while the fault LED is on
  uint8_t pad1[6] = {};
  sens_specific_cfg_t spec;
};

// Request from zul_ctrl to zul_mod on "/zul_modules_queue" (688 bytes).
// Fields a kind does not use stay zero.
struct ZUL_MODULE_REQ {
  uint8_t slot = 0;  // 0 to 11
  uint8_t pad0[3] = {};
  uint32_t kind = QUEUE_REQ_CFG_UPDATE;  // QUEUE_REQ_T
  module_sens_cfg_t cfg;                 // kind 0: the slot's whole configuration
  uint32_t field_offset = 0;             // kind 0: offset in module_sens_cfg_t of the field to change
  char passthrough[256] = {};            // kind 1: command text, at most 255 characters
  uint32_t led = 0;                      // kinds 3, 4: nonzero = on
};

// ---- fixed text fields ----------------------------------------------------

// Copies at most N-1 characters of src into dst and zero-fills the rest.
template <std::size_t N>
inline void set_text(char (&dst)[N], std::string_view src) {
  static_assert(N > 0, "text field");
  const std::size_t n = src.size() < N - 1 ? src.size() : N - 1;
  if (n > 0) std::memcpy(dst, src.data(), n);
  std::memset(dst + n, 0, N - n);
}

// The text of a fixed field, bounded by its size (a missing terminator is tolerated).
template <std::size_t N>
inline std::string get_text(const char (&src)[N]) {
  const void* end = std::memchr(src, 0, N);
  const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - src) : N;
  return std::string(src, n);
}

// ---- enumeration texts ----------------------------------------------------

// "DC", "H2O", "SF6", "SO2", "PSI", "O2"; "DC" for a value outside the table.
const char* module_type_name(uint32_t type);
// The module_t of a text of module_type_name; false (and *out untouched) for any other text.
bool module_type_from_name(std::string_view name, module_t* out);
// "None", "CF4", "N2"; "None" for a value outside the table.
const char* carrier_name(uint32_t carrier);
// The sf6_carrier_t of a text of carrier_name; false (and *out untouched) for any other text.
bool carrier_from_name(std::string_view name, sf6_carrier_t* out);

// ---- JSON ("Sensor Data" and "Sensor Config" of the test log) --------------

// Field names as keys; "spec" holds all five views read from the same bytes.
void to_json(nlohmann::json& j, const module_sens_data_t& d);
// Reads what to_json wrote; a missing or null key keeps the field's default.
void from_json(const nlohmann::json& j, module_sens_data_t& d);
// Field names as keys; module_type as text, stale_cfg as bool, LEDs left out.
void to_json(nlohmann::json& j, const module_sens_cfg_t& c);
// Reads what to_json wrote; a missing or null key keeps the field's default.
void from_json(const nlohmann::json& j, module_sens_cfg_t& c);

// ---- layout ---------------------------------------------------------------

static_assert(sizeof(module_t) == 4 && sizeof(sf6_carrier_t) == 4 && sizeof(H2OUnits) == 4 &&
                  sizeof(QUEUE_REQ_T) == 4,
              "enumerations are 32-bit in records");

static_assert(sizeof(sens_specific_data_t) == 48, "data views are 48 bytes");
static_assert(offsetof(h2o_data_t, fp_vessel) == 8 && offsetof(h2o_data_t, ppmv) == 16 &&
                  offsetof(h2o_data_t, ppmw) == 24 && offsetof(h2o_data_t, rh) == 32 &&
                  offsetof(h2o_data_t, rhraw) == 40,
              "h2o data view");
static_assert(offsetof(sf6_data_t, cf4) == 8 && offsetof(sf6_data_t, n2) == 16, "sf6 data view");
static_assert(offsetof(o2_data_t, o2raw) == 8, "o2 data view");

static_assert(sizeof(module_sens_data_t) == 152, "module_sens_data_t is 152 bytes");
static_assert(offsetof(module_sens_data_t, is_connected) == 0 && offsetof(module_sens_data_t, current) == 8 &&
                  offsetof(module_sens_data_t, average) == 16 &&
                  offsetof(module_sens_data_t, rolling_average) == 24 &&
                  offsetof(module_sens_data_t, psi_rolling_average) == 32 &&
                  offsetof(module_sens_data_t, temp_rolling_average) == 40 &&
                  offsetof(module_sens_data_t, rolling_variance) == 48 &&
                  offsetof(module_sens_data_t, rolling_std_dev) == 56 &&
                  offsetof(module_sens_data_t, variance) == 64 && offsetof(module_sens_data_t, std_dev) == 72 &&
                  offsetof(module_sens_data_t, derivative) == 80 &&
                  offsetof(module_sens_data_t, stability) == 88 && offsetof(module_sens_data_t, isstable) == 96 &&
                  offsetof(module_sens_data_t, refresh_seq) == 100 &&
                  offsetof(module_sens_data_t, spec) == 104,
              "module_sens_data_t layout");

static_assert(sizeof(sens_specific_cfg_t) == 32, "cfg views are 32 bytes");
static_assert(offsetof(so2_cfg_t, so2_ppm) == 4, "so2 cfg view");
static_assert(offsetof(sf6_cfg_t, pthous) == 8 && offsetof(sf6_cfg_t, pnorm) == 16 &&
                  offsetof(sf6_cfg_t, psi2mbar) == 24,
              "sf6 cfg view");
static_assert(offsetof(psi_cfg_t, ohms) == 8 && offsetof(psi_cfg_t, cnt2psi_a0) == 16 &&
                  offsetof(psi_cfg_t, cnt2psi_a1) == 24,
              "psi cfg view");
static_assert(offsetof(o2_cfg_t, o2temp_a1) == 8 && offsetof(o2_cfg_t, battery_good) == 16 && sizeof(o2_cfg_t) == 24,
              "o2 cfg view");

static_assert(sizeof(module_sens_cfg_t) == 416, "module_sens_cfg_t is 416 bytes");
static_assert(offsetof(module_sens_cfg_t, module_type) == 0 && offsetof(module_sens_cfg_t, sn) == 4 &&
                  offsetof(module_sens_cfg_t, version) == 20 &&
                  offsetof(module_sens_cfg_t, passthrough_resp) == 36 &&
                  offsetof(module_sens_cfg_t, caldate) == 292 && offsetof(module_sens_cfg_t, avg_count) == 308 &&
                  offsetof(module_sens_cfg_t, avg_band) == 312 && offsetof(module_sens_cfg_t, a0) == 320 &&
                  offsetof(module_sens_cfg_t, a1) == 328 && offsetof(module_sens_cfg_t, a2) == 336 &&
                  offsetof(module_sens_cfg_t, a3) == 344 && offsetof(module_sens_cfg_t, stale_cfg) == 352 &&
                  offsetof(module_sens_cfg_t, stable_avg_count) == 356 &&
                  offsetof(module_sens_cfg_t, stable_entry_thresh) == 360 &&
                  offsetof(module_sens_cfg_t, stable_exit_thresh) == 368 &&
                  offsetof(module_sens_cfg_t, test_led) == 376 && offsetof(module_sens_cfg_t, fault_led) == 377 &&
                  offsetof(module_sens_cfg_t, spec) == 384,
              "module_sens_cfg_t layout");
static_assert(sizeof(bool) == 1, "stale_cfg is one byte");

static_assert(sizeof(ZUL_MODULE_REQ) == 688, "ZUL_MODULE_REQ is 688 bytes");
static_assert(offsetof(ZUL_MODULE_REQ, slot) == 0 && offsetof(ZUL_MODULE_REQ, kind) == 4 &&
                  offsetof(ZUL_MODULE_REQ, cfg) == 8 && offsetof(ZUL_MODULE_REQ, field_offset) == 424 &&
                  offsetof(ZUL_MODULE_REQ, passthrough) == 428 && offsetof(ZUL_MODULE_REQ, led) == 684,
              "ZUL_MODULE_REQ layout");

static_assert(std::is_trivially_copyable<module_sens_data_t>::value &&
                  std::is_trivially_copyable<module_sens_cfg_t>::value &&
                  std::is_trivially_copyable<ZUL_MODULE_REQ>::value,
              "copied byte for byte");
static_assert(std::is_standard_layout<module_sens_data_t>::value &&
                  std::is_standard_layout<module_sens_cfg_t>::value &&
                  std::is_standard_layout<ZUL_MODULE_REQ>::value,
              "offsetof needs standard layout");

}  // namespace MODULE_COMMON
