// The service console's handlers: each reads or changes one thing of the controller
// (its configuration, the state machine, a module slot, an ADC channel, a GPIO line,
// the error store) and answers on the port the command came from.
//
// Runs in the controller's one thread only, between control-loop steps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console_cfg.h"
#include "module_common.h"
#include "tav_err.h"

class TimeoutSerial;
class ZUL_MODULE_CTRL;

// Source name of the handlers' error records.
inline constexpr const char* COMMANDS_SRC = "commands";
// The controller's version text.
inline constexpr const char* ctrl_version = "1.0";

// Call sites of records the handlers add to the fixed ones.
inline constexpr int CMD_LINE_NONFINITE = 3601;     // "nan" or "inf" for a number
inline constexpr int CMD_LINE_BAD_TEXT = 3602;      // an ID, SN or CALDATE with a byte that is not allowed
inline constexpr int CMD_LINE_BAD_TYPE = 3603;      // a module type name that is not one of the six
inline constexpr int CMD_LINE_NEG_CAPACITY = 3604;  // a negative bag capacity
inline constexpr int CMD_LINE_NO_MODULE = 3605;     // a module slot without its controller
inline constexpr int CMD_LINE_CODES_UNSET = 3606;   // an access-coded command while its code is not set

// The access codes of the console, from their own settings file
// ("/data/cfg/console_cfg.json", mode 0600). Only a missing file gets the defaults; an
// empty code is not set, and its commands are refused (error 64) until new codes are set.
struct console_settings_t {
  std::string console_access_code = "TROMBEL";  // ST.RESET_DEF=, LINUX_TERM=
  std::string speed_access_code = "QEX";        // ADMIN.SPEED=
};

// The settings (loaded once, and again while a code is not set, so that codes set by
// zul_console_codes count at once). A missing file is written with the defaults; one that
// cannot be used is kept as .bad and replaced by one without codes; one readable by others
// is narrowed to 0600.
const console_settings_t& console_settings();
// Reloads from the file (tests, after writing it).
void reload_console_settings();
// The given text equals the code: exact, case-sensitive, in time independent of where they differ.
bool access_code_matches(const std::string& given, const std::string& code);

// Starts a program by its absolute path (argv[0], never looked up in PATH) with an argument
// list (no shell) and answers its exit status (nonzero when it could not be started or did
// not exit normally).
using command_runner_t = std::function<int(const std::vector<std::string>& argv)>;
// The runner LINUX_TERM uses (the default spawns the program; tests record the argv).
void set_command_runner(command_runner_t runner);
int run_command(const std::vector<std::string>& argv);

// The first slot controller of slots 0 to 8 whose module type is type; null when none.
ZUL_MODULE_CTRL* get_first_module_of_type(MODULE_COMMON::module_t type);

// A console text setting (ID, SN, module SN and CALDATE) may hold it: printable ASCII without '/'.
bool console_text_ok(const std::string& text);

// ---- handlers ----------------------------------------------------------------------
using query_fn = void (*)(void*, TimeoutSerial*);
using set_fn = void (*)(void*, std::string, TimeoutSerial*);

// System and state machine.
void get_id(void*, TimeoutSerial*);
void set_id(void*, std::string, TimeoutSerial*);
void get_sn(void*, TimeoutSerial*);
void set_sn(void*, std::string, TimeoutSerial*);
void get_pump_runtime(void*, TimeoutSerial*);
void set_pump_runtime(void*, std::string, TimeoutSerial*);
void get_version(void*, TimeoutSerial*);
void get_current_state_enum(void*, TimeoutSerial*);
void set_next_state(void*, std::string, TimeoutSerial*);
void get_current_state(void*, TimeoutSerial*);
void get_previous_state(void*, TimeoutSerial*);
void get_next_state(void*, TimeoutSerial*);
void get_current_substate(void*, TimeoutSerial*);
void get_current_substate_enum(void*, TimeoutSerial*);
void get_state_err(void*, TimeoutSerial*);
void get_state_runtime(void*, TimeoutSerial*);
void get_substate_runtime(void*, TimeoutSerial*);
void get_max_runtime(void*, TimeoutSerial*);
void get_max_flowtime(void*, TimeoutSerial*);
void get_syscfg_uint32(void*, TimeoutSerial*);
void set_syscfg_uint32(void*, std::string, TimeoutSerial*);
void get_syscfg_double(void*, TimeoutSerial*);
void set_syscfg_double(void*, std::string, TimeoutSerial*);
void get_bag_perc(void*, TimeoutSerial*);
void get_max_bag_capacity_ms(void*, TimeoutSerial*);
void call_cancel(void*, TimeoutSerial*);
void call_hcancel(void*, TimeoutSerial*);
void open_all_sols(void*, TimeoutSerial*);
void close_all_sols(void*, TimeoutSerial*);
void open_all_module_sols(void*, TimeoutSerial*);
void close_all_module_sols(void*, TimeoutSerial*);
void get_err_next(void*, TimeoutSerial*);
void get_err_count(void*, TimeoutSerial*);
void write_test_error(void*, std::string, TimeoutSerial*);

