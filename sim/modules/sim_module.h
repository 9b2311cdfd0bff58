// One simulated gas module: its keys, the values it holds and how it answers
// a command line.
//
// The module keeps its settings (every configuration key, settable ones
// echoed after a set), its LEDs and a running model of its measurement, whose
// target comes from the scenario or from the live inputs of another process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim_module_inputs.h"

namespace zul_sim {

// How a key's value is held and printed.
enum class sim_key_kind { text, unsigned_int, real };

// What the scenario says about one slot.
struct sim_module_spec {
  std::string type = "H2O";    // "H2O", "SF6", "SO2", "PSI", "O2"
  std::string sn = "blank";    // serial number as the module holds it
  std::string version = "1.0.0";
  std::string caldate = "250601";  // YYMMDD
  double reading = 0;          // main reading in the module's own unit
  double psi = 14.7;           // pressure reading, psi
  double temp = 22.0;          // temperature, degrees C
  std::optional<double> raw;   // raw sensor value (default follows the reading)
  double noise = 0;            // peak noise added to each sample (0: steady values)
  bool plugged = true;         // false: the slot starts silent
  std::map<std::string, std::string> settings;  // initial values of configuration keys, as text
};

// The keys a type answers: configuration keys (held, settable unless read-only)
// and data keys (computed from the measurement model).
struct sim_key_info {
  std::string key;
  sim_key_kind kind;
};
// Configuration keys of a type, in the module's own order; empty for an unknown type.
std::vector<sim_key_info> sim_cfg_keys(const std::string& type);
// Data keys of a type; empty for an unknown type.
std::vector<sim_key_info> sim_data_keys(const std::string& type);
// Prefix of the averaging keys of a type ("FP" for H2O); "" for an unknown type.
std::string sim_data_prefix(const std::string& type);
// True for the five types a module can be.
bool sim_is_module_type(const std::string& type);

class sim_module {
 public:
  explicit sim_module(const sim_module_spec& spec);

  // The reply line (without CR LF) to one command line, or nothing when the
  // module would not answer. now_ms paces the measurement model; live holds the
  // overrides of another process (may be null).
  std::optional<std::string> handle(const std::string& command, int64_t now_ms,
                                    const sim_input_snapshot* live = nullptr);

  const std::string& type() const { return type_; }
  bool test_led() const { return test_led_; }
  bool fault_led() const { return fault_led_; }
  // How many averaging resets the module has taken.
  unsigned resets() const { return resets_; }
  // The text of a configuration key as held ("" when the type has no such key).
  std::string setting(const std::string& key) const;

 private:
  struct held_value {
    sim_key_kind kind;
    std::string text;
    double number = 0;
  };

  void load_type(const std::string& type);
  std::string format(const held_value& v) const;
  std::optional<std::string> query(const std::string& key, int64_t now_ms, const sim_input_snapshot* live);
  std::optional<std::string> assign(const std::string& key, const std::string& value);
  void advance(int64_t now_ms, const sim_input_snapshot* live);
  void sample(double target);
  double number(const std::string& key, double fallback) const;
  double data_value(const std::string& key, const sim_input_snapshot* live, bool* found) const;

  sim_module_spec spec_;
  std::string type_;
  std::string prefix_;
  std::map<std::string, held_value> cfg_;
  bool test_led_ = false;
  bool fault_led_ = false;
  unsigned resets_ = 0;

  // Measurement model, one sample every sample_period_ms_.
  static constexpr int64_t sample_period_ms_ = 250;
  int64_t last_sample_ms_ = -1;
  uint32_t noise_state_ = 12345;
  unsigned samples_ = 0;
  std::vector<double> window_;
  double current_ = 0, rolling_avg_ = 0, prev_rolling_avg_ = 0, rolling_var_ = 0;
  double derivative_ = 0;
  bool stable_ = false;
};

}  // namespace zul_sim
