// Texts and JSON conversions of the module records.
#include "module_common.h"

#include <nlohmann/json.hpp>

namespace MODULE_COMMON {
namespace {

// Turns the two module records, readings and configuration, into JSON objects and back, and maps
// the type and carrier enumerations to texts and back. The to_json functions write every union
// view from the same bytes. Each from_json fills a fresh local record through the take helpers and
// assigns it at the end, so a value of the wrong kind throws before the caller's record changes.
// Readings restore the views in width order, while the configuration restores only the view its
// module_type selects, so there the type has to be read first. The name tables are indexed by enum
// value and must keep the enum's order.
constexpr const char* kModuleNames[N_MODULE_TYPES] = {"DC", "H2O", "SF6", "SO2", "PSI", "O2"};
// The enum gives the table its size, so an enumerator added without a text here would leave a null
// pointer that the name search below cannot compare.
constexpr const char* kCarrierNames[SF6_CARRIER_SIZE] = {"None", "CF4", "N2"};

// A missing or null key leaves the field as it is (the record's default).
template <class V>
void take(const nlohmann::json& j, const char* key, V& field) {
  // find also gives end() when j is not an object, so such a value counts as a missing key instead
  // of throwing.
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  it->get_to(field);
}

// As take, for a fixed text field (truncated to its size).
template <std::size_t N>
void take_text(const nlohmann::json& j, const char* key, char (&field)[N]) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  // get_ref throws when the value is not a string, so a number is not turned into text. For the
  // 16-byte sn, a 20-character text keeps its first 15 characters and a terminator.
  set_text(field, it->get_ref<const std::string&>());
}

// The object under key, or null when missing or null.
const nlohmann::json& sub(const nlohmann::json& j, const char* key) {
  // Static because a reference to it is returned. Callers test the result with is_object(), which
  // is false for null, so a missing view is skipped.
  static const nlohmann::json none;
  const auto it = j.find(key);
  return it == j.end() ? none : *it;
}

// A one-byte bool read without trusting that the byte is 0 or 1.
bool byte_flag(const bool& b) {
  uint8_t v = 0;
  // Loading a bool whose byte is, say, 2 is undefined in C++; copying the byte out first is
  // defined, and 2 then counts as true.
  std::memcpy(&v, &b, 1);
  return v != 0;
}

void check_object(const nlohmann::json& j, const char* what) {
  if (!j.is_object()) {
    // Uses the library's own exception type, so a caller handles a wrong root and a wrong field
    // value in the same way.
    throw nlohmann::json::type_error::create(302, std::string(what) + " must be an object", &j);
  }
}

}  // namespace

// The type comes from a record as a plain number, so it is checked before it indexes the table: 6
// gives "DC".
const char* module_type_name(uint32_t type) { return type < N_MODULE_TYPES ? kModuleNames[type] : kModuleNames[0]; }

// Compares the whole text, case included: "H2O" gives 1, "h2o" is not found. out may be null when
// only the check is wanted.
bool module_type_from_name(std::string_view name, module_t* out) {
  for (uint32_t i = 0; i < N_MODULE_TYPES; ++i) {
    if (name == kModuleNames[i]) {
      if (out) *out = static_cast<module_t>(i);
      return true;
    }
  }
  return false;
}

const char* carrier_name(uint32_t carrier) {
  return carrier < SF6_CARRIER_SIZE ? kCarrierNames[carrier] : kCarrierNames[0];
}

// Same search as module_type_from_name, null out included; the text for NONE is "None", not the
// enumerator's spelling.
bool carrier_from_name(std::string_view name, sf6_carrier_t* out) {
  for (uint32_t i = 0; i < SF6_CARRIER_SIZE; ++i) {
    if (name == kCarrierNames[i]) {
      if (out) *out = static_cast<sf6_carrier_t>(i);
      return true;
    }
  }
  return false;
}

void to_json(nlohmann::json& j, const module_sens_data_t& d) {
  // The views alias each other: an fp_ambient of -40.0 also appears as so2_raw, sf6_raw and o2,
  // because all four are doubles at offset 0. refresh_seq is not written.
  const sens_specific_data_t& s = d.spec;
  // The doubled braces around a single pair matter: they make an object with one key, where single
  // braces would make an array of two values.
  j = nlohmann::json{
      {"is_connected", d.is_connected},
      {"current", d.current},
      {"average", d.average},
      {"rolling_average", d.rolling_average},
      {"psi_rolling_average", d.psi_rolling_average},
      {"temp_rolling_average", d.temp_rolling_average},
      {"rolling_variance", d.rolling_variance},
      {"rolling_std_dev", d.rolling_std_dev},
      {"variance", d.variance},
      {"std_dev", d.std_dev},
      {"derivative", d.derivative},
      {"stability", d.stability},
      {"isstable", d.isstable},
      {"spec",
       {{"h2o",
         {{"fp_ambient", s.h2o.fp_ambient},
          {"fp_vessel", s.h2o.fp_vessel},
          {"ppmv", s.h2o.ppmv},
          {"ppmw", s.h2o.ppmw},
          {"rh", s.h2o.rh},
          {"rhraw", s.h2o.rhraw}}},
        {"so2", {{"so2_raw", s.so2.so2_raw}}},
        {"sf6", {{"sf6_raw", s.sf6.sf6_raw}, {"cf4", s.sf6.cf4}, {"n2", s.sf6.n2}}},
        {"psi", {{"counts", s.psi.counts}}},
        {"o2", {{"o2", s.o2.o2}, {"o2raw", s.o2.o2raw}}}}},
  };
}

