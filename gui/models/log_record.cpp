/*
 * Turns a parsed JSON log into the fixed record the interface works with, and prepares the text of
 * a relabelled log. read_test_log drives the reading: small helpers fetch one key at a time, apply
 * its default and throw on a wrong kind, while read_module handles one element of "Results" and
 * hands its nested objects to the sensor readers. A local record is filled first and copied to the
 * caller only at the end, so a throw cannot leave a half-read log. with_labels and log_text work
 * on the JSON itself and not on the record, so keys this reader does not know survive a
 * relabelling.
 */
#include "log_record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "module_common.h"
#include "zul_ctrl_cfg.h"

namespace zul_logs {
namespace {

using nlohmann::json;

// Throws the JSON library's own exception type, so a caller catches one family of errors whether
// the library or this reader found the mismatch. It never returns, which lets callers go on
// without an else.
[[noreturn]] void wrong_type(const json &j, const char *key, const char *want)
{
    throw json::type_error::create(302, std::string(key) + " must be " + want, &j);
}

// The value under key; null when absent or null (a non-finite number is written as null).
const json *find(const json &obj, const char *key)
{
    // Iterators are used instead of operator[], which cannot look up a missing key in a const
    // object.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

// A null result means the parent is absent and its whole block is skipped, leaving those fields at
// their initial values.
const json *object_at(const json &obj, const char *key)
{
    const json *v = find(obj, key);
    if (v != nullptr && !v->is_object())
        wrong_type(*v, key, "an object");
    return v;
}

// The value of a key of one JSON kind: def when the key is missing; another kind fails the read.
template <class T>
T typed(const json &obj, const char *key, T def, bool (json::*is_kind)() const noexcept, const char *kind)
{
    // The caller passes the kind test as a member pointer, so one body serves text, numbers and
    // flags. With is_number a whole 5 is accepted and reads as 5.0.
    const json *v = find(obj, key);
    if (v == nullptr)
        return def;
    if (!(v->*is_kind)())
        wrong_type(*v, key, kind);
    return v->get<T>();
}

std::string text(const json &obj, const char *key, const char *def)
{
    return typed<std::string>(obj, key, def, &json::is_string, "a string");
}

double number(const json &obj, const char *key, double def)
{
    return typed<double>(obj, key, def, &json::is_number, "a number");
}

// A whole number clamped into [lo, hi]; a fraction is cut toward zero.
template <class T>
T whole(const json &obj, const char *key, T def)
{
    // The library keeps unsigned, signed and fractional numbers apart, so each is compared in its
    // own type before the cast. For uint8_t, 300 gives 255, -4 gives 0 and 2.9 gives 2.
    const json *v = find(obj, key);
    if (v == nullptr)
        return def;
    if (!v->is_number())
        wrong_type(*v, key, "a number");
    constexpr auto lo = std::numeric_limits<T>::lowest();
    constexpr auto hi = std::numeric_limits<T>::max();
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u > uint64_t(hi) ? hi : T(u);
    }
    if (v->is_number_integer()) {
        const int64_t i = v->get<int64_t>();
        // Must come before the cast, which would wrap -1 to 255 in a uint8_t.
        if (i < 0 && !std::numeric_limits<T>::is_signed)
            return 0;
        if (std::numeric_limits<T>::is_signed && i < int64_t(lo))
            return lo;
        // The i > 0 test is needed because a negative i turns into a huge unsigned value and would
        // otherwise be taken for one above hi.
        return uint64_t(i) > uint64_t(hi) && i > 0 ? hi : T(i);
    }
    const double d = v->get<double>();
    // NaN would pass both range tests below and reach the cast, where converting it to an integer
    // is undefined.
    if (!std::isfinite(d))
        return def;
    if (d <= double(lo))
        return lo;
    // Uses >= because double(hi) can be rounded up: for int64_t it is 2^63, which no longer fits
    // the type.
    if (d >= double(hi))
        return hi;
    return T(d);
}

bool flag(const json &obj, const char *key, bool def)
{
    return typed<bool>(obj, key, def, &json::is_boolean, "true or false");
}

// N is deduced from the destination, so only a real array is accepted and not a bare pointer of
// unknown size.
template <std::size_t N>
void set_field(char (&dst)[N], const std::string &s)
{
    MODULE_COMMON::set_text(dst, s);
}

// Fills the common statistics only. The "spec" part needs the module type and is read by a
// separate call.
void read_sensor_data(const json &j, MODULE_COMMON::module_sens_data_t &d)
{
    d.is_connected = whole<uint8_t>(j, "is_connected", 0);
    d.current = number(j, "current", 0);
    d.average = number(j, "average", 0);
    d.rolling_average = number(j, "rolling_average", 0);
    d.psi_rolling_average = number(j, "psi_rolling_average", 0);
    d.temp_rolling_average = number(j, "temp_rolling_average", 0);
    d.rolling_variance = number(j, "rolling_variance", 0);
    d.rolling_std_dev = number(j, "rolling_std_dev", 0);
    d.variance = number(j, "variance", 0);
    d.std_dev = number(j, "std_dev", 0);
    d.derivative = number(j, "derivative", 0);
    d.stability = number(j, "stability", 0);
    d.isstable = whole<uint32_t>(j, "isstable", 0);
}

// Only the view of the module's own type is read: the views share their bytes.
void read_sensor_spec(const json &j, uint32_t type, MODULE_COMMON::sens_specific_data_t &s)
{
    // The type passed in is the one from the element's "Module Type", not the one inside "Sensor
    // Config". Without "spec", or for a type with no case below, the shared bytes stay untouched.
    const json *spec = object_at(j, "spec");
    if (spec == nullptr)
        return;
    switch (type) {
    case MODULE_COMMON::H2O:
        if (const json *v = object_at(*spec, "h2o")) {
            s.h2o.fp_ambient = number(*v, "fp_ambient", 0);
            s.h2o.fp_vessel = number(*v, "fp_vessel", 0);
            s.h2o.ppmv = number(*v, "ppmv", 0);
            s.h2o.ppmw = number(*v, "ppmw", 0);
            s.h2o.rh = number(*v, "rh", 0);
            s.h2o.rhraw = number(*v, "rhraw", 0);
        }
        break;
    case MODULE_COMMON::SF6:
        if (const json *v = object_at(*spec, "sf6")) {
            s.sf6.sf6_raw = number(*v, "sf6_raw", 0);
            s.sf6.cf4 = number(*v, "cf4", 0);
            s.sf6.n2 = number(*v, "n2", 0);
        }
        break;
    case MODULE_COMMON::SO2:
        if (const json *v = object_at(*spec, "so2"))
            s.so2.so2_raw = number(*v, "so2_raw", 0);
        break;
    case MODULE_COMMON::O2:
        if (const json *v = object_at(*spec, "o2")) {
            s.o2.o2 = number(*v, "o2", 0);
            s.o2.o2raw = number(*v, "o2raw", 0);
        }
        break;
    default:
        break;
    }
}

// module_type is the one key here without a default: absent or null throws out_of_range, not
// type_error. It may be a name or a number.
void read_sensor_cfg(const json &j, MODULE_COMMON::module_sens_cfg_t &c)
{
    const json *type = find(j, "module_type");
    if (type == nullptr)
        throw json::out_of_range::create(403, "Sensor Config needs module_type", &j);
    MODULE_COMMON::module_t t = MODULE_COMMON::DC;
    if (type->is_string())
        MODULE_COMMON::module_type_from_name(type->get_ref<const std::string &>(), &t);
    else if (type->is_number())
    {
        // whole clamps before the range test, so -1 arrives as 0; a number of N_MODULE_TYPES or
        // more becomes DC, and the enum never gets an index beyond its types.
        const uint32_t n = whole<uint32_t>(j, "module_type", 0);
        t = n < MODULE_COMMON::N_MODULE_TYPES ? MODULE_COMMON::module_t(n) : MODULE_COMMON::DC;
    }
    else
        wrong_type(*type, "module_type", "a name");
    c.module_type = t;
    set_field(c.sn, text(j, "sn", "SN"));
    set_field(c.version, text(j, "version", "V"));
    set_field(c.passthrough_resp, text(j, "passthrough_resp", ""));
    set_field(c.caldate, text(j, "caldate", "YYMMDD"));
    c.avg_count = whole<uint32_t>(j, "avg_count", 0);
    c.avg_band = number(j, "avg_band", 0);
    c.a0 = number(j, "a0", 0);
    c.a1 = number(j, "a1", 0);
    c.a2 = number(j, "a2", 0);
    c.a3 = number(j, "a3", 0);
    // Unlike the zero defaults around it, a missing flag counts as true, so a configuration that
    // does not say otherwise is marked stale.
    c.stale_cfg = flag(j, "stale_cfg", true);
    c.stable_avg_count = whole<uint32_t>(j, "stable_avg_count", 0);
    c.stable_entry_thresh = number(j, "stable_entry_thresh", 0);
    c.stable_exit_thresh = number(j, "stable_exit_thresh", 0);
}

// Needs an exact match; a missing or unknown name gives DC.
MODULE_COMMON::module_t module_type_of(const json &e)
{
    // The position in this table is the enum value, so "H2O" gives 1. The order must follow
    // module_t.
    static const char *const names[] = {"DC", "H2O", "SF6", "SO2", "PSI", "O2"};
    const std::string name = text(e, "Module Type", "");
    for (unsigned i = 0; i < 6; ++i)
        if (name == names[i])
            return MODULE_COMMON::module_t(i);
    return MODULE_COMMON::DC;
}

sample_state_t state_of(const json &e)
{
    // The texts stand in the order of the states from SAMPLE_PASSED on: the second one gives
    // SAMPLE_PASSED + 1. They must equal the log's wording exactly, otherwise the module reads as
    // not tested.
    static const char *const names[] = {
        "Sample Passed", "Sample unable to run because contaminants failed",
        "Sample failed to stay within threshold values", "Sample failed due to internal error"};
    const std::string s = text(e, "Test Result", "");
    for (unsigned i = 0; i < 4; ++i)
        if (s == names[i])
            return sample_state_t(SAMPLE_PASSED + i);
    return SAMPLE_NOT_TESTED;
}

void read_module(const json &e, module_test_results_t &m)
{
    if (!e.is_object())
        wrong_type(e, "Results element", "an object");
    // Built once, on the first call, and then only read; it supplies limits to logs that carry
    // none.
    static const ZUL_STATE_CFG defaults;
    set_field(m.sn, text(e, "SN", "ERR"));
    m.module_type = module_type_of(e);
    m.reading = number(e, "Sensor Reading", 0);
    m.stddev_threshold = number(e, "Standard Deviation Threshold", 0);
    m.state = state_of(e);
    m.channel = whole<uint8_t>(e, "Module Channel", 0);
    m.runtime = whole<uint32_t>(e, "Runtime", 0);
    m.max_runtime = whole<uint32_t>(e, "Max Runtime", 0);
    // module_type must be set by now, as it is the index; module_type_of returns only values from
    // 0 to 5. A threshold stored as null also falls back to these limits.
    const MODULE_TEST_CFG &lim = defaults.module_cfg[m.module_type];
    m.min_threshold = number(e, "Minimum Threshold", lim.avg_min);
    m.max_threshold = number(e, "Maximum Threshold", lim.avg_max);
    if (const json *d = object_at(e, "Sensor Data")) {
        read_sensor_data(*d, m.data);
        read_sensor_spec(*d, m.module_type, m.data.spec);
    }
    // Without a configuration only the serial number is marked "ERR"; the other cfg fields stay as
    // the new record had them.
    if (const json *c = object_at(e, "Sensor Config"))
        read_sensor_cfg(*c, m.cfg);
    else
        set_field(m.cfg.sn, "ERR");
    // Marks the slot as present in the log; the CSV export and module_row skip slots without it.
    m.selected = true;
}

}  // namespace

std::time_t parse_starting_time(const std::string &s)
{
    // Zeroed first, since strptime sets only the fields its format names.
    struct tm parts {};
    const char *end = strptime(s.c_str(), "%y/%m/%d/T%H:%M:%S", &parts);
    // Text left over after the seconds is refused as well: 24/03/05/T14:07:09 parses, the same
    // with a trailing Z gives 0.
    if (end == nullptr || *end != '\0')
        return 0;
    // timegm takes the fields as UTC; mktime would shift the result by the device's time zone.
    return timegm(&parts);
}

void read_test_log(const json &j, test_results_t &rec)
{
    rec = test_results_t();
    try {
        if (!j.is_object())
            wrong_type(j, "a test log", "an object");
        test_results_t r;
        set_field(r.id, text(j, "ID", "ERR"));
        set_field(r.sn, text(j, "SN", "ERR"));
        // Accepts the formatted text or a plain number of seconds; whole throws for any other
        // kind.
        if (const json *t = find(j, "Starting Time")) {
            if (t->is_string())
                r.start_time = parse_starting_time(t->get<std::string>());
            else
                r.start_time = std::time_t(whole<int64_t>(j, "Starting Time", 0));
        }
        r.vessel_psi_start = number(j, "Vessel PSI Start", 0);
        r.vessel_psi_end = number(j, "Vessel PSI End", 0);
        r.bag_psi_start = number(j, "Bag PSI Start", 0);
        r.bag_psi_end = number(j, "Bag PSI End", 0);
        if (const json *md = object_at(j, "Metadata")) {
            r.metadata.user = text(*md, "user", "");
            r.metadata.location = text(*md, "location", "");
            r.metadata.notes = text(*md, "notes", "");
            r.metadata.h2o_units = whole<uint32_t>(*md, "h2o_units", 0);
            r.metadata.temp_units = whole<uint32_t>(*md, "temp_units", 0);
            r.metadata.press_units = whole<uint32_t>(*md, "press_units", 0);
        }
        // The presence of this key alone settles the carrier, and "SF6 Carrier" is then not looked
        // at.
        if (j.contains("CF4 Enabled")) {
            r.sf6_carrier = MODULE_COMMON::CF4;
        } else {
            MODULE_COMMON::sf6_carrier_t c = MODULE_COMMON::NONE;
            MODULE_COMMON::carrier_from_name(text(j, "SF6 Carrier", "None"), &c);
            r.sf6_carrier = c;
        }
        if (const json *res = find(j, "Results")) {
            if (!res->is_array())
                wrong_type(*res, "Results", "an array");
            unsigned i = 0;
            for (const json &e : *res) {
                // Elements beyond the last slot are ignored without an error, which keeps the
                // index inside results. The element's position decides its slot.
                if (i == LOG_MODULES)
                    break;
                read_module(e, r.results[i++]);
            }
        }
        rec = r;
    } catch (...) {
        // Repeats the clearing in case the copy above was the step that failed, then passes the
        // same exception on.
        rec = test_results_t();
        throw;
    }
}

json with_labels(const json &log, const std::string &user, const std::string &location, const std::string &notes)
{
    if (!log.is_object())
        wrong_type(log, "a test log", "an object");
    json out = log;
    // operator[] on out, a copy, inserts null for a missing key, so an absent and a null
    // "Metadata" both become an empty object below.
    json &md = out["Metadata"];
    if (md.is_null())
        md = json::object();
    if (!md.is_object())
        wrong_type(md, "Metadata", "an object");
    md["user"] = user;
    md["location"] = location;
    md["notes"] = notes;
    return out;
}

std::string log_text(const json &log)
{
    // Bytes that are not valid UTF-8 are replaced instead of making dump throw, so a log with a
    // damaged note can still be written. Other non-ASCII characters are written as they are.
    return log.dump(4, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace zul_logs
