// Set-up of the simulated instrument's root folder and its scenario files.
//
// The programs find every board path under ZUL_ROOT; this prepares that tree
// (folders, the demo configuration files) before anything starts, and reads a
// scenario file for the simulators.
#pragma once

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

namespace zul_sim {

// Board-form paths of the simulator's own files (resolved with zul::root_path).
inline constexpr const char* SIM_RUN_DIR = "/run/zul_sim";
inline constexpr const char* SIM_READY_FILE = "/run/zul_sim/ready";
inline constexpr const char* SIM_CONSOLE_SOCKET_A = "/run/zul_sim/console_ttyS2.sock";
inline constexpr const char* SIM_CONSOLE_SOCKET_B = "/run/zul_sim/console_ttyS4.sock";
// The operator's gas commands (apply_gas_command), taken and removed by the running simulator.
inline constexpr const char* SIM_GAS_COMMAND_FILE = "/run/zul_sim/gas_command";

// The controller configuration of the demo: the built-in defaults with timings short
// enough that a whole sample test runs in well under a minute.
nlohmann::json demo_ctrl_cfg();
// The ADC configuration of the demo: a gauge vessel sensor on channel 1 and the bag
// sensor (limit 1.8 psi) on channel 3, converted at 16 bit so the bag is read often.
nlohmann::json demo_adc_cfg();

struct setup_options {
  bool replace_cfg = false;  // overwrite configuration files that exist (a fresh demo)
};

// Creates the folders of the tree under ZUL_ROOT (configuration, saved logs, devices,
// the simulator's run folder) and writes the demo configuration files (absent ones
// only, unless replace_cfg). Refuses an unset ZUL_ROOT so the board's own paths are
// never touched. 0, or an errno value with *error naming the step.
int prepare_root(const setup_options& opts, std::string* error);

// Reads a scenario file and puts today's date (yyMMdd, UTC at now) into every module
// whose "caldate" is "today", so a demo module never counts as due for calibration.
// 0; 16 when the file cannot be read; 1 when it is not a JSON object (*error says why).
int load_scenario(const std::string& path, std::time_t now, nlohmann::json* out, std::string* error);

}  // namespace zul_sim
