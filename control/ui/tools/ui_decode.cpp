/*
 * Turns status records into key=value text for people and scripts, and typed words into a command
 * record. The describing functions build their lines with ui_format, passing text fields through
 * field_text and flags through record_flag, because a record arrives as raw bytes. The results to
 * show are picked by prev_state, the function that has just ended. Parsing goes the other way,
 * through strict number readers that refuse trailing characters. Nothing is kept between calls.
 */
#include "ui_decode.h"

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The range is checked while the number is still signed, so -1 gives "(invalid)" instead of
// becoming a huge index in the cast.
const char* module_type_text(int32_t t) {
  return t >= 0 && t < static_cast<int32_t>(MODULE_COMMON::N_MODULE_TYPES)
             ? MODULE_COMMON::module_type_name(static_cast<uint32_t>(t))
             : "(invalid)";
}

namespace {

// Base 0 takes decimal, hexadecimal and octal, so "0x10" is 16 and "010" is 8. The whole text must
// be used up: "5x" is refused, and *out is then left alone.
bool parse_long(const std::string& s, long long* out) {
  if (s.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *out = v;
  return true;
}

bool parse_double(const std::string& s, double* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Only a range error is refused here: "1e999" fails, while a typed "inf" passes.
  if (errno == ERANGE || end == nullptr || *end != '\0') return false;
  *out = v;  // nan and inf are taken on purpose: the controller must refuse them itself
  return true;
}

bool fits_int32(long long v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

// One call yields at most 511 characters and cuts the rest without notice. Long lines are
// therefore joined from several calls.
std::string ui_format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string field_text(const char* field, size_t size) {
  // strnlen stops at size, so a field that fills its array without a terminator is not read past
  // its end.
  std::string s(field, strnlen(field, size));
  // Control characters become '?', so a line break in a field cannot split the output line. The
  // unsigned cast keeps bytes from 0x80 up, which a signed char would make negative and so
  // replace.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

// A byte from a queue may be neither 0 nor 1, and reading that as a bool is undefined. Taking a
// reference and copying the byte avoids the read; a byte of 2 counts as true.
bool record_flag(const bool& b) {
  unsigned char c;
  std::memcpy(&c, &b, 1);
  return c != 0;
}

static int flag(const bool& b) { return record_flag(b) ? 1 : 0; }

std::string describe_ui_data(const UI_DATA& d) {
  std::string line = ui_format(
      "cur_state=%d(%s) prev_state=%d(%s) next_state=%d(%s) substate=%s state_err=%d elapsed_ms=%" PRIu32
      " max_runtime_ms=%" PRIu32,
      static_cast<int>(d.cur_state), state_name(static_cast<uint32_t>(d.cur_state)), static_cast<int>(d.prev_state),
      state_name(static_cast<uint32_t>(d.prev_state)), static_cast<int>(d.next_state),
      state_name(static_cast<uint32_t>(d.next_state)), field_text(d.substate_name, sizeof d.substate_name).c_str(),
      static_cast<int>(d.state_err), d.state_elapsed_ms, d.state_max_runtime_ms);
  // A code carries its text beside it, in parentheses after the field, so key=value readers keep the number.
  if (d.state_err != 0) {
    // The leading space in the search text puts the insertion directly behind the number:
    // "state_err=44 elapsed_ms=" becomes "state_err=44 (text) elapsed_ms=".
    const std::string::size_type at = line.find(" elapsed_ms=");
    line.insert(at, ui_format(" (%s)", get_err_str(static_cast<TAV_ERR_T>(d.state_err))));
  }
  line += ui_format(" bag_fill=%.4f bag_fill_unknown=%d vessel_psi=%.3f vessel_sn=%s", d.bag_fill,
                 flag(d.bag_fill_unknown), d.vessel_psi, field_text(d.vessel_sn, sizeof d.vessel_sn).c_str());
  line += ui_format(" ctrl_sn=%s log_path=\"%s\" test_complete=%d module_lost=%d cf4_gain=%.8g cf4_off=%.8g",
                 field_text(d.ctrl_sn, sizeof d.ctrl_sn).c_str(), field_text(d.log_path, sizeof d.log_path).c_str(),
                 flag(d.test_complete), flag(d.module_lost), d.cf4_gain, d.cf4_off);
  // Code 0 stands for no error, so the source, line and count are left out.
  if (d.error.code == 0)
    line += " error=none";
  else
    line += ui_format(" error=%s:%d code=%d (%s) value=%d count=%" PRIu32,
                   field_text(d.error.source, sizeof d.error.source).c_str(), static_cast<int>(d.error.line),
                   static_cast<int>(d.error.code), get_err_str(static_cast<TAV_ERR_T>(d.error.code)),
                   static_cast<int>(d.error.value), d.error.count);
  return line;
}

std::vector<std::string> describe_modules(const UI_DATA& d, bool all) {
  std::vector<std::string> rows;
  for (unsigned slot = 0; slot < UI_MODULE_SLOTS; ++slot) {
    const ui_module_block_t& b = d.modules[slot];
    // Rows carry their slot number, since skipping empty slots means a row's position does not
    // give it.
    if (!all && !flag(b.connected)) continue;
    rows.push_back(ui_format("slot=%u connected=%d type=%s sn=%s version=%s caldate=%s reading=%.6g progress=%.3f "
                          "sample_state=%d",
                          slot, flag(b.connected), module_type_text(b.type), field_text(b.sn, sizeof b.sn).c_str(),
                          field_text(b.version, sizeof b.version).c_str(),
                          field_text(b.caldate, sizeof b.caldate).c_str(), b.reading, b.progress,
                          static_cast<int>(b.sample_state)));
  }
  return rows;
}

// Returns false, with *out untouched, when prev_state has no results block here, as after
// RUN_SAMPLES.
bool function_outcome(const UI_DATA& d, function_outcome_t* out) {
  const state_results_t& r = d.state_results;
  // The flags are passed by reference so that their raw byte reaches record_flag without being
  // read as a bool first.
  auto take = [out](const bool& success, uint32_t err, const bool& cancelled) {
    out->success = record_flag(success);
    out->err = err;
    out->cancelled = record_flag(cancelled);
    return true;
  };
  switch (d.prev_state) {
    case EVAC_HOSE:
    case EVAC_BAG:
    case PUMP_BACK:
      return take(r.press.success, r.press.err, r.press.cancelled);
    case LEAK_CHECK:
    case DRY_SYSTEM:
      return take(r.module.success, r.module.err, r.module.cancelled);
    case ZERO_SF6:
      return take(r.zero.success, r.zero.err, r.zero.cancelled);
    default:
      return false;
  }
}

std::vector<std::string> describe_function_results(const UI_DATA& d) {
  std::vector<std::string> rows;
  function_outcome_t o;
  if (!function_outcome(d, &o)) return rows;
  const std::string head =
      ui_format("results success=%d err=%u cancelled=%d", o.success ? 1 : 0, o.err, o.cancelled ? 1 : 0);
  const state_results_t& r = d.state_results;
  // These cases must match those in function_outcome: a state added only there would pass the
  // check above and still give no rows.
  switch (d.prev_state) {
    case EVAC_HOSE:
    case EVAC_BAG:
    case PUMP_BACK: {
      const press_results_t& p = r.press;
      rows.push_back(head + ui_format(" press_start=%.3f press_reading=%.3f press_thresh=%.3f runtime_ms=%.0f "
                                      "min_runtime_ms=%.0f max_runtime_ms=%.0f",
                                      p.press_start, p.press_reading, p.press_thresh, p.runtime, p.min_runtime,
                                      p.max_runtime));
      break;
    }
    // The first row sums up the run, and one row follows for each slot that took part.
    case LEAK_CHECK:
    case DRY_SYSTEM: {
      const module_results_t& m = r.module;
      rows.push_back(head + ui_format(" runtime_ms=%.0f min_runtime_ms=%.0f max_runtime_ms=%.0f", m.runtime,
                                      m.min_runtime, m.max_runtime));
      for (unsigned slot = 0; slot < STATE_RESULTS_SLOTS; ++slot) {
        if (m.type[slot] == 0) continue;  // a slot that took no part
        rows.push_back(ui_format("slot=%u type=%s initial=%.4f final=%.4f thresh=%.4f result=%s", slot,
                              module_type_text(m.type[slot]), m.module_initial_reading[slot],
                              m.module_final_reading[slot], m.module_thresh[slot],
                              flag(m.module_result[slot]) ? "pass" : "fail"));
      }
      break;
    }
    case ZERO_SF6:
      rows.push_back(head + ui_format(" cal_time=%d", static_cast<int>(r.zero.cal_time)));
      break;
    default:
      break;
  }
  return rows;
}

// The first word is a command number or name, the rest are field=value in any order, and a
// repeated field keeps its last value. *out is written only after every word is accepted; on
// failure *error says why.
bool parse_ui_cmd(const std::vector<std::string>& args, UI_CMD* out, std::string* error) {
  UI_CMD c;
  // Clears the padding too, and leaves fields that were not typed at zero.
  std::memset(&c, 0, sizeof c);
  if (args.empty()) {
    *error = "no command given";
    return false;
  }
  long long n = 0;
  // Numbers are tried first. One too large for long long fails to parse and is then reported as an
  // unknown command, not as out of range.
  if (parse_long(args[0], &n)) {
    if (n < UI_CMD_FIRST || n > UI_CMD_LAST) {
      *error = "command number outside 1 to 22: " + args[0];
      return false;
    }
    c.id = static_cast<int32_t>(n);
  } else {
    c.id = ui_cmd_from_name(args[0].c_str());
    if (c.id == 0) {
      *error = "unknown command: " + args[0];
      return false;
    }
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const size_t eq = a.find('=');
    // "=5" stops here for want of a field name, while "mask=" passes and is refused later because
    // its number is empty.
    if (eq == std::string::npos || eq == 0) {
      *error = "expected field=value: " + a;
      return false;
    }
    const std::string key = a.substr(0, eq);
    const std::string val = a.substr(eq + 1);
    // Handled before the integer reader, which would refuse a value such as 2.5.
    if (key == "value") {
      if (!parse_double(val, &c.value)) {
        *error = "not a number: " + a;
        return false;
      }
      continue;
    }
    long long v = 0;
    if (!parse_long(val, &v)) {
      *error = "not an integer: " + a;
      return false;
    }
    // arg is unsigned, so this comes before the signed 32-bit check, which would refuse a mask
    // with the top bit set, such as 0x80000000.
    if (key == "arg" || key == "mask") {
      if (v < 0 || v > static_cast<long long>(UINT32_MAX)) {
        *error = "arg outside 0 to 4294967295: " + a;
        return false;
      }
      c.arg = static_cast<uint32_t>(v);
      continue;
    }
    if (!fits_int32(v)) {
      *error = "outside the 32-bit range: " + a;
      return false;
    }
    const int32_t v32 = static_cast<int32_t>(v);
    // The first word must still be a valid command even when id= replaces it: "CANCEL id=99"
    // yields 99.
    if (key == "id")
      c.id = v32;  // any number, so a test can send codes the controller must ignore
    else if (key == "h2o_units")
      c.h2o_units = v32;
    else if (key == "temp_units")
      c.temp_units = v32;
    else if (key == "press_units")
      c.press_units = v32;
    else if (key == "sf6_carrier" || key == "carrier")
      c.sf6_carrier = v32;
    else {
      *error = "unknown field: " + key;
      return false;
    }
  }
  *out = c;
  return true;
}