void from_json(const nlohmann::json& j, module_sens_data_t& out) {
  check_object(j, "Sensor Data");
  // Starts from the defaults and not from out, so refresh_seq, which is not read here, comes back
  // as 0.
  module_sens_data_t d;
  take(j, "is_connected", d.is_connected);
  take(j, "current", d.current);
  take(j, "average", d.average);
  take(j, "rolling_average", d.rolling_average);
  take(j, "psi_rolling_average", d.psi_rolling_average);
  take(j, "temp_rolling_average", d.temp_rolling_average);
  take(j, "rolling_variance", d.rolling_variance);
  take(j, "rolling_std_dev", d.rolling_std_dev);
  take(j, "variance", d.variance);
  take(j, "std_dev", d.std_dev);
  take(j, "derivative", d.derivative);
  take(j, "stability", d.stability);
  take(j, "isstable", d.isstable);
  // The views share bytes: only the one of the record's type can be restored, and
  // which one that is the data record does not say. Restore the views that do not
  // overlap a wider one in reverse width order, so the widest written view wins.
  const nlohmann::json& spec = sub(j, "spec");
  if (spec.is_object()) {
    sens_specific_data_t& s = d.spec;
    const nlohmann::json& psi = sub(spec, "psi");
    const nlohmann::json& so2 = sub(spec, "so2");
    const nlohmann::json& o2 = sub(spec, "o2");
    const nlohmann::json& sf6 = sub(spec, "sf6");
    const nlohmann::json& h2o = sub(spec, "h2o");
    // Widths are 4 bytes for psi, 8 for so2, 16 for o2, 24 for sf6 and 48 for h2o. With so2_raw
    // 5.0 and fp_ambient -40.0 in one spec, the later h2o write leaves -40.0 in the shared bytes.
    if (psi.is_object()) take(psi, "counts", s.psi.counts);
    if (so2.is_object()) take(so2, "so2_raw", s.so2.so2_raw);
    if (o2.is_object()) {
      take(o2, "o2", s.o2.o2);
      take(o2, "o2raw", s.o2.o2raw);
    }
    // sf6_raw and cf4 cover both o2 fields; n2 lies beyond them, at offset 16.
    if (sf6.is_object()) {
      take(sf6, "sf6_raw", s.sf6.sf6_raw);
      take(sf6, "cf4", s.sf6.cf4);
      take(sf6, "n2", s.sf6.n2);
    }
    if (h2o.is_object()) {
      take(h2o, "fp_ambient", s.h2o.fp_ambient);
      take(h2o, "fp_vessel", s.h2o.fp_vessel);
      take(h2o, "ppmv", s.h2o.ppmv);
      take(h2o, "ppmw", s.h2o.ppmw);
      take(h2o, "rh", s.h2o.rh);
      take(h2o, "rhraw", s.h2o.rhraw);
    }
  }
  out = d;
}

// An out-of-range module_type is written as "DC" and so reads back as DC. Texts pass through
// get_text, which stops at the first zero byte or at the field's end.
void to_json(nlohmann::json& j, const module_sens_cfg_t& c) {
  const sens_specific_cfg_t& s = c.spec;
  j = nlohmann::json{
      {"module_type", module_type_name(c.module_type)},
      {"sn", get_text(c.sn)},
      {"version", get_text(c.version)},
      {"passthrough_resp", get_text(c.passthrough_resp)},
      {"caldate", get_text(c.caldate)},
      {"avg_count", c.avg_count},
      {"avg_band", c.avg_band},
      {"a0", c.a0},
      {"a1", c.a1},
      {"a2", c.a2},
      {"a3", c.a3},
      {"stale_cfg", byte_flag(c.stale_cfg)},
      {"stable_avg_count", c.stable_avg_count},
      {"stable_entry_thresh", c.stable_entry_thresh},
      {"stable_exit_thresh", c.stable_exit_thresh},
      {"spec",
       {{"h2o", {{"heatpin", s.h2o.heatpin}}},
        {"so2", {{"so2_sol", s.so2.so2_sol}, {"so2_ppm", s.so2.so2_ppm}}},
        {"sf6",
         {{"pfactor", s.sf6.pfactor},
          {"pthous", s.sf6.pthous},
          {"pnorm", s.sf6.pnorm},
          {"psi2mbar", s.sf6.psi2mbar}}},
        {"psi",
         {{"hpa2psi", s.psi.hpa2psi},
          {"ohms", s.psi.ohms},
          {"cnt2psi_a0", s.psi.cnt2psi_a0},
          {"cnt2psi_a1", s.psi.cnt2psi_a1}}},
        {"o2",
         {{"o2temp_a0", s.o2.o2temp_a0}, {"o2temp_a1", s.o2.o2temp_a1}, {"battery_good", s.o2.battery_good}}}}},
  };
}

