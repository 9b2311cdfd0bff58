// Fallback configuration and the strict JSON conversions of "adc_cfg.json".
#include "adc_common.h"

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace ADC_COMMON {
namespace {

using nlohmann::json;

[[noreturn]] void wrong_kind(const json& v, const char* key, const char* want) {
  throw json::type_error::create(302, std::string("\"") + key + "\" must be " + want + ", not " + v.type_name(), &v);
}

[[noreturn]] void out_of_range(const json& v, const char* key, const std::string& range) {
  throw json::out_of_range::create(406, std::string("\"") + key + "\" out of range (" + range + ")", &v);
}

void need_object(const json& j, const char* what) {
  if (!j.is_object()) wrong_kind(j, what, "an object");
}

// A number (never a boolean); a missing key keeps the default.
void take_number(const json& j, const char* key, double& field) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_number()) wrong_kind(*it, key, "a number");
  field = it->get<double>();
}

// An unsigned integer of at most max; a missing key keeps the default.
void take_unsigned(const json& j, const char* key, uint32_t& field, uint32_t max) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    if (v > max) out_of_range(*it, key, "0 to " + std::to_string(max));
    field = static_cast<uint32_t>(v);
    return;
  }
  if (it->is_number_integer()) out_of_range(*it, key, "0 or more");
  wrong_kind(*it, key, "an unsigned number");
}

// true or false; a missing key keeps the default.
void take_bool(const json& j, const char* key, bool& field) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_boolean()) wrong_kind(*it, key, "true or false");
  field = it->get<bool>();
}

// A polynomial object; a missing key keeps the default polynomial.
void take_poly(const json& j, const char* key, poly_t& field) {
  const auto it = j.find(key);
  if (it == j.end()) return;
  need_object(*it, key);
  it->get_to(field);
}

constexpr uint32_t kMaxCode = 3;  // highest MCP_RESOLUTION and MCP_GAIN

}  // namespace

ZUL_ADC_CFG fallback_adc_cfg() {
  ZUL_ADC_CFG c;
  c.nbits = MCP_RES_18_BIT;
  c.chan_cfg[1].press_limit = 0.0;  // the vessel channel signals nothing
  c.chan_cfg[1].adc_to_pres = poly_t{-36.2594, 181.297, 0, 0};
  c.chan_cfg[3].press_limit = 1.8;
  c.chan_cfg[3].adc_to_pres = poly_t{-15.0, 15.0, 0, 0};
  return c;
}

void to_json(json& j, const poly_t& p) { j = json{{"a0", p.a0}, {"a1", p.a1}, {"a2", p.a2}, {"a3", p.a3}}; }

void from_json(const json& j, poly_t& p) {
  need_object(j, "polynomial");
  poly_t q = p;  // a missing coefficient keeps what the target holds
  take_number(j, "a0", q.a0);
  take_number(j, "a1", q.a1);
  take_number(j, "a2", q.a2);
  take_number(j, "a3", q.a3);
  p = q;
}

void to_json(json& j, const ZUL_ADC_CHAN_CFG& c) {
  uint8_t gauge = 0;  // read the byte without trusting it is 0 or 1
  std::memcpy(&gauge, &c.is_guage, 1);
  j = json{
      {"res_val", c.res_val},         {"adc_gain", c.adc_gain}, {"press_limit", c.press_limit},
      {"adc_to_pres", c.adc_to_pres}, {"coefs", c.coefs},       {"is_guage", gauge != 0},
      {"guage_offset", c.guage_offset},
  };
}

void from_json(const json& j, ZUL_ADC_CHAN_CFG& out) {
  need_object(j, "chan_cfg element");
  ZUL_ADC_CHAN_CFG c = out;  // a missing key keeps what the target holds
  take_number(j, "res_val", c.res_val);
  // amps = volts / res_val: a zero or negative resistor gives no usable reading.
  if (!(c.res_val > 0)) out_of_range(j.at("res_val"), "res_val", "above 0");
  take_unsigned(j, "adc_gain", c.adc_gain, kMaxCode);
  take_number(j, "press_limit", c.press_limit);
  // A negative limit would signal a full bag at every reading.
  if (c.press_limit < 0) out_of_range(j.at("press_limit"), "press_limit", "0 or more");
  take_poly(j, "adc_to_pres", c.adc_to_pres);
  take_poly(j, "coefs", c.coefs);
  take_bool(j, "is_guage", c.is_guage);
  take_number(j, "guage_offset", c.guage_offset);
  out = c;
}

void to_json(json& j, const ZUL_ADC_CFG& c) {
  json chans = json::array();
  for (const ZUL_ADC_CHAN_CFG& ch : c.chan_cfg) chans.push_back(ch);
  j = json{{"nbits", c.nbits}, {"chan_cfg", std::move(chans)}};
}

void from_json(const json& j, ZUL_ADC_CFG& out) {
  need_object(j, "the configuration");
  // Key by key, what is missing is what a missing file gives: the built-in configuration.
  ZUL_ADC_CFG c = fallback_adc_cfg();
  take_unsigned(j, "nbits", c.nbits, kMaxCode);
  const auto it = j.find("chan_cfg");
  if (it != j.end()) {
    if (!it->is_array()) wrong_kind(*it, "chan_cfg", "an array");
    // at() refuses a shorter array (out_of_range 401); extra elements are ignored.
    for (unsigned i = 0; i < ADC_CHAN_COUNT; ++i) it->at(i).get_to(c.chan_cfg[i]);
  }
  out = c;
}

}  // namespace ADC_COMMON
