#include "ui_run.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "ui_decode.h"

namespace {

const ui_function_t kFunctions[] = {
    {"evac-hose", CMD_EVAC_HOSE, EVAC_HOSE},    {"evac-bag", CMD_EVAC_BAG, EVAC_BAG},
    {"pump-back", CMD_PUMP_BACK, PUMP_BACK},    {"sample", CMD_RUN_SAMPLES, RUN_SAMPLES},
    {"leak-check", CMD_LEAK_CHECK, LEAK_CHECK}, {"dry", CMD_DRY_SYSTEM, DRY_SYSTEM},
    {"zero-sf6", CMD_ZERO_SF6, ZERO_SF6},
};

// Other names a person may type, as ./dorn and the screens call the functions.
const struct {
  const char* alias;
  const char* name;
} kAliases[] = {{"dry-system", "dry"}};

// "YYYY-MM-DD HH:MM:SS UTC" of seconds since 1970.
std::string utc_date(int64_t s) {
  const std::time_t t = static_cast<std::time_t>(s);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return ui_format("%lld s", static_cast<long long>(s));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

std::string code_text(int32_t code) {
  return ui_format("code %d (%s)", static_cast<int>(code), get_err_str(static_cast<TAV_ERR_T>(code)));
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
  for (const auto& a : kAliases)
    if (name == a.alias) return ui_function_by_name(a.name);
  const int32_t id = ui_cmd_from_name(name.c_str());
  for (const ui_function_t& f : kFunctions)
    if (id == f.cmd) return &f;
  return nullptr;
}

std::string ui_function_names() {
  std::string s;
  for (const ui_function_t& f : kFunctions) {
    s += (s.empty() ? "" : " ") + std::string(f.name);
    for (const auto& a : kAliases)
      if (std::strcmp(a.name, f.name) == 0) s += std::string(" (or ") + a.alias + ")";
  }
  return s;
}

ui_function_follower::ui_function_follower(ZUL_STATE_T state, int64_t start_timeout_ms)
    : state_(state), start_timeout_ms_(start_timeout_ms) {}

ui_function_follower::outcome ui_function_follower::feed(const UI_DATA& d, int64_t now_ms) {
  if (first_ms_ < 0) first_ms_ = now_ms;
  if (d.cur_state == static_cast<int32_t>(state_)) {
    if (!seen_running_) running_ms_ = now_ms;
    seen_running_ = true;
    return outcome::waiting;
  }
  if (seen_running_) {
    if (ended_ms_ < 0) ended_ms_ = now_ms;
    return outcome::ended;
  }
  if (now_ms - first_ms_ < start_timeout_ms_) return outcome::waiting;
  // A refused entry passes within one control pass, so it never shows as running: the
  // machine is back in IDLE with the function as the previous state and its code.
  if (d.prev_state == static_cast<int32_t>(state_) && d.state_err != 0) return outcome::refused;
  return outcome::not_started;
}

std::string describe_function_result(const UI_DATA& d, int64_t seen_run_ms) {
  const state_results_t& r = d.state_results;
  function_outcome_t o;
  const std::string head = function_outcome(d, &o) ? ui_format("%s, ", verdict(o.success, o.cancelled, o.err)) +
                                                         code_text(static_cast<int32_t>(o.err))
                                                   : std::string();
  switch (d.prev_state) {
    case EVAC_HOSE:
    case EVAC_BAG:
    case PUMP_BACK: {
      const press_results_t& p = r.press;
      // The hose evacuation judges the vessel's gauge pressure, the bag evacuation and the pump-back the bag's.
      const char* where = d.prev_state == EVAC_HOSE ? "vessel" : "bag";
      return head + ui_format(", %s start %.3f psig, end %.3f psig, threshold %.3f psig, run time %.0f ms (min %.0f, "
                              "max %.0f)",
                              where, p.press_start, p.press_reading, p.press_thresh, p.runtime, p.min_runtime,
                              p.max_runtime);
    }
    case LEAK_CHECK: {
      // The controller keeps no run time of a leak check: the one seen from its status records.
      const module_results_t& m = r.module;
      if (m.runtime > 0 || seen_run_ms < 0)
        return head + ui_format(", run time %.0f ms (min %.0f, max %.0f)", m.runtime, m.min_runtime, m.max_runtime);
      return head + ui_format(", run time %lld ms (as seen from the status records)", static_cast<long long>(seen_run_ms));
    }
    case DRY_SYSTEM: {
      const module_results_t& m = r.module;
      return head + ui_format(", run time %.0f ms (min %.0f, max %.0f)", m.runtime, m.min_runtime, m.max_runtime);
    }
    case ZERO_SF6:
      if (r.zero.cal_time <= 0) return head + ", not calibrated";
      return head + ", calibrated at " + utc_date(r.zero.cal_time);
    case RUN_SAMPLES:
      return ui_format("%s, ", function_succeeded(d) ? "success" : "failed") + code_text(d.state_err) +
             ", log " + (record_flag(d.test_complete) ? "\"" + field_text(d.log_path, sizeof d.log_path) + "\"" : "none");
    default:
      return code_text(d.state_err);
  }
}

std::vector<std::string> describe_module_rows(const UI_DATA& d) {
  std::vector<std::string> rows;
  if (d.prev_state != LEAK_CHECK && d.prev_state != DRY_SYSTEM) return rows;
  const module_results_t& m = d.state_results.module;
  for (unsigned slot = 0; slot < STATE_RESULTS_SLOTS; ++slot) {
    if (m.type[slot] == 0) continue;  // a slot that took no part
    const char* result = record_flag(m.module_result[slot]) ? "pass" : "fail";
    if (d.prev_state == LEAK_CHECK)
      // The cell's own pressure sensor: absolute.
      rows.push_back(ui_format("slot %u %s: cell initial %.4f psia, final %.4f psia, %s", slot,
                               module_type_text(m.type[slot]), m.module_initial_reading[slot],
                               m.module_final_reading[slot], result));
    else
      rows.push_back(ui_format("slot %u %s: reading initial %.4f, final %.4f, threshold %.4f, %s", slot,
                               module_type_text(m.type[slot]), m.module_initial_reading[slot],
                               m.module_final_reading[slot], m.module_thresh[slot], result));
  }
  return rows;
}

bool function_succeeded(const UI_DATA& d) {
  function_outcome_t o;
  if (function_outcome(d, &o)) return o.success && d.state_err == 0;
  return d.prev_state == RUN_SAMPLES && d.state_err == 0 && record_flag(d.test_complete);
}
