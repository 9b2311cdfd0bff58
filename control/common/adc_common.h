// Records of the four pressure channels of the MCP3424 converter. zul_adc owns the
// configuration ("/data/cfg/adc_cfg.json") and publishes readings in "/zul_adc_shm";
// zul_ctrl sends ZUL_ADC_MSG requests. Layouts are fixed (static_assert below) and
// padding is explicit so that every byte of a default record is defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "data_head.h"

namespace ADC_COMMON {

// Conversion resolution (an index, not a bit count).
enum MCP_RESOLUTION : uint32_t { MCP_RES_12_BIT = 0, MCP_RES_14_BIT = 1, MCP_RES_16_BIT = 2, MCP_RES_18_BIT = 3 };
// Programmable gain.
enum MCP_GAIN : uint32_t { MCP_GAIN_X1 = 0, MCP_GAIN_X2 = 1, MCP_GAIN_X4 = 2, MCP_GAIN_X8 = 3 };

inline constexpr unsigned ADC_CHAN_COUNT = 4;
// Channel byte a queue reader puts into its buffer before each read.
inline constexpr uint8_t ADC_MSG_NO_CHAN = 15;

// Cubic polynomial a0 + a1 x + a2 x^2 + a3 x^3 (32 bytes).
struct poly_t {
  double a0 = 0;
  double a1 = 0;
  double a2 = 0;
  double a3 = 0;

