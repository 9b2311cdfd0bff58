/*
 * Converts the controller's configuration between its C++ records and JSON, and lets numeric
 * members of ZUL_STATE_CFG be reached by byte offset. Field tables serve both jobs: read_fields
 * and write_fields walk them to copy values between JSON and raw bytes, and offset_table joins
 * them into one sorted list for lookup and comparison. Reading descends from the whole
 * configuration into its nested records, and a wrong type or a refused range throws a json
 * exception. Every from_json fills a local record and assigns it last, so a failed read leaves the
 * caller's record as it was.
 */
#include "zul_ctrl_cfg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

using json = nlohmann::json;

// offsetof is only guaranteed for standard-layout types, so a virtual function or a
// non-standard-layout member such as a std::string must not be added here.
static_assert(std::is_standard_layout<ZUL_STATE_CFG>::value, "members are addressed by offset");
// Members are read and written with memcpy, which needs a trivially copyable record.
static_assert(std::is_trivially_copyable<ZUL_STATE_CFG>::value, "members are addressed by offset");

namespace {

// One row of a field table. The offset counts from the record its table describes, so the base
// given to read_fields or write_fields must point at that same type of record.
struct field_def_t {
  const char* name;
  uint32_t offset;  // inside ZUL_STATE_CFG
  cfg_field_kind_t kind;
  // False keeps a member reachable by offset but out of the file: a value set at run time is gone
  // after the next load, which starts from the defaults.
  bool stored;  // written to / read from the file
};

// The member's name becomes its JSON key, so renaming a member changes the file format: the old
// key would be ignored and the default used.
#define U32(m) {#m, static_cast<uint32_t>(offsetof(ZUL_STATE_CFG, m)), CFG_FIELD_U32, true}
// The kind must match the member's type. DBL on a u32 would make the memcpy calls move eight bytes
// and run into the next member.
#define DBL(m) {#m, static_cast<uint32_t>(offsetof(ZUL_STATE_CFG, m)), CFG_FIELD_DOUBLE, true}

// The plain numeric members of ZUL_STATE_CFG (not bag, module_cfg, zsf6_cfg).
const field_def_t state_fields[] = {
    DBL(rs_min_vessel_psig),
    U32(sol_close_time_ms),
    U32(sol_open_time_ms),
    U32(pump_turnoff_time_ms),
    {"reset_on_stable", static_cast<uint32_t>(offsetof(ZUL_STATE_CFG, reset_on_stable)), CFG_FIELD_U32, false},
    U32(vessel_test_flow_time_ms),
    DBL(vessel_not_connected_drop_thresh),
    DBL(vessel_not_connected_start_thresh),
    DBL(vessel_connected_reset_thresh),
    U32(eh_min_runtime_ms),
    U32(eh_timeout_ms),
    DBL(eh_pressure_thresh),
    U32(eh_settle_tm),
    {"eh_leak_thresh", static_cast<uint32_t>(offsetof(ZUL_STATE_CFG, eh_leak_thresh)), CFG_FIELD_DOUBLE, false},
    U32(eb_timeout_ms),
    DBL(eb_pressure_thresh),
    U32(eb_min_runtime_ms),
    U32(pb_timeout_ms),
    DBL(pb_pressure_thresh),
    U32(pb_min_runtime_ms),
    DBL(pb_pressure_max),
    DBL(pb_pressure_max_fudge),
    U32(pressure_equalize_time_ms),
    DBL(press_std_dev),
    U32(lc_pump_runtime),
    U32(lc_pressure_settle_tm),
    DBL(lc_pressure_thresh),
    DBL(lc_min_pressure_thresh),
    DBL(ds_hum_reading),
    DBL(ds_sf6_reading),
    U32(ds_min_runtime),
    U32(ds_max_runtime),
    U32(heat_bt_tm),
    U32(heat_dt_tm),
    U32(heat_bft_tm),
    U32(heat_first_test_day),
    U32(last_test_heat_tm),
    U32(heat_idle_tm),
    U32(cool_idle_tm),
    U32(module_vessel_dc_counts),
    U32(pump_max_run_time_s),
    DBL(vpress_max),
};
#undef U32
#undef DBL

// These offsets start at the bag record; offset_table adds the position of bag inside
// ZUL_STATE_CFG.
#define BAG_U32(m) {#m, static_cast<uint32_t>(offsetof(ZUL_BAG_CFG, m)), CFG_FIELD_U32, true}
#define BAG_DBL(m) {#m, static_cast<uint32_t>(offsetof(ZUL_BAG_CFG, m)), CFG_FIELD_DOUBLE, true}
// Offsets inside ZUL_BAG_CFG.
const field_def_t bag_fields[] = {
    BAG_DBL(bag_empty_thresh),        BAG_U32(bag_fill_persistent_ms), BAG_DBL(internal_bag_capacity_l),
    BAG_DBL(external_bag_capacity_l), BAG_U32(external_bag_enabled),   BAG_U32(bag_fill_unknown),
};
#undef BAG_U32
#undef BAG_DBL

// One set of rows serves all module types; offset_table repeats it for each array element.
#define MOD_U32(m) {#m, static_cast<uint32_t>(offsetof(MODULE_TEST_CFG, m)), CFG_FIELD_U32, true}
#define MOD_DBL(m) {#m, static_cast<uint32_t>(offsetof(MODULE_TEST_CFG, m)), CFG_FIELD_DOUBLE, true}
// Offsets inside MODULE_TEST_CFG.
const field_def_t module_fields[] = {
    MOD_U32(minst_ms),      MOD_U32(maxst_ms), MOD_U32(max_gathertm_ms),
    MOD_DBL(stddev_thresh), MOD_DBL(avg_min),  MOD_DBL(avg_max),
};
#undef MOD_U32
#undef MOD_DBL

// The whole offset table, sorted by offset.
const std::vector<cfg_field_t>& offset_table() {
  // Built once, on the first call, and constant from then on, so pointers and references to its
  // entries stay valid while the program runs.
  static const std::vector<cfg_field_t> table = [] {
    std::vector<cfg_field_t> t;
    const uint32_t bag = offsetof(ZUL_STATE_CFG, bag);
    for (const auto& f : bag_fields) t.push_back({bag + f.offset, f.kind, f.name});
    for (const auto& f : state_fields) t.push_back({f.offset, f.kind, f.name});
    for (unsigned i = 0; i < ZUL_NUM_MODULE_TYPES; ++i) {
      // sizeof includes any padding at the end of an element, so element i starts exactly i
      // elements after the first.
      const uint32_t base = static_cast<uint32_t>(offsetof(ZUL_STATE_CFG, module_cfg) + i * sizeof(MODULE_TEST_CFG));
      // The same six names appear once per module type, so a name does not identify an entry here;
      // its offset does.
      for (const auto& f : module_fields) t.push_back({base + f.offset, f.kind, f.name});
    }
    t.push_back({static_cast<uint32_t>(offsetof(ZUL_STATE_CFG, zsf6_cfg) + offsetof(ZERO_SF6_CFG, flow_time_ms)),
                 CFG_FIELD_U32, "flow_time_ms"});
    // find_state_cfg_field searches with lower_bound, which needs this order; the rows above are
    // added group by group, not by position in the record.
    std::sort(t.begin(), t.end(), [](const cfg_field_t& a, const cfg_field_t& b) { return a.offset < b.offset; });
    return t;
  }();
  return table;
}

// Strict readers: the key's value when present, the default (untouched out) when missing.
[[noreturn]] void wrong_kind(const json& v, const char* key, const char* want) {
  // Throws the JSON library's own exception type, so a caller can handle this like the library's
  // errors, through json::exception and its id.
  throw json::type_error::create(302, std::string("\"") + key + "\" must be " + want, &v);
}
[[noreturn]] void out_of_range(const json& v, const char* key) {
  throw json::out_of_range::create(406, std::string("\"") + key + "\" is out of range", &v);
}

// Accepts any JSON number that fits: 2000.9 gives 2000, while 5000000000 and -0.5 are out of
// range, and a string or a boolean is the wrong kind.
uint32_t to_u32(const json& v, const char* key) {
  // Must come before the signed test, because is_number_integer is also true for unsigned values
  // and those above the int64 range would be misread there.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > UINT32_MAX) out_of_range(v, key);
    return static_cast<uint32_t>(u);
  }
  // The parser stores a non-negative whole number as unsigned, so a parsed value arriving here is
  // negative; a json value built in code from a signed int may still be valid.
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i < 0 || i > static_cast<int64_t>(UINT32_MAX)) out_of_range(v, key);
    return static_cast<uint32_t>(i);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Truncated toward zero; a negative time or count (even above -1) and what does not
    // fit a u32 are refused.
    if (!std::isfinite(d) || d < 0.0 || d >= 4294967296.0) out_of_range(v, key);
    // Converting a double that does not fit a u32 is undefined, so the range test has to come
    // first. 4294967295.5 passes it and becomes 4294967295.
    return static_cast<uint32_t>(d);
  }
  wrong_kind(v, key, "an unsigned number");
}