// Configuration constants.
void get_h2o_one_bar_psi(void*, TimeoutSerial*);
void set_h2o_one_bar_psi(void*, std::string, TimeoutSerial*);
void get_h2o_water_molecular_weight(void*, TimeoutSerial*);
void set_h2o_water_molecular_weight(void*, std::string, TimeoutSerial*);
void get_h2o_sf6_molecular_weight(void*, TimeoutSerial*);
void set_h2o_sf6_molecular_weight(void*, std::string, TimeoutSerial*);
void get_sf6_min(void*, TimeoutSerial*);
void set_sf6_min(void*, std::string, TimeoutSerial*);
void get_sf6_max(void*, TimeoutSerial*);
void set_sf6_max(void*, std::string, TimeoutSerial*);
void get_cf4_gain(void*, TimeoutSerial*);
void set_cf4_gain(void*, std::string, TimeoutSerial*);
void get_cf4_off(void*, TimeoutSerial*);
void set_cf4_off(void*, std::string, TimeoutSerial*);

// Access-coded.
void reset_statecfg_to_defaults(void*, std::string, TimeoutSerial*);
void setup_for_SPEED(void*, std::string, TimeoutSerial*);
void setup_linux_terminal(void*, std::string, TimeoutSerial*);

// Module slots (address: a module_list entry).
void module_passthrough(void*, std::string, TimeoutSerial*);
void get_module_passthrough(void*, TimeoutSerial*);
void module_get_id(void*, TimeoutSerial*);
void module_set_id(void*, std::string, TimeoutSerial*);
void module_get_type(void*, TimeoutSerial*);
void module_set_type(void*, std::string, TimeoutSerial*);
void module_get_sn(void*, TimeoutSerial*);
void module_set_sn(void*, std::string, TimeoutSerial*);
void module_get_caldate(void*, TimeoutSerial*);
void module_set_caldate(void*, std::string, TimeoutSerial*);
void module_get_test(void*, TimeoutSerial*);
void module_set_test(void*, std::string, TimeoutSerial*);
void module_reset_avg(void*, TimeoutSerial*);
void module_get_test_data(void*, TimeoutSerial*);
void module_get_current(void*, TimeoutSerial*);
void module_get_avg(void*, TimeoutSerial*);
void module_get_rolling_avg(void*, TimeoutSerial*);
void module_get_std_dev(void*, TimeoutSerial*);
void module_get_rolling_std_dev(void*, TimeoutSerial*);
void module_get_derivative(void*, TimeoutSerial*);
void module_get_stability(void*, TimeoutSerial*);
void module_get_temp(void*, TimeoutSerial*);
void module_get_psi(void*, TimeoutSerial*);
void module_get_isstable(void*, TimeoutSerial*);
void module_get_rh(void*, TimeoutSerial*);
void module_get_rhraw(void*, TimeoutSerial*);
void module_get_fp_ambient(void*, TimeoutSerial*);
void module_get_fp_vessel(void*, TimeoutSerial*);
void module_get_ppmv(void*, TimeoutSerial*);
void module_get_ppmw(void*, TimeoutSerial*);
void module_get_cf4(void*, TimeoutSerial*);
void module_get_n2(void*, TimeoutSerial*);
void module_get_psicounts(void*, TimeoutSerial*);
void module_get_avg_count(void*, TimeoutSerial*);
void module_set_avg_count(void*, std::string, TimeoutSerial*);
void module_get_stable_avg_count(void*, TimeoutSerial*);
void module_set_stable_avg_count(void*, std::string, TimeoutSerial*);
void module_get_avg_band(void*, TimeoutSerial*);
void module_set_avg_band(void*, std::string, TimeoutSerial*);
void module_get_a0(void*, TimeoutSerial*);
void module_set_a0(void*, std::string, TimeoutSerial*);
void module_get_a1(void*, TimeoutSerial*);
void module_set_a1(void*, std::string, TimeoutSerial*);
void module_get_a2(void*, TimeoutSerial*);
void module_set_a2(void*, std::string, TimeoutSerial*);
void module_get_a3(void*, TimeoutSerial*);
void module_set_a3(void*, std::string, TimeoutSerial*);
void module_get_stable_entry_thresh(void*, TimeoutSerial*);
void module_set_stable_entry_thresh(void*, std::string, TimeoutSerial*);
void module_get_stable_exit_thresh(void*, TimeoutSerial*);
void module_set_stable_exit_thresh(void*, std::string, TimeoutSerial*);
void module_get_hpa2psi(void*, TimeoutSerial*);
void module_set_hpa2psi(void*, std::string, TimeoutSerial*);
void module_get_ohms(void*, TimeoutSerial*);
void module_set_ohms(void*, std::string, TimeoutSerial*);
void module_get_cnt2psi_a0(void*, TimeoutSerial*);
void module_set_cnt2psi_a0(void*, std::string, TimeoutSerial*);
void module_get_cnt2psi_a1(void*, TimeoutSerial*);
void module_set_cnt2psi_a1(void*, std::string, TimeoutSerial*);
void module_get_o2temp_a0(void*, TimeoutSerial*);
void module_set_o2temp_a0(void*, std::string, TimeoutSerial*);
void module_get_o2temp_a1(void*, TimeoutSerial*);
void module_set_o2temp_a1(void*, std::string, TimeoutSerial*);
void module_get_battery_good(void*, TimeoutSerial*);
void module_get_heatpin(void*, TimeoutSerial*);
void module_set_heatpin(void*, std::string, TimeoutSerial*);
void module_get_so2sol(void*, TimeoutSerial*);
void module_set_so2sol(void*, std::string, TimeoutSerial*);
void module_get_heattm(void*, TimeoutSerial*);
void module_get_cooltm(void*, TimeoutSerial*);
void module_get_rs_state(void*, TimeoutSerial*);