  // The value at x by Horner's rule: a0 + (a1 + (a2 + a3 x) x) x.
  double eval(double x) const { return a0 + (a1 + (a2 + a3 * x) * x) * x; }
};

// One channel's configuration (104 bytes); the initialisers are the defaults.
struct ZUL_ADC_CHAN_CFG {
  double res_val = 1.0;             // sense resistor, ohms; amps = volts / res_val
  uint32_t adc_gain = MCP_GAIN_X1;  // MCP_GAIN
  uint32_t pad0 = 0;
  double press_limit = 2.0;          // psi at or above which the controller is signalled; 0 = none
  poly_t adc_to_pres{0, 1, 0, 0};    // amps to pressure
  poly_t coefs{0, 1, 0, 0};          // correction of the adc_to_pres value, giving psi
  bool is_guage = true;              // the sensor measures gauge pressure
  uint8_t pad1[7] = {};
  double guage_offset = 14.503;      // psi
};

// The whole configuration (424 bytes).
struct ZUL_ADC_CFG {
  uint32_t nbits = MCP_RES_18_BIT;  // MCP_RESOLUTION
  uint32_t pad0 = 0;
  ZUL_ADC_CHAN_CFG chan_cfg[ADC_CHAN_COUNT];
};

// The configuration used when no file can be read.
ZUL_ADC_CFG fallback_adc_cfg();

// One channel's published readings (360 bytes).
struct ZUL_ADC_CHAN_DATA {
  data_head_t counts;  // raw converter counts
  data_head_t volts;
  data_head_t psi;
  data_head_t amps;
  uint8_t valid = 0;  // 1 while the channel's signal is usable
  uint8_t pad0[3] = {};
  uint32_t refresh_seq = 0;  // raised by zul_adc at every publication (refresh_watch.h)
};

enum ADC_MSG_TYPE : uint32_t {
  ADC_MSG_UPDATE_CFG = 0,
  ADC_MSG_UPDATE_RESOLUTION = 1,
  ADC_MSG_UPDATE_AVG_COUNT = 2,
  ADC_MSG_UPDATE_AVG_BAND = 3,
  ADC_MSG_RESET_CHAN = 4,
};

// Request from zul_ctrl to zul_adc on "/zul_adc_queue" (136 bytes). A default
// message is zero except cfg, which holds a default channel configuration.
struct ZUL_ADC_MSG {
  uint32_t type = ADC_MSG_UPDATE_CFG;  // ADC_MSG_TYPE
  uint8_t channel = 0;                 // 0 to 3
  uint8_t pad0[3] = {};
  uint32_t resolution = 0;  // type 1: MCP_RESOLUTION
  uint32_t pad1 = 0;
  ZUL_ADC_CHAN_CFG cfg;     // type 0: the channel's new configuration
  uint32_t avg_count = 0;   // type 2: rolling-average count of the psi statistic
  uint32_t pad2 = 0;
  double avg_band = 0;      // type 3: rolling-average band of the psi statistic
};

// ---- JSON ("/data/cfg/adc_cfg.json") ----------------------------------------
// Readers throw nlohmann exceptions for a file that must be refused (root or value
// of the wrong kind, fewer than four channels, nbits or adc_gain above 3, res_val
// of 0 or less, a negative press_limit); a missing key takes the value of the
// built-in configuration (fallback_adc_cfg), so "{}" reads as a missing file does.

void to_json(nlohmann::json& j, const poly_t& p);
// A coefficient missing from j keeps the value p holds (get<poly_t>() starts from zero).
void from_json(const nlohmann::json& j, poly_t& p);
void to_json(nlohmann::json& j, const ZUL_ADC_CHAN_CFG& c);
void from_json(const nlohmann::json& j, ZUL_ADC_CHAN_CFG& c);
void to_json(nlohmann::json& j, const ZUL_ADC_CFG& c);
void from_json(const nlohmann::json& j, ZUL_ADC_CFG& c);

// ---- layout -----------------------------------------------------------------

static_assert(sizeof(MCP_RESOLUTION) == 4 && sizeof(MCP_GAIN) == 4, "32-bit enumerations");
static_assert(sizeof(poly_t) == 32 && offsetof(poly_t, a1) == 8 && offsetof(poly_t, a2) == 16 &&
                  offsetof(poly_t, a3) == 24,
              "poly_t layout");
static_assert(sizeof(ZUL_ADC_CHAN_CFG) == 104, "ZUL_ADC_CHAN_CFG is 104 bytes");
static_assert(offsetof(ZUL_ADC_CHAN_CFG, res_val) == 0 && offsetof(ZUL_ADC_CHAN_CFG, adc_gain) == 8 &&
                  offsetof(ZUL_ADC_CHAN_CFG, press_limit) == 16 &&
                  offsetof(ZUL_ADC_CHAN_CFG, adc_to_pres) == 24 && offsetof(ZUL_ADC_CHAN_CFG, coefs) == 56 &&
                  offsetof(ZUL_ADC_CHAN_CFG, is_guage) == 88 && offsetof(ZUL_ADC_CHAN_CFG, guage_offset) == 96,
              "ZUL_ADC_CHAN_CFG layout");
static_assert(sizeof(ZUL_ADC_CFG) == 424 && offsetof(ZUL_ADC_CFG, nbits) == 0 && offsetof(ZUL_ADC_CFG, chan_cfg) == 8,
              "ZUL_ADC_CFG layout");
static_assert(sizeof(ZUL_ADC_CHAN_DATA) == 360 && offsetof(ZUL_ADC_CHAN_DATA, counts) == 0 &&
                  offsetof(ZUL_ADC_CHAN_DATA, volts) == 88 && offsetof(ZUL_ADC_CHAN_DATA, psi) == 176 &&
                  offsetof(ZUL_ADC_CHAN_DATA, amps) == 264 && offsetof(ZUL_ADC_CHAN_DATA, valid) == 352 &&
                  offsetof(ZUL_ADC_CHAN_DATA, refresh_seq) == 356,
              "ZUL_ADC_CHAN_DATA layout");
static_assert(sizeof(ZUL_ADC_MSG) == 136 && offsetof(ZUL_ADC_MSG, type) == 0 && offsetof(ZUL_ADC_MSG, channel) == 4 &&
                  offsetof(ZUL_ADC_MSG, resolution) == 8 && offsetof(ZUL_ADC_MSG, cfg) == 16 &&
                  offsetof(ZUL_ADC_MSG, avg_count) == 120 && offsetof(ZUL_ADC_MSG, avg_band) == 128,
              "ZUL_ADC_MSG layout");
static_assert(std::is_trivially_copyable<ZUL_ADC_CFG>::value && std::is_trivially_copyable<ZUL_ADC_CHAN_DATA>::value &&
                  std::is_trivially_copyable<ZUL_ADC_MSG>::value,
              "copied byte for byte");
static_assert(std::is_standard_layout<ZUL_ADC_CFG>::value && std::is_standard_layout<ZUL_ADC_CHAN_DATA>::value &&
                  std::is_standard_layout<ZUL_ADC_MSG>::value,
              "offsetof needs standard layout");

}  // namespace ADC_COMMON
