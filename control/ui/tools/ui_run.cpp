#include "ui_run.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ui_decode.h"

namespace {

const ui_function_t kFunctions[] = {
    {"evac-hose", CMD_EVAC_HOSE, EVAC_HOSE},    {"evac-bag", CMD_EVAC_BAG, EVAC_BAG},
    {"pump-back", CMD_PUMP_BACK, PUMP_BACK},    {"sample", CMD_RUN_SAMPLES, RUN_SAMPLES},
    {"leak-check", CMD_LEAK_CHECK, LEAK_CHECK}, {"dry-system", CMD_DRY_SYSTEM, DRY_SYSTEM},
    {"zero-sf6", CMD_ZERO_SF6, ZERO_SF6},
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string code_text(int32_t code) {
  return format("code %d (%s)", static_cast<int>(code), get_err_str(static_cast<TAV_ERR_T>(code)));
}

// A failure ends a function through the cancel path too (its cancelled flag is set), so
// only a function without a code counts as cancelled by the operator.
const char* verdict(bool success, bool cancelled, uint32_t err) {
  return success ? "success" : (cancelled && err == 0) ? "cancelled" : "failed";
}

}  // namespace

const ui_function_t* ui_function_by_name(const std::string& name) {
  for (const ui_function_t& f : kFunctions)
    if (name == f.name) return &f;
  const int32_t id = ui_cmd_from_name(name.c_str());
  for (const ui_function_t& f : kFunctions)
    if (id == f.cmd) return &f;
  return nullptr;
}

std::string ui_function_names() {
  std::string s;
  for (const ui_function_t& f : kFunctions) s += (s.empty() ? "" : " ") + std::string(f.name);
  return s;
}

ui_function_follower::ui_function_follower(ZUL_STATE_T state, int64_t start_timeout_ms)
    : state_(state), start_timeout_ms_(start_timeout_ms) {}

ui_function_follower::outcome ui_function_follower::feed(const UI_DATA& d, int64_t now_ms) {
  if (first_ms_ < 0) first_ms_ = now_ms;
  if (d.cur_state == static_cast<int32_t>(state_)) {
    seen_running_ = true;
    return outcome::waiting;
  }
  if (seen_running_) return outcome::ended;
  if (now_ms - first_ms_ < start_timeout_ms_) return outcome::waiting;
  // A refused entry passes within one control pass, so it never shows as running: the
  // machine is back in IDLE with the function as the previous state and its code.
  if (d.prev_state == static_cast<int32_t>(state_) && d.state_err != 0) return outcome::refused;
  return outcome::not_started;
}

std::string describe_function_result(const UI_DATA& d) {
  const state_results_t& r = d.state_results;
  switch (d.prev_state) {
    case EVAC_HOSE:
    case EVAC_BAG:
    case PUMP_BACK: {
      const press_results_t& p = r.press;
      return format("%s, ", verdict(record_flag(p.success), record_flag(p.cancelled), p.err)) + code_text(static_cast<int32_t>(p.err)) +
             format(", start %.3f psi, end %.3f psi, threshold %.3f psi, run time %.0f ms (min %.0f, max %.0f)",
                    p.press_start, p.press_reading, p.press_thresh, p.runtime, p.min_runtime, p.max_runtime);
    }
    case LEAK_CHECK:
    case DRY_SYSTEM: {
      const module_results_t& m = r.module;
      return format("%s, ", verdict(record_flag(m.success), record_flag(m.cancelled), m.err)) + code_text(static_cast<int32_t>(m.err)) +
             format(", run time %.0f ms (min %.0f, max %.0f)", m.runtime, m.min_runtime, m.max_runtime);
    }
    case ZERO_SF6: {
      const zero_results_t& z = r.zero;
      return format("%s, ", verdict(record_flag(z.success), record_flag(z.cancelled), z.err)) + code_text(static_cast<int32_t>(z.err)) +
             format(", calibrated at %d s", static_cast<int>(z.cal_time));
    }
    case RUN_SAMPLES:
      return format("%s, ", function_succeeded(d) ? "success" : "failed") + code_text(d.state_err) +
             ", log " + (record_flag(d.test_complete) ? "\"" + field_text(d.log_path, sizeof d.log_path) + "\"" : "none");
    default:
      return code_text(d.state_err);
  }
}

bool function_succeeded(const UI_DATA& d) {
  const state_results_t& r = d.state_results;
  switch (d.prev_state) {
    case EVAC_HOSE:
    case EVAC_BAG:
    case PUMP_BACK:
      return record_flag(r.press.success) && d.state_err == 0;
    case LEAK_CHECK:
    case DRY_SYSTEM:
      return record_flag(r.module.success) && d.state_err == 0;
    case ZERO_SF6:
      return record_flag(r.zero.success) && d.state_err == 0;
    case RUN_SAMPLES:
      return d.state_err == 0 && record_flag(d.test_complete);
    default:
      return false;
  }
}