// Module summaries and switches.
void get_fp_ambient(void*, TimeoutSerial*);
void get_fp_vessel(void*, TimeoutSerial*);
void get_ppmv(void*, TimeoutSerial*);
void get_ppmw(void*, TimeoutSerial*);
void get_sf6_pcomp(void*, TimeoutSerial*);
void are_all_modules_disabled(void*, TimeoutSerial*);
void disable_all_modules(void*, std::string, TimeoutSerial*);

// GPIO lines (address: a line name).
void get_gpio(void*, TimeoutSerial*);
void set_gpio(void*, std::string, TimeoutSerial*);

// ADC channels (address: the channel text "0" to "3").
void get_adc_resolution(void*, TimeoutSerial*);
void set_adc_resolution(void*, std::string, TimeoutSerial*);
void get_adc_res_val(void*, TimeoutSerial*);
void set_adc_res_val(void*, std::string, TimeoutSerial*);
void get_adc_gain(void*, TimeoutSerial*);
void set_adc_gain(void*, std::string, TimeoutSerial*);
void get_isguage(void*, TimeoutSerial*);
void set_isguage(void*, std::string, TimeoutSerial*);
void get_guageoff(void*, TimeoutSerial*);
void set_guageoff(void*, std::string, TimeoutSerial*);
void get_adc_press_limit(void*, TimeoutSerial*);
void set_adc_press_limit(void*, std::string, TimeoutSerial*);
void get_adc_a0(void*, TimeoutSerial*);
void set_adc_a0(void*, std::string, TimeoutSerial*);
void get_adc_a1(void*, TimeoutSerial*);
void set_adc_a1(void*, std::string, TimeoutSerial*);
void get_adc_a2(void*, TimeoutSerial*);
void set_adc_a2(void*, std::string, TimeoutSerial*);
void get_adc_a3(void*, TimeoutSerial*);
void set_adc_a3(void*, std::string, TimeoutSerial*);
void get_adc_a0_adc_to_pres(void*, TimeoutSerial*);
void set_adc_a0_adc_to_pres(void*, std::string, TimeoutSerial*);
void get_adc_a1_adc_to_pres(void*, TimeoutSerial*);
void set_adc_a1_adc_to_pres(void*, std::string, TimeoutSerial*);
void get_adc_a2_adc_to_pres(void*, TimeoutSerial*);
void set_adc_a2_adc_to_pres(void*, std::string, TimeoutSerial*);
void get_adc_a3_adc_to_pres(void*, TimeoutSerial*);
void set_adc_a3_adc_to_pres(void*, std::string, TimeoutSerial*);
void get_adc_counts(void*, TimeoutSerial*);
void get_adc_volts(void*, TimeoutSerial*);
void get_adc_psi(void*, TimeoutSerial*);
void get_adc_psi_avg_band(void*, TimeoutSerial*);
void set_adc_psi_avg_band(void*, std::string, TimeoutSerial*);
void get_adc_psi_avg_count(void*, TimeoutSerial*);
void set_adc_psi_avg_count(void*, std::string, TimeoutSerial*);