// Whole numbers are accepted too, so 3 reads as 3.0. A null is not a number and is refused.
double to_double(const json& v, const char* key) {
  if (!v.is_number()) wrong_kind(v, key, "a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) out_of_range(v, key);
  return d;
}

// The pointer leads into obj and is valid only while obj is unchanged. A key holding null counts
// as present, and the readers refuse it. On a value that is not an object the search finds
// nothing, so callers check the kind first; otherwise a wrong kind would look like a set of
// missing keys.
const json* find(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

void read_u32(const json& obj, const char* key, uint32_t& out) {
  // The conversion throws before the assignment, so out keeps its old value on a bad input.
  if (const json* v = find(obj, key)) out = to_u32(*v, key);
}
void read_double(const json& obj, const char* key, double& out) {
  if (const json* v = find(obj, key)) out = to_double(*v, key);
}
void read_string(const json& obj, const char* key, std::string& out) {
  if (const json* v = find(obj, key)) {
    if (!v->is_string()) wrong_kind(*v, key, "a string");
    out = v->get<std::string>();
  }
}
// The object under key; null when missing; a value of another kind fails.
const json* read_object(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (v && !v->is_object()) wrong_kind(*v, key, "an object");
  return v;
}
// A value read from obj that lies outside its physical range (a negative or zero capacity,
// a negative deviation or weight) refuses the whole file, as a value of the wrong type
// does: taken as it is, it would show a full bag or pass every test.
void require_above(const json& obj, const char* key, double value, double bound, bool or_equal) {
  // With bound 0, or_equal lets 0 pass and refuses -1; without it 0 is refused too. NaN fails both
  // comparisons and is refused.
  if (or_equal ? value >= bound : value > bound) return;
  // The checked value may be a default whose key is not in the file; the error then refers to the
  // enclosing object.
  const json* v = find(obj, key);
  out_of_range(v != nullptr ? *v : obj, key);
}
void require_object(const json& j, const char* what) {
  if (!j.is_object()) wrong_kind(j, what, "an object");
}

// Reads / writes the fields of a table into a record at base.
void read_fields(const json& obj, const field_def_t* fields, size_t n, unsigned char* base, bool all_required) {
  // A throw part of the way leaves the earlier fields already written at base, so callers pass a
  // local record and copy it only on success.
  for (size_t i = 0; i < n; ++i) {
    const field_def_t& f = fields[i];
    // Skipped before the lookup: a key of this name in the file has no effect, and its absence is
    // no error even when all keys are required.
    if (!f.stored) continue;
    const json* v = find(obj, f.name);
    if (!v) {
      // 403 is the id the library itself uses for a missing key.
      if (all_required) throw json::out_of_range::create(403, std::string("key '") + f.name + "' not found", &obj);
      continue;
    }
    if (f.kind == CFG_FIELD_U32) {
      const uint32_t u = to_u32(*v, f.name);
      // The value is checked and converted first, then copied as bytes, so nothing unchecked
      // reaches the record.
      std::memcpy(base + f.offset, &u, sizeof(u));
    } else {
      const double d = to_double(*v, f.name);
      std::memcpy(base + f.offset, &d, sizeof(d));
    }
  }
}
void write_fields(json& obj, const field_def_t* fields, size_t n, const unsigned char* base) {
  for (size_t i = 0; i < n; ++i) {
    const field_def_t& f = fields[i];
    if (!f.stored) continue;
    if (f.kind == CFG_FIELD_U32) {
      uint32_t u;
      std::memcpy(&u, base + f.offset, sizeof(u));
      // Stored as an unsigned number, which to_u32 takes back through its first branch.
      obj[f.name] = u;
    } else {
      double d;
      std::memcpy(&d, base + f.offset, sizeof(d));
      // The library writes NaN and infinity as null, which to_double refuses on the next read, so
      // the record must hold finite values when it is saved.
      obj[f.name] = d;
    }
  }
}

// Byte view for reading; the overload below is picked for a record that may be changed. Any object
// may be accessed through unsigned char.
template <class T>
const unsigned char* bytes_of(const T& t) {
  return reinterpret_cast<const unsigned char*>(&t);
}
template <class T>
unsigned char* bytes_of(T& t) {
  return reinterpret_cast<unsigned char*>(&t);
}

}  // namespace

// Doubles are compared exactly, without a tolerance. The members are listed by hand, so a new one
// must be added here as well as to bag_fields.
bool operator==(const ZUL_BAG_CFG& a, const ZUL_BAG_CFG& b) {
  return a.bag_empty_thresh == b.bag_empty_thresh && a.bag_fill_persistent_ms == b.bag_fill_persistent_ms &&
         a.internal_bag_capacity_l == b.internal_bag_capacity_l &&
         a.external_bag_capacity_l == b.external_bag_capacity_l &&
         a.external_bag_enabled == b.external_bag_enabled && a.bag_fill_unknown == b.bag_fill_unknown;
}

bool operator==(const MODULE_TEST_CFG& a, const MODULE_TEST_CFG& b) {
  return a.minst_ms == b.minst_ms && a.maxst_ms == b.maxst_ms && a.max_gathertm_ms == b.max_gathertm_ms &&
         a.stddev_thresh == b.stddev_thresh && a.avg_min == b.avg_min && a.avg_max == b.avg_max;
}

bool operator==(const ZERO_SF6_CFG& a, const ZERO_SF6_CFG& b) {
  return a.flow_time_ms == b.flow_time_ms && a.max_reference_deviation == b.max_reference_deviation;
}

bool operator==(const ZUL_STATE_CFG& a, const ZUL_STATE_CFG& b) {
  // Every member is in the offset table, so comparing through it covers the record.
  for (const cfg_field_t& f : offset_table()) {
    if (f.kind == CFG_FIELD_U32) {
      uint32_t x, y;
      std::memcpy(&x, bytes_of(a) + f.offset, sizeof(x));
      std::memcpy(&y, bytes_of(b) + f.offset, sizeof(y));
      if (x != y) return false;
    } else {
      // Compared as numbers and not as bytes: 0.0 equals -0.0, and NaN differs even from itself.
      double x, y;
      std::memcpy(&x, bytes_of(a) + f.offset, sizeof(x));
      std::memcpy(&y, bytes_of(b) + f.offset, sizeof(y));
      if (x != y) return false;
    }
  }
  return true;
}

bool operator==(const ZUL_CTRL_CFG& a, const ZUL_CTRL_CFG& b) {
  return a.ID == b.ID && a.SN == b.SN && a.pump_run_time_s == b.pump_run_time_s && a.state_cfg == b.state_cfg &&
         a.one_bar_psi == b.one_bar_psi && a.water_molecular_weight == b.water_molecular_weight &&
         a.sf6_molecular_weight == b.sf6_molecular_weight && a.min == b.min && a.max == b.max &&
         a.cf4_gain == b.cf4_gain && a.cf4_off == b.cf4_off;
}

const cfg_field_t* find_state_cfg_field(uint32_t offset) {
  const auto& t = offset_table();
  // Finds the first entry at or after the offset; the equality test below then refuses an offset
  // inside a member. The start of a u32 plus 1 lands on the entry after it and gives null.
  auto it = std::lower_bound(t.begin(), t.end(), offset,
                             [](const cfg_field_t& f, uint32_t o) { return f.offset < o; });
  return (it != t.end() && it->offset == offset) ? &*it : nullptr;
}

size_t state_cfg_field_count() { return offset_table().size(); }

// The index follows the order of offsets, not that of the field tables. at() throws
// std::out_of_range when i is not below state_cfg_field_count().
const cfg_field_t& state_cfg_field(size_t i) { return offset_table().at(i); }

// Gives the start of an element; the caller adds a member's offset inside MODULE_TEST_CFG. The
// type is not checked here and must be below ZUL_NUM_MODULE_TYPES.
uint32_t module_cfg_offset(unsigned module_type) {
  return static_cast<uint32_t>(offsetof(ZUL_STATE_CFG, module_cfg) + module_type * sizeof(MODULE_TEST_CFG));
}

void to_json(json& j, const ZUL_BAG_CFG& c) {
  j = json::object();
  write_fields(j, bag_fields, std::size(bag_fields), bytes_of(c));
}

void from_json(const json& j, ZUL_BAG_CFG& c) {
  require_object(j, "bag");
  // Starting from the defaults is what gives a missing key its value.
  ZUL_BAG_CFG r = DEFAULT_BAG_CFG;
  read_fields(j, bag_fields, std::size(bag_fields), bytes_of(r), false);
  // The internal bag must hold more than 0 litres, while 0 is accepted for the external one. Both
  // checks run after the read, on the value that would be used.
  require_above(j, "internal_bag_capacity_l", r.internal_bag_capacity_l, 0.0, false);
  require_above(j, "external_bag_capacity_l", r.external_bag_capacity_l, 0.0, true);
  c = r;
}

void to_json(json& j, const MODULE_TEST_CFG& c) {
  j = json::object();
  write_fields(j, module_fields, std::size(module_fields), bytes_of(c));
}

void from_json(const json& j, MODULE_TEST_CFG& c) {
  require_object(j, "module_cfg element");
  MODULE_TEST_CFG r{};
  // Every element must carry all six keys.
  read_fields(j, module_fields, std::size(module_fields), bytes_of(r), true);
  // A threshold of exactly 0 is accepted; only negative values are refused.
  require_above(j, "stddev_thresh", r.stddev_thresh, 0.0, true);
  c = r;
}

void to_json(json& j, const ZERO_SF6_CFG& c) {
  // In a braced list of pairs that each begin with a string, the library builds an object, not an
  // array.
  j = json{{"flow_time_ms", c.flow_time_ms}, {"max_reference_deviation", c.max_reference_deviation}};
}

void from_json(const json& j, ZERO_SF6_CFG& c) {
  require_object(j, "zsf6_cfg");
  ZERO_SF6_CFG r{};
  read_u32(j, "flow_time_ms", r.flow_time_ms);
  read_double(j, "max_reference_deviation", r.max_reference_deviation);
  // Zero or less would refuse every module, even on the reference gas.
  require_above(j, "max_reference_deviation", r.max_reference_deviation, 0.0, false);
  c = r;
}

void to_json(json& j, const ZUL_STATE_CFG& c) {
  j = json::object();
  j["bag"] = c.bag;
  write_fields(j, state_fields, std::size(state_fields), bytes_of(c));
  json mods = json::array();
  // The position in the array is the module type; no element carries its type by name, so the
  // order must not change.
  for (const auto& m : c.module_cfg) mods.push_back(m);
  j["module_cfg"] = std::move(mods);
  j["zsf6_cfg"] = c.zsf6_cfg;
}

void from_json(const json& j, ZUL_STATE_CFG& c) {
  require_object(j, "state_cfg");
  ZUL_STATE_CFG r = DEFAULT_STATE_CFG;
  // A missing bag keeps the default one; a bag that is present starts from DEFAULT_BAG_CFG and
  // fills in its own keys.
  if (const json* bag = read_object(j, "bag")) r.bag = bag->get<ZUL_BAG_CFG>();
  read_fields(j, state_fields, std::size(state_fields), bytes_of(r), false);
  require_above(j, "press_std_dev", r.press_std_dev, 0.0, true);
  // Left out, the array keeps its defaults for all types. Present, it must be complete, because a
  // shorter list could not tell which type is missing.
  if (const json* mods = find(j, "module_cfg")) {
    if (!mods->is_array()) wrong_kind(*mods, "module_cfg", "an array");
    if (mods->size() != ZUL_NUM_MODULE_TYPES)
      throw json::out_of_range::create(406, "\"module_cfg\" must hold six elements", mods);
    for (unsigned i = 0; i < ZUL_NUM_MODULE_TYPES; ++i) r.module_cfg[i] = (*mods)[i].get<MODULE_TEST_CFG>();
  }
  if (const json* z = read_object(j, "zsf6_cfg")) r.zsf6_cfg = z->get<ZERO_SF6_CFG>();
  c = r;
}

void to_json(json& j, const ZUL_H2O_CFG& c) {
  j = json{{"one_bar_psi", c.one_bar_psi},
           {"water_molecular_weight", c.water_molecular_weight},
           {"sf6_molecular_weight", c.sf6_molecular_weight}};
}

void from_json(const json& j, ZUL_H2O_CFG& c) {
  require_object(j, "H2O");
  ZUL_H2O_CFG r = DEFAULT_H2O_CFG;
  read_double(j, "one_bar_psi", r.one_bar_psi);
  read_double(j, "water_molecular_weight", r.water_molecular_weight);
  read_double(j, "sf6_molecular_weight", r.sf6_molecular_weight);
  // Each of the three must be above 0; a missing key is checked with its default.
  require_above(j, "one_bar_psi", r.one_bar_psi, 0.0, false);
  require_above(j, "water_molecular_weight", r.water_molecular_weight, 0.0, false);
  require_above(j, "sf6_molecular_weight", r.sf6_molecular_weight, 0.0, false);
  c = r;
}

void to_json(json& j, const ZUL_SF6_CFG& c) {
  j = json{{"min", c.min}, {"max", c.max}, {"cf4_gain", c.cf4_gain}, {"cf4_off", c.cf4_off}};
}

// No sign check applies to these four: a negative gain such as -0.75 is a valid setting.
void from_json(const json& j, ZUL_SF6_CFG& c) {
  require_object(j, "SF6");
  ZUL_SF6_CFG r = DEFAULT_SF6_CFG;
  read_double(j, "min", r.min);
  read_double(j, "max", r.max);
  read_double(j, "cf4_gain", r.cf4_gain);
  read_double(j, "cf4_off", r.cf4_off);
  c = r;
}

// Builds the SYS section; state_cfg is converted through its own to_json, which brings in the
// nested records.
json sys_to_json(const ZUL_CTRL_CFG& c) {
  return json{{"ID", c.ID}, {"SN", c.SN}, {"pump_run_time_s", c.pump_run_time_s}, {"state_cfg", c.state_cfg}};
}

// Writes straight into c, unlike the from_json functions: if state_cfg throws, ID and SN are
// already changed. from_json of ZUL_CTRL_CFG therefore passes its local record.
void sys_from_json(const json& j, ZUL_CTRL_CFG& c) {
  require_object(j, "SYS");
  read_string(j, "ID", c.ID);
  read_string(j, "SN", c.SN);
  read_u32(j, "pump_run_time_s", c.pump_run_time_s);
  if (const json* s = read_object(j, "state_cfg")) c.state_cfg = s->get<ZUL_STATE_CFG>();
}

ZUL_H2O_CFG h2o_part(const ZUL_CTRL_CFG& c) {
  // The values are matched by position, and all are doubles, so a changed member order in
  // ZUL_H2O_CFG would swap them without a compile error.
  return ZUL_H2O_CFG{c.one_bar_psi, c.water_molecular_weight, c.sf6_molecular_weight};
}

// Filled by position as well; the order must follow the declaration of ZUL_SF6_CFG.
ZUL_SF6_CFG sf6_part(const ZUL_CTRL_CFG& c) { return ZUL_SF6_CFG{c.min, c.max, c.cf4_gain, c.cf4_off}; }

void set_h2o_part(ZUL_CTRL_CFG& c, const ZUL_H2O_CFG& p) {
  c.one_bar_psi = p.one_bar_psi;
  c.water_molecular_weight = p.water_molecular_weight;
  c.sf6_molecular_weight = p.sf6_molecular_weight;
}

void set_sf6_part(ZUL_CTRL_CFG& c, const ZUL_SF6_CFG& p) {
  c.min = p.min;
  c.max = p.max;
  c.cf4_gain = p.cf4_gain;
  c.cf4_off = p.cf4_off;
}

void to_json(json& j, const ZUL_CTRL_CFG& c) {
  // The record holds the H2O and SF6 values as direct members; only the file groups them into
  // sections, with everything else under SYS.
  j = json{{"H2O", h2o_part(c)}, {"SF6", sf6_part(c)}, {"SYS", sys_to_json(c)}};
}

void from_json(const json& j, ZUL_CTRL_CFG& c) {
  require_object(j, "the configuration");
  // Starts from a new record and not from the present c, so a section or key missing from the file
  // gets its default, not the value held before a reload.
  ZUL_CTRL_CFG r;
  if (const json* h = read_object(j, "H2O")) set_h2o_part(r, h->get<ZUL_H2O_CFG>());
  if (const json* s = read_object(j, "SF6")) set_sf6_part(r, s->get<ZUL_SF6_CFG>());
  if (const json* s = read_object(j, "SYS")) sys_from_json(*s, r);
  c = r;
}