// The LED bytes are not part of the JSON, so they come back as 0.
void from_json(const nlohmann::json& j, module_sens_cfg_t& out) {
  check_object(j, "Sensor Config");
  module_sens_cfg_t c;
  const auto type = j.find("module_type");
  if (type != j.end() && !type->is_null()) {
    // module_type_from_name leaves t alone for an unknown text, so this start value is the
    // fallback for texts and numbers alike: 3 gives SO2, while 6, -1 and 2.5 give DC.
    module_t t = DC;
    if (type->is_string()) {
      module_type_from_name(type->get_ref<const std::string&>(), &t);  // unknown text: DC
    } else if (type->is_number_unsigned() && type->get<uint64_t>() < N_MODULE_TYPES) {
      // The range was checked on 64 bits before this narrowing; otherwise 4294967297 would wrap to
      // 1 and pass as H2O.
      t = static_cast<module_t>(type->get<uint32_t>());
    }
    c.module_type = t;
  }
  take_text(j, "sn", c.sn);
  take_text(j, "version", c.version);
  take_text(j, "passthrough_resp", c.passthrough_resp);
  take_text(j, "caldate", c.caldate);
  take(j, "avg_count", c.avg_count);
  take(j, "avg_band", c.avg_band);
  take(j, "a0", c.a0);
  take(j, "a1", c.a1);
  take(j, "a2", c.a2);
  take(j, "a3", c.a3);
  // Needs a JSON true or false; a 0 or 1 throws.
  take(j, "stale_cfg", c.stale_cfg);
  take(j, "stable_avg_count", c.stable_avg_count);
  take(j, "stable_entry_thresh", c.stable_entry_thresh);
  take(j, "stable_exit_thresh", c.stable_exit_thresh);
  // Only the view of the record's own type is meaningful; the others alias it.
  const nlohmann::json& spec = sub(j, "spec");
  if (spec.is_object()) {
    sens_specific_cfg_t& s = c.spec;
    // Width order could not decide here, since the sf6 and psi views are both 32 bytes wide. Hence
    // module_type must be settled before this point.
    switch (c.module_type) {
      case H2O: {
        const nlohmann::json& v = sub(spec, "h2o");
        if (v.is_object()) take(v, "heatpin", s.h2o.heatpin);
        break;
      }
      case SO2: {
        const nlohmann::json& v = sub(spec, "so2");
        if (v.is_object()) {
          take(v, "so2_sol", s.so2.so2_sol);
          take(v, "so2_ppm", s.so2.so2_ppm);
        }
        break;
      }
      case SF6: {
        const nlohmann::json& v = sub(spec, "sf6");
        if (v.is_object()) {
          take(v, "pfactor", s.sf6.pfactor);
          take(v, "pthous", s.sf6.pthous);
          take(v, "pnorm", s.sf6.pnorm);
          take(v, "psi2mbar", s.sf6.psi2mbar);
        }
        break;
      }
      case PSI: {
        const nlohmann::json& v = sub(spec, "psi");
        if (v.is_object()) {
          take(v, "hpa2psi", s.psi.hpa2psi);
          take(v, "ohms", s.psi.ohms);
          take(v, "cnt2psi_a0", s.psi.cnt2psi_a0);
          take(v, "cnt2psi_a1", s.psi.cnt2psi_a1);
        }
        break;
      }
      // pad0 of the view is not read and stays zero from the union's initialiser.
      case O2: {
        const nlohmann::json& v = sub(spec, "o2");
        if (v.is_object()) {
          take(v, "o2temp_a0", s.o2.o2temp_a0);
          take(v, "o2temp_a1", s.o2.o2temp_a1);
          take(v, "battery_good", s.o2.battery_good);
        }
        break;
      }
      // Reached for DC, which has no view: its spec stays all zero whatever the JSON holds.
      default:
        break;
    }
  }
  out = c;
}

}  // namespace MODULE_COMMON
