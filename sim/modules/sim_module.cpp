/*
 * Answers the command lines of one simulated gas module. handle trims a line and sends it to a
 * fixed reply, to query or to assign. Settings live in one map that load_type rebuilds for a new
 * type, while measured values come from a sample model. That model has no timer: query moves it to
 * the caller's clock through advance, which feeds sample, and data_value then reads the result.
 * The class takes no lock, so calls on one module must not overlap.
 */
#include "sim_module.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zul_sim {
namespace {

using K = sim_key_kind;
constexpr double kMaxWindow = 1000;  // samples kept for the plain average at most

struct type_row {
  const char* type;
  const char* prefix;       // averaging keys and data keys
  const char* coef_prefix;  // calibration coefficients
};

constexpr type_row kTypes[] = {
    {"H2O", "FP", "RH"},     {"SF6", "SF6", "SF6"},
    {"SO2", "SO2", "SO2CFG"}, {"PSI", "PSI", "PSI"},
    {"O2", "O2TEMPCOMP", "O2TEMPCOMP"},
};

const type_row* row_of(const std::string& type) {
  for (const auto& r : kTypes)
    if (type == r.type) return &r;
  return nullptr;
}

// Factory settings of a fresh module of a type (text as the module prints it).
std::map<std::string, std::string> factory_settings(const std::string& type) {
  const type_row* r = row_of(type);
  if (r == nullptr) return {};
  const std::string p = r->prefix, c = r->coef_prefix;
  // This map also defines which numeric settings a type has: sim_cfg_keys lists its entries and
  // load_type parses the text. A key added here counts as real unless sim_cfg_keys names it as
  // unsigned.
  std::map<std::string, std::string> s = {
      {p + ".avgcount", "10"},
      {p + ".avgband", "0.5"},
      {p + ".stable_avg_count", "5"},
      {p + ".stable_entry_thresh", "0.05"},
      {p + ".stable_exit_thresh", "0.1"},
      {c + ".a0", "0"},
      {c + ".a1", "1"},
      {c + ".a2", "0"},
      {c + ".a3", "0"},
  };
  if (type == "H2O") {
    s["HEATPIN"] = "0";
  } else if (type == "SF6") {
    s["SMARTGAS.PFACTOR"] = "1";
    s["SF6CFG.PTHOUS"] = "1000";
    s["SF6CFG.PNORM"] = "14.696";
    s["SF6CFG.PSI2MBAR"] = "68.9476";
  } else if (type == "SO2") {
    s["SO2SOL"] = "1";
    s["SO2CFG.PPM"] = "0";
  } else if (type == "PSI") {
    s["PSICFG.HPA2PSI"] = "0.0145038";
    s["PSICFG.OHMS"] = "250";
    s["PSICFG.A0"] = "-15";
    s["PSICFG.A1"] = "0.001";
  } else if (type == "O2") {
    s["O2CFG.A0"] = "0";
    s["O2CFG.A1"] = "1";
    s["O2BATHI"] = "1";
  }
  return s;
}

std::string trim(const std::string& s) {
  const char* blanks = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

std::string print_real(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The fraction is cut off and the rest wraps to 32 bits: 10.9 prints 10, and a held -1 prints
// 4294967295. Going through int64_t keeps negatives defined, which a direct cast to unsigned would
// not.
std::string print_unsigned(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(static_cast<uint32_t>(static_cast<int64_t>(v))));
  return buf;
}

// Frost or dew point (C) and temperature (C) to relative humidity (%), Magnus form.
double relative_humidity(double frost_point, double temp) {
  // These are vapour pressures without their common constant factor, which cancels in the ratio.
  // Equal inputs give 100; a frost point of 0 at 22 C gives exp(0) / exp(1.462), about 23.2 %.
  const double e_fp = std::exp(17.62 * frost_point / (243.12 + frost_point));
  const double e_t = std::exp(17.62 * temp / (243.12 + temp));
  return 100.0 * e_fp / e_t;
}

}  // namespace

std::vector<sim_key_info> sim_cfg_keys(const std::string& type) {
  std::vector<sim_key_info> out;
  const type_row* r = row_of(type);
  if (r == nullptr) return out;
  out = {{"SN", K::text}, {"VERSION", K::text}, {"CALDATE", K::text}};
  for (const auto& [key, value] : factory_settings(type)) {
    (void)value;
    // The underscore keeps "avgcount" from matching "stable_avg_count", hence the second test. The
    // kind decides how assign parses and format prints.
    const bool is_unsigned = key.find("avgcount") != std::string::npos ||
                             key.find("stable_avg_count") != std::string::npos || key == "HEATPIN" ||
                             key == "SO2SOL" || key == "SO2CFG.PPM" || key == "O2BATHI";
    out.push_back({key, is_unsigned ? K::unsigned_int : K::real});
  }
  return out;
}

// The kinds here choose how query prints a number that data_value supplies. A new data key goes in
// both places, as query answers "ERR" when either lacks it.
std::vector<sim_key_info> sim_data_keys(const std::string& type) {
  std::vector<sim_key_info> out;
  const type_row* r = row_of(type);
  if (r == nullptr) return out;
  const std::string p = r->prefix;
  out = {{p + ".current", K::real}, {p + ".avg", K::real},   {p + ".rollingavg", K::real},
         {p + ".rollingstddev", K::real}, {p + ".stddev", K::real}, {p + ".d", K::real},
         {p + ".s", K::real},       {p + ".isstable", K::unsigned_int}, {"PSI", K::real}};
  if (type == "H2O") {
    out.insert(out.end(), {{"T", K::real}, {"RH", K::real}, {"RHRAW", K::real}, {"HEATPIN", K::unsigned_int}});
  } else if (type == "SF6") {
    out.insert(out.end(), {{"T", K::real}, {"SF6", K::real}});
  } else if (type == "PSI") {
    out.push_back({"ADC.COUNTS", K::unsigned_int});
  } else if (type == "O2") {
    out.insert(out.end(), {{"T", K::real}, {"O2", K::real}, {"O2RAW", K::real}});
  }
  return out;
}

std::string sim_data_prefix(const std::string& type) {
  const type_row* r = row_of(type);
  return r == nullptr ? "" : r->prefix;
}

bool sim_is_module_type(const std::string& type) { return row_of(type) != nullptr; }

// load_type has to run first because it creates the keys. The loop then overrides those this type
// has, with the same limits as a set command, and ignores others without notice.
sim_module::sim_module(const sim_module_spec& spec) : spec_(spec) {
  load_type(spec.type);
  for (const auto& [key, value] : spec.settings) {
    auto it = cfg_.find(key);
    if (it != cfg_.end() && key != "VERSION") assign(key, value);
  }
}

void sim_module::load_type(const std::string& type) {
  // A type change keeps what identifies the module; its settings start afresh.
  const std::string sn = cfg_.count("SN") ? cfg_["SN"].text : spec_.sn;
  // The identity is copied before cfg_ is cleared. On the first call cfg_ is empty and the
  // scenario's values are used.
  const std::string version = cfg_.count("VERSION") ? cfg_["VERSION"].text : spec_.version;
  const std::string caldate = cfg_.count("CALDATE") ? cfg_["CALDATE"].text : spec_.caldate;
  type_ = type;
  prefix_ = sim_data_prefix(type);
  cfg_.clear();
  const auto settings = factory_settings(type);
  for (const auto& info : sim_cfg_keys(type)) {
    held_value v{info.kind, "", 0};
    auto s = settings.find(info.key);
    if (s != settings.end()) v.number = std::strtod(s->second.c_str(), nullptr);
    cfg_[info.key] = v;
  }
  if (cfg_.empty()) return;  // a module of no known type answers only "ID?"
  cfg_["SN"].text = sn.substr(0, 15);
  cfg_["VERSION"].text = version.substr(0, 15);
  cfg_["CALDATE"].text = caldate.substr(0, 15);
  // The rolling values can stay: with samples_ at 0 the next sample overwrites them, and a
  // last_sample_ms_ of -1 makes advance take that sample at once.
  window_.clear();
  samples_ = 0;
  last_sample_ms_ = -1;
  stable_ = false;
}

std::string sim_module::format(const held_value& v) const {
  switch (v.kind) {
    case K::text: return v.text;
    case K::unsigned_int: return print_unsigned(v.number);
    case K::real: return print_real(v.number);
  }
  return "";
}

std::string sim_module::setting(const std::string& key) const {
  auto it = cfg_.find(key);
  return it == cfg_.end() ? "" : format(it->second);
}

double sim_module::number(const std::string& key, double fallback) const {
  auto it = cfg_.find(key);
  return it == cfg_.end() ? fallback : it->second.number;
}

// A blank line gets no reply, other lines at least "ERR". The fixed commands are tested before the
// general forms, or "ID?" would be looked up as a data key and "ID=SF6" as a setting, both ending
// in "ERR".
std::optional<std::string> sim_module::handle(const std::string& command_in, int64_t now_ms,
                                              const sim_input_snapshot* live) {
  const std::string command = trim(command_in);
  if (command.empty()) return std::nullopt;
  if (command == "ID?") return type_;
  if (command.rfind("ID=", 0) == 0) {
    const std::string wanted = command.substr(3);
    // Naming the current type again keeps the settings. The reply is the type now in force, which
    // shows the sender whether the change took.
    if (sim_is_module_type(wanted) && wanted != type_) load_type(wanted);
    return type_;
  }
  if (command == "PIN15=1" || command == "PIN15=0") {
    test_led_ = command.back() == '1';
    return std::string(test_led_ ? "1" : "0");
  }
  if (command == "PIN14=1" || command == "PIN14=0") {
    fault_led_ = command.back() == '1';
    return std::string(fault_led_ ? "1" : "0");
  }
  if (command == "PIN15?") return std::string(test_led_ ? "1" : "0");
  if (command == "PIN14?") return std::string(fault_led_ ? "1" : "0");
  // The last character decides before "=" is looked for: "SN=A?" asks for a key named "SN=A" and
  // gets "ERR".
  if (command.back() == '?') return query(command.substr(0, command.size() - 1), now_ms, live);
  const auto eq = command.find('=');
  if (eq != std::string::npos && eq > 0) return assign(command.substr(0, eq), command.substr(eq + 1));
  return std::string("ERR");
}

std::optional<std::string> sim_module::query(const std::string& key, int64_t now_ms,
                                             const sim_input_snapshot* live) {
  if (!prefix_.empty() && key == prefix_ + ".reset") {
    ++resets_;
    window_.clear();
    samples_ = 0;
    last_sample_ms_ = -1;
    stable_ = false;
    return std::string("OK");
  }
  auto it = cfg_.find(key);
  bool found = false;
  // Held settings are answered without moving the model. HEATPIN is both a setting and a data key,
  // and goes on to data_value, which returns the held number.
  if (it != cfg_.end() && key != "HEATPIN") return format(it->second);
  advance(now_ms, live);
  const double v = data_value(key, live, &found);
  if (!found) return std::string("ERR");
  for (const auto& info : sim_data_keys(type_)) {
    if (info.key == key) return info.kind == K::unsigned_int ? print_unsigned(v) : print_real(v);
  }
  return std::string("ERR");
}

// The reply is the value as held after the call, not as received, so a shortened text or a refused
// number shows in the echo.
std::optional<std::string> sim_module::assign(const std::string& key, const std::string& value) {
  auto it = cfg_.find(key);
  if (it == cfg_.end()) return std::string("ERR");
  held_value& held = it->second;
  if (key == "VERSION") return format(held);  // firmware version is read-only
  if (held.kind == K::text) {
    held.text = value.substr(0, 15);
    return format(held);
  }
  errno = 0;
  char* end = nullptr;
  // Parsing stops at the first unreadable character: "12abc" sets 12, and "1.9" on an unsigned key
  // sets 1. errno was cleared above because the parsers set it on a range error but do not reset
  // it.
  const double parsed = held.kind == K::unsigned_int ? static_cast<double>(std::strtoll(value.c_str(), &end, 10))
                                                     : std::strtod(value.c_str(), &end);
  // A value the module cannot read leaves the setting as it was.
  if (end != value.c_str() && errno == 0 && std::isfinite(parsed)) held.number = parsed;
  return format(held);
}

void sim_module::advance(int64_t now_ms, const sim_input_snapshot* live) {
  double target = (live != nullptr && (live->flags & SIM_IN_READING)) ? live->reading : spec_.reading;
  // The simulator's assumption: an SF6 sensor adds its zero offset (SF6.a0) to what it
  // measures, so with SMARTGAS.PFACTOR = SF6CFG.PTHOUS the controller's zero formula
  // brings the compensated value onto its reference.
  if (type_ == "SF6") target += number("SF6.a0", 0);
  if (last_sample_ms_ < 0) {
    sample(target);
    last_sample_ms_ = now_ms;
    return;
  }
  // The remainder of a period carries over: with the last sample at 1000 and now at 1600, n is 2
  // and the last sample moves to 1500. A clock that stands still or steps back gives no sample.
  // Above 64 samples, or 16 s, the remainder is dropped.
  int64_t n = (now_ms - last_sample_ms_) / sample_period_ms_;
  if (n <= 0) return;
  if (n > 64) {
    n = 64;  // a long pause settles the model rather than replaying every sample
    last_sample_ms_ = now_ms;
  } else {
    last_sample_ms_ += n * sample_period_ms_;
  }
  for (int64_t i = 0; i < n; ++i) sample(target);
}

void sim_module::sample(double target) {
  double x = target;
  if (spec_.noise > 0) {
    // The generator relies on 32-bit wrap-around and starts from a fixed state, so equal runs of
    // samples get equal noise.
    noise_state_ = noise_state_ * 1664525u + 1013904223u;
    const double u = static_cast<double>(noise_state_ >> 8) / 16777216.0;  // [0, 1)
    x += (2 * u - 1) * spec_.noise;
  }
  // The floor of 1 matters because count is a divisor below.
  const double count = std::max(1.0, number(prefix_ + ".avgcount", 10));
  const double band = number(prefix_ + ".avgband", 0.5);
  // The window follows the module's averaging count, bounded whatever count was set.
  const size_t keep = static_cast<size_t>(std::min(count, kMaxWindow));
  window_.push_back(x);
  if (window_.size() > keep) window_.erase(window_.begin(), window_.end() - static_cast<std::ptrdiff_t>(keep));
  prev_rolling_avg_ = rolling_avg_;
  // The first sample also restarts the average and sets the previous one to itself, so the
  // derivative starts at 0. A band of 0 or less switches averaging off.
  if (samples_ == 0 || band <= 0 || std::fabs(x - rolling_avg_) > band) {
    rolling_avg_ = x;  // a jump outside the band restarts the rolling average
    rolling_var_ = 0;
    if (samples_ == 0) prev_rolling_avg_ = x;
  } else {
    // Exponential mean and variance with weight 1 / count. With count 10, average 20, variance 0
    // and x = 20.4, the average becomes 20.04 and the variance 0.9 * 0.016 = 0.0144, a deviation
    // of 0.12.
    const double diff = x - rolling_avg_;
    rolling_avg_ += diff / count;
    rolling_var_ = (1 - 1 / count) * (rolling_var_ + diff * diff / count);
  }
  current_ = x;
  derivative_ = (rolling_avg_ - prev_rolling_avg_) / (sample_period_ms_ / 1000.0);
  ++samples_;
  const double sd = std::sqrt(rolling_var_);
  // Two thresholds keep the flag from flickering: with the factory 0.05 and 0.1, a deviation of
  // 0.07 leaves it as it was. A jump outside the band sets the deviation to 0, so it does not end
  // stability by itself.
  if (!stable_ && samples_ >= number(prefix_ + ".stable_avg_count", 5) &&
      sd <= number(prefix_ + ".stable_entry_thresh", 0.05)) {
    stable_ = true;
  } else if (stable_ && sd > number(prefix_ + ".stable_exit_thresh", 0.1)) {
    stable_ = false;
  }
}

double sim_module::data_value(const std::string& key, const sim_input_snapshot* live, bool* found) const {
  *found = true;
  // Arguments are evaluated before the lambda tests live, which is why the calls below guard the
  // null pointer themselves.
  auto live_or = [&](sim_input_flags f, double live_v, double fallback) {
    return (live != nullptr && (live->flags & f)) ? live_v : fallback;
  };
  const double psi = live_or(SIM_IN_PSI, live ? live->psi : 0, spec_.psi);
  const double temp = live_or(SIM_IN_TEMP, live ? live->temp : 0, spec_.temp);
  const double raw = live_or(SIM_IN_RAW, live ? live->raw : 0, spec_.raw.value_or(current_));
  double mean = 0;
  for (double v : window_) mean += v;
  if (!window_.empty()) mean /= static_cast<double>(window_.size());
  double var = 0;
  // Divides by the number of samples, not one less, so a single sample has deviation 0.
  for (double v : window_) var += (v - mean) * (v - mean);
  if (!window_.empty()) var /= static_cast<double>(window_.size());

  const std::string p = prefix_ + ".";
  if (key == p + "current") return current_;
  if (key == p + "avg") return mean;
  if (key == p + "rollingavg") return rolling_avg_;
  if (key == p + "rollingstddev") return std::sqrt(rolling_var_);
  if (key == p + "stddev") return std::sqrt(var);
  if (key == p + "d") return derivative_;
  if (key == p + "s") return std::sqrt(rolling_var_);
  if (key == p + "isstable") return stable_ ? 1 : 0;
  if (key == "PSI") return psi;
  if (key == "T" && type_ != "SO2" && type_ != "PSI") return temp;
  if (type_ == "H2O") {
    // Without a raw value from either source, humidity is derived from the current frost point and
    // the temperature, so it follows the model.
    const double rh = live_or(SIM_IN_RAW, live ? live->raw : 0,
                              spec_.raw.value_or(relative_humidity(current_, temp)));
    if (key == "RH" || key == "RHRAW") return rh;
    if (key == "HEATPIN") return number("HEATPIN", 0);
  }
  if (type_ == "SF6" && key == "SF6") return raw;
  if (type_ == "O2") {
    if (key == "O2") return current_;
    if (key == "O2RAW") return live_or(SIM_IN_RAW, live ? live->raw : 0, spec_.raw.value_or(current_ * 10));
  }
  if (type_ == "PSI" && key == "ADC.COUNTS") {
    // Inverts value = a0 + a1 * counts: at 14.7 with the factory -15 and 0.001 the result is
    // 29700. A slope of 0 has no inverse and answers 0. The lower clamp keeps print_unsigned from
    // wrapping a negative count.
    const double a0 = number("PSICFG.A0", 0), a1 = number("PSICFG.A1", 0);
    if (a1 == 0) return 0;
    return std::clamp(std::round((current_ - a0) / a1), 0.0, 16777215.0);
  }
  *found = false;
  return 0;
}

}  // namespace zul_sim
