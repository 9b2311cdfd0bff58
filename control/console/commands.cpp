#include "commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include "command_parser.h"
#include "ctrl_gpio.h"
#include "idle.h"
#include "run_samples.h"
#include "sample_results.h"
#include "tav_cfg.h"
#include "uart.h"
#include "zul_adc_controller.h"
#include "zul_ctrl.h"
#include "zul_files.h"
#include "zul_module_ctrl.h"
#include "zul_paths.h"
#include "zul_state_controller.h"

extern char** environ;

using MODULE_COMMON::module_sens_cfg_t;
using MODULE_COMMON::module_sens_data_t;
using MODULE_COMMON::module_t;

namespace {

const char* const SRC = COMMANDS_SRC;

void rec(int line, TAV_ERR_T code, int value) { tav_err_record(SRC, line, code, value); }

ZUL_CTRL* ctrl() { return ZUL_CTRL::getInstance(); }
ZUL_STATE_CONTROLLER* sc() { return ZUL_STATE_CONTROLLER::getInstance(); }
ZUL_ADC_CONTROLLER* adc() { return ZUL_ADC_CONTROLLER::getInstance(); }

uint32_t offset_of(void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

void reply_u(TimeoutSerial* port, uint32_t v) { console_replyf(port, "%u", v); }
void reply_d(TimeoutSerial* port, int v) { console_replyf(port, "%d", v); }
void reply_g(TimeoutSerial* port, double v) { console_replyf(port, "%.8g", v); }
void reply_flag(TimeoutSerial* port, bool v) { console_reply(port, v ? "1" : "0"); }

// A setting that could not be saved (a full disk) is put back to what the file holds, so the
// controller never runs on a value that a restart would lose; this line comes before the
// reply with the value in force.
void reply_not_saved(TimeoutSerial* port) { console_reply(port, "Error 63: not saved; the value in force:"); }

// ---- settings file -------------------------------------------------------------------

console_settings_t g_settings;
bool g_settings_loaded = false;

// The settings file's text for two codes.
std::string settings_text(const std::string& console_code, const std::string& speed_code) {
  return TAV_CFG::dump(nlohmann::json{{CONSOLE_CODE_KEY, console_code}, {SPEED_CODE_KEY, speed_code}});
}

void load_settings() {
  g_settings = console_settings_t{};
  g_settings_loaded = true;
  const std::string path = zul::root_path(CONSOLE_CFG_FILE);
  nlohmann::json j;
  bool narrowed = false;
  // Only a regular file of ours is read; its mode is narrowed on the descriptor that was checked,
  // never by path (a link put in its place would hand any file of the system to the chmod).
  const int rc = TAV_CFG::read_cfg(path, &j, [&narrowed](int fd, const struct stat& st) {
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) == 0) narrowed = true;
  });
  if (narrowed) std::printf("Console settings were readable by others; now 0600\n");
  if (rc == TAV_CFG::CFG_NO_FILE) {
    // The first start: the shipped codes, 0600 from the file's first byte.
    if (zul::make_dirs(zul::root_path(zul::CFG_DIR)) == 0)
      zul::write_file_atomic(path, settings_text(g_settings.console_access_code, g_settings.speed_access_code),
                             0600);
    return;
  }
  // From here on only what the file holds counts: a damaged file must not bring back the shipped codes.
  g_settings.console_access_code.clear();
  g_settings.speed_access_code.clear();
  if (rc != 0 || !j.is_object()) {
    // Kept for the engineer; a file without codes in its place keeps them refused after a restart.
    const int moved = zul::move_aside(path);
    if (moved == 0) zul::write_file_atomic(path, settings_text("", ""), 0600);
    std::printf("Console settings unusable (%d)%s: access-coded commands are refused until new codes are set "
                "(zul_console_codes)\n",
                rc, moved == 0 ? ", kept as .bad" : "");
    return;
  }
  auto take = [&j](const char* key, std::string* out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string() && console_code_ok(it->get<std::string>())) *out = it->get<std::string>();
  };
  take(CONSOLE_CODE_KEY, &g_settings.console_access_code);
  take(SPEED_CODE_KEY, &g_settings.speed_access_code);
}

// The code a command needs, or "" after refusing the command (error 64 and a line on the
// console) because the code is not set.
std::string code_for(const std::string console_settings_t::*which, TimeoutSerial* port) {
  const std::string& code = console_settings().*which;
  if (!code.empty()) return code;
  rec(CMD_LINE_CODES_UNSET, ERR_CFG_READ, 0);
  console_reply(port, "Error 64: access code not set; a service engineer sets new codes (zul_console_codes)");
  return std::string();
}

command_runner_t g_runner;

int spawn_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // By its path only: a PATH lookup could start whatever program of that name comes first.
  if (argv[0].empty() || argv[0][0] != '/') return -1;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- module slots ------------------------------------------------------------------------

ZUL_MODULE_CTRL* module_at(void* address) {
  ZUL_MODULE_CTRL* m = address != nullptr ? *static_cast<ZUL_MODULE_CTRL**>(address) : nullptr;
  if (m == nullptr) rec(CMD_LINE_NO_MODULE, ERR_BAD_ARG, 0);
  return m;
}

int slot_of(void* address) { return static_cast<int>(static_cast<ZUL_MODULE_CTRL**>(address) - module_list); }

template <class F>
void module_reply(void* address, TimeoutSerial* /*port*/, F reply) {
  if (ZUL_MODULE_CTRL* m = module_at(address)) reply(*m);
}

// A fixed-size text of the local configuration, up to its first NUL.
template <size_t N>
void module_text_reply(void* address, TimeoutSerial* port, char (module_sens_cfg_t::*field)[N]) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) {
    const char(&text)[N] = m.local_cfg().*field;
    console_reply(port, std::string(text, strnlen(text, N)));
  });
}

// Sets a text of the module when it is printable, then answers with what the module holds.
void module_text_set(void* address, const std::string& arg, TimeoutSerial* port,
                     TAV_ERR_T (ZUL_MODULE_CTRL::*setter)(const std::string&), void (*reply)(void*, TimeoutSerial*)) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  if (console_text_ok(arg))
    (m->*setter)(arg);
  else
    rec(CMD_LINE_BAD_TEXT, ERR_GENERIC, slot_of(address));
  reply(address, port);
}

void module_data_g(void* address, TimeoutSerial* port, double module_sens_data_t::*field) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_g(port, m.local_data().*field); });
}

// Reads a double of the local configuration at a byte offset.
double cfg_double_at(const module_sens_cfg_t& c, uint32_t offset) {
  double v = 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&c) + offset, sizeof v);
  return v;
}
uint32_t cfg_u32_at(const module_sens_cfg_t& c, uint32_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&c) + offset, sizeof v);
  return v;
}

// Offsets of the fields the console sets, as zul_mod knows them.
constexpr uint32_t OFS_AVG_COUNT = 308, OFS_AVG_BAND = 312, OFS_A0 = 320, OFS_A1 = 328, OFS_A2 = 336,
                   OFS_A3 = 344, OFS_STABLE_AVG_COUNT = 356, OFS_STABLE_ENTRY = 360, OFS_STABLE_EXIT = 368,
                   OFS_SPEC0 = 384, OFS_SPEC1 = 392, OFS_SPEC2 = 400, OFS_SPEC3 = 408;
static_assert(offsetof(module_sens_cfg_t, avg_count) == OFS_AVG_COUNT, "avg_count");
static_assert(offsetof(module_sens_cfg_t, avg_band) == OFS_AVG_BAND, "avg_band");
static_assert(offsetof(module_sens_cfg_t, a0) == OFS_A0 && offsetof(module_sens_cfg_t, a3) == OFS_A3, "a0-a3");
static_assert(offsetof(module_sens_cfg_t, stable_avg_count) == OFS_STABLE_AVG_COUNT, "stable_avg_count");
static_assert(offsetof(module_sens_cfg_t, stable_entry_thresh) == OFS_STABLE_ENTRY, "stable_entry_thresh");
static_assert(offsetof(module_sens_cfg_t, stable_exit_thresh) == OFS_STABLE_EXIT, "stable_exit_thresh");
static_assert(offsetof(module_sens_cfg_t, spec) == OFS_SPEC0, "spec");

void module_get_cfg_g(void* address, TimeoutSerial* port, uint32_t offset) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_g(port, cfg_double_at(m.local_cfg(), offset)); });
}
void module_get_cfg_u(void* address, TimeoutSerial* port, uint32_t offset) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_u(port, cfg_u32_at(m.local_cfg(), offset)); });
}
void module_set_cfg_g(void* address, const std::string& arg, TimeoutSerial* port, uint32_t offset) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  const double v = console_to_double(arg);
  if (!std::isfinite(v))
    rec(CMD_LINE_NONFINITE, ERR_GENERIC, 0);
  else
    m->set_cfg_double(v, offset);
  module_get_cfg_g(address, port, offset);
}
void module_set_cfg_u(void* address, const std::string& arg, TimeoutSerial* port, uint32_t offset) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  m->set_cfg_uint32(console_to_u32(arg), offset);
  module_get_cfg_u(address, port, offset);
}

// A number from a set argument: false after recording line_range (too large) or line_nan
// (not a number).
template <class T>
bool set_number(const std::string& arg, int line_range, int line_nan, T (*convert)(const std::string&), T* out) {
  try {
    *out = convert(arg);
  } catch (const std::invalid_argument&) {
    rec(line_nan, ERR_GENERIC, 0);
    return false;
  } catch (const std::out_of_range&) {
    rec(line_range, ERR_GENERIC, 0);
    return false;
  }
  return true;
}

// ---- configuration constants -------------------------------------------------------------

struct cfg_const_t {
  double ZUL_CTRL_CFG::*member;
  bool positive_only;
  int line_range, line_nan, line_save;
};

void get_cfg_const(const cfg_const_t& c, TimeoutSerial* port) { reply_g(port, ctrl()->cfg.*(c.member)); }

void set_cfg_const(const cfg_const_t& c, const std::string& arg, TimeoutSerial* port) {
  double v = 0;
  if (!set_number(arg, c.line_range, c.line_nan, console_to_double, &v)) {
    get_cfg_const(c, port);
    return;
  }
  if (!std::isfinite(v)) {
    rec(c.line_range, ERR_GENERIC, 0);
  } else if (!c.positive_only || v > 0) {
    const double before = ctrl()->cfg.*(c.member);
    const TAV_ERR_T r = ctrl()->set_cfg_member(c.member, v);
    if (r != ERR_NONE) rec(c.line_save, r, 0);
    if (r == ERR_CFG_WRITE) {
      ctrl()->set_cfg_member(c.member, before);
      reply_not_saved(port);
    }
  }
  get_cfg_const(c, port);
}

const cfg_const_t CFG_ONE_BAR_PSI{&ZUL_CTRL_CFG::one_bar_psi, true, 2082, 2086, 2092};
const cfg_const_t CFG_WATER_MW{&ZUL_CTRL_CFG::water_molecular_weight, true, 2122, 2126, 2131};
const cfg_const_t CFG_SF6_MW{&ZUL_CTRL_CFG::sf6_molecular_weight, true, 2161, 2165, 2170};
const cfg_const_t CFG_SF6_MIN{&ZUL_CTRL_CFG::min, true, 2265, 2269, 2275};
const cfg_const_t CFG_SF6_MAX{&ZUL_CTRL_CFG::max, true, 2305, 2309, 2314};
const cfg_const_t CFG_CF4_GAIN{&ZUL_CTRL_CFG::cf4_gain, false, 2196, 2200, 2204};
const cfg_const_t CFG_CF4_OFF{&ZUL_CTRL_CFG::cf4_off, false, 2228, 2232, 2236};

// ---- ADC ------------------------------------------------------------------------------------

int channel_of(void* address) { return address != nullptr ? std::atoi(static_cast<const char*>(address)) : -1; }

bool chan_ok(int ch, int line) {
  if (ch >= 0 && ch < ADC_CHANNELS) return true;
  rec(line, ERR_GENERIC, 0);
  return false;
}

const ADC_COMMON::ZUL_ADC_CHAN_CFG& chan_cfg(int ch) { return adc()->local_cfg().chan_cfg[ch]; }

// Answers for the channel of the address: "0" (after recording line) for a channel out of range.
template <class F>
void adc_query(void* address, TimeoutSerial* port, int line, F reply) {
  const int ch = channel_of(address);
  if (!chan_ok(ch, line)) {
    console_reply(port, "0");
    return;
  }
  reply(ch);
}

void adc_query_g(void* address, TimeoutSerial* port, int line, double (*read)(int ch)) {
  adc_query(address, port, line, [&](int ch) { reply_g(port, read(ch)); });
}

// A number from a set argument: false after recording (line_a out of range, line_a + 4 not a number).
template <class T>
bool adc_number(const std::string& arg, int line_a, T (*convert)(const std::string&), T* out) {
  return set_number(arg, line_a, line_a + 4, convert, out);
}
bool adc_double(const std::string& arg, int line_a, double* out) {
  if (!adc_number(arg, line_a, console_to_double, out)) return false;
  if (!std::isfinite(*out)) {
    rec(line_a, ERR_GENERIC, 0);
    return false;
  }
  return true;
}
bool adc_int(const std::string& arg, int line_a, int* out) { return adc_number(arg, line_a, console_to_int, out); }
// An enumeration of the converter (resolution, gain): 0 to 3; anything else would index its tables.
bool adc_enum(const std::string& arg, int line_a, uint32_t* out) {
  int v = 0;
  if (!adc_int(arg, line_a, &v)) return false;
  if (v < 0 || v > 3) {
    rec(line_a, ERR_GENERIC, 0);
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// The nine coefficient and limit setters: the setter only for a good channel and number.
void adc_set_checked(void* address, const std::string& arg, int line_a, int line_b,
                     TAV_ERR_T (ZUL_ADC_CONTROLLER::*setter)(int, double)) {
  const int ch = channel_of(address);
  double v = 0;
  const bool number = adc_double(arg, line_a, &v);
  if (number && ch >= 0 && ch < ADC_CHANNELS)
    (adc()->*setter)(ch, v);
  else
    rec(line_b, ERR_GENERIC, 0);
}

// A number for the channel: a refusal of the converter is recorded at line_r.
void adc_set_double(void* address, const std::string& arg, int line_a, int line_r,
                    TAV_ERR_T (ZUL_ADC_CONTROLLER::*setter)(int, double)) {
  double v = 0;
  if (adc_double(arg, line_a, &v)) {
    const TAV_ERR_T r = (adc()->*setter)(channel_of(address), v);
    if (r != ERR_NONE) rec(line_r, r, 0);
  }
}

double read_res_val(int ch) { return chan_cfg(ch).res_val; }
double read_guageoff(int ch) { return chan_cfg(ch).guage_offset; }
double read_press_limit(int ch) { return chan_cfg(ch).press_limit; }
double read_a0(int ch) { return chan_cfg(ch).coefs.a0; }
double read_a1(int ch) { return chan_cfg(ch).coefs.a1; }
double read_a2(int ch) { return chan_cfg(ch).coefs.a2; }
double read_a3(int ch) { return chan_cfg(ch).coefs.a3; }
double read_p0(int ch) { return chan_cfg(ch).adc_to_pres.a0; }
double read_p1(int ch) { return chan_cfg(ch).adc_to_pres.a1; }
double read_p2(int ch) { return chan_cfg(ch).adc_to_pres.a2; }
double read_p3(int ch) { return chan_cfg(ch).adc_to_pres.a3; }
double read_volts(int ch) { return adc()->local_chan_data(ch).volts.rolling_average; }
double read_psi(int ch) { return adc()->local_chan_data(ch).psi.rolling_average; }
double read_avg_band(int ch) { return adc()->local_chan_data(ch).psi.avg_band; }

}  // namespace

// ---- support ----------------------------------------------------------------------------------

const console_settings_t& console_settings() {
  if (!g_settings_loaded || g_settings.console_access_code.empty() || g_settings.speed_access_code.empty())
    load_settings();
  return g_settings;
}

void reload_console_settings() { load_settings(); }

bool access_code_matches(const std::string& given, const std::string& code) {
  // Every byte of the longer text is looked at, so the time says nothing of where they differ.
  const size_t n = given.size() > code.size() ? given.size() : code.size();
  unsigned char diff = given.size() == code.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < code.size() ? static_cast<unsigned char>(code[i]) : 0;
    diff |= static_cast<unsigned char>(a ^ b);
  }
  return diff == 0 && !code.empty();
}

void set_command_runner(command_runner_t runner) { g_runner = std::move(runner); }

int run_command(const std::vector<std::string>& argv) { return g_runner ? g_runner(argv) : spawn_and_wait(argv); }

ZUL_MODULE_CTRL* get_first_module_of_type(module_t type) {
  for (unsigned s = 0; s < ZUL_SOLENOID_SLOTS; ++s)
    if (module_list[s] != nullptr && module_list[s]->local_cfg().module_type == static_cast<uint32_t>(type))
      return module_list[s];
  return nullptr;
}

bool console_text_ok(const std::string& text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7e || c == '/') return false;
  return true;
}

// ---- system and state machine --------------------------------------------------------------

namespace {
// Sets a field of the system configuration and saves it; a save that fails puts the old value back.
template <class T>
void save_cfg_field(T ZUL_CTRL_CFG::*field, const T& value, TimeoutSerial* port) {
  const T before = ctrl()->cfg.*field;
  ctrl()->cfg.*field = value;
  if (ctrl()->write_cfg_to_json() != ERR_NONE) {
    ctrl()->cfg.*field = before;
    ctrl()->write_cfg_to_json();
    reply_not_saved(port);
  }
}

// Sets and saves a text of the system configuration when it is printable, then answers with it.
void set_cfg_text(std::string ZUL_CTRL_CFG::*field, const std::string& arg, TimeoutSerial* port) {
  if (console_text_ok(arg)) {
    save_cfg_field(field, arg, port);
  } else {
    rec(CMD_LINE_BAD_TEXT, ERR_GENERIC, 0);
  }
  console_reply(port, ctrl()->cfg.*field);
}
}  // namespace

void get_id(void*, TimeoutSerial* port) { console_reply(port, ctrl()->cfg.ID); }
void set_id(void*, std::string arg, TimeoutSerial* port) { set_cfg_text(&ZUL_CTRL_CFG::ID, arg, port); }
void get_sn(void*, TimeoutSerial* port) { console_reply(port, ctrl()->cfg.SN); }
void set_sn(void*, std::string arg, TimeoutSerial* port) { set_cfg_text(&ZUL_CTRL_CFG::SN, arg, port); }
void get_pump_runtime(void*, TimeoutSerial* port) { reply_u(port, ctrl()->cfg.pump_run_time_s); }
void set_pump_runtime(void*, std::string arg, TimeoutSerial* port) {
  save_cfg_field(&ZUL_CTRL_CFG::pump_run_time_s, console_to_u32(arg), port);
  get_pump_runtime(nullptr, port);
}
void get_version(void*, TimeoutSerial* port) { console_reply(port, ctrl_version); }
void get_current_state_enum(void*, TimeoutSerial* port) { reply_d(port, static_cast<int>(sc()->cur_state)); }
void set_next_state(void*, std::string arg, TimeoutSerial* port) {
  const int n = console_to_int(arg);
  // Negative numbers become out-of-range states, which the controller refuses.
  sc()->try_set_next_state(static_cast<unsigned>(n));
  console_reply(port, state_name(sc()->cur_state));
}
void get_current_state(void*, TimeoutSerial* port) { console_reply(port, state_name(sc()->cur_state)); }
void get_previous_state(void*, TimeoutSerial* port) { console_reply(port, state_name(sc()->prev_state)); }
void get_next_state(void*, TimeoutSerial* port) { console_reply(port, state_name(sc()->next_state)); }
void get_current_substate(void*, TimeoutSerial* port) {
  ZUL_STATE* s = sc()->get_state(sc()->cur_state);
  if (s == nullptr) return;
  const char* name = s->get_substate_name();
  console_reply(port, name != nullptr ? name : "");
}
void get_current_substate_enum(void*, TimeoutSerial* port) {
  ZUL_STATE* s = sc()->get_state(sc()->cur_state);
  if (s != nullptr) reply_u(port, s->get_substate_index());
}
void get_state_err(void*, TimeoutSerial* port) { reply_u(port, static_cast<uint32_t>(sc()->get_state_err())); }
void get_state_runtime(void*, TimeoutSerial* port) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&sc()->state_clock, &ms) != ERR_NONE) ms = 0;
  reply_u(port, ms);
}
void get_substate_runtime(void*, TimeoutSerial* port) {
  uint32_t ms = 0;
  ZUL_STATE* s = sc()->get_state(sc()->cur_state);
  if (s == nullptr || stopwatch_elapsed_ms(&s->substate_sw, &ms) != ERR_NONE) ms = 0;
  reply_u(port, ms);
}
void get_max_runtime(void*, TimeoutSerial* port) { reply_u(port, sc()->get_max_runtime()); }
void get_max_flowtime(void*, TimeoutSerial* port) { reply_u(port, sc()->get_max_flowtime()); }

void get_syscfg_uint32(void* address, TimeoutSerial* port) { reply_u(port, ctrl()->get_cfg_uint32(offset_of(address))); }
void set_syscfg_uint32(void* address, std::string arg, TimeoutSerial* port) {
  const uint32_t before = ctrl()->get_cfg_uint32(offset_of(address));
  if (ctrl()->set_cfg_uint32(console_to_u32(arg), offset_of(address)) == ERR_CFG_WRITE) {
    ctrl()->set_cfg_uint32(before, offset_of(address));
    reply_not_saved(port);
  }
  get_syscfg_uint32(address, port);
}
void get_syscfg_double(void* address, TimeoutSerial* port) { reply_g(port, ctrl()->get_cfg_double(offset_of(address))); }
void set_syscfg_double(void* address, std::string arg, TimeoutSerial* port) {
  constexpr uint32_t internal_cap = offsetof(ZUL_STATE_CFG, bag) + offsetof(ZUL_BAG_CFG, internal_bag_capacity_l);
  constexpr uint32_t external_cap = offsetof(ZUL_STATE_CFG, bag) + offsetof(ZUL_BAG_CFG, external_bag_capacity_l);
  const double v = console_to_double(arg);
  const uint32_t offset = offset_of(address);
  if (!std::isfinite(v))
    rec(CMD_LINE_NONFINITE, ERR_GENERIC, 0);
  else if ((offset == internal_cap || offset == external_cap) && v < 0)
    rec(CMD_LINE_NEG_CAPACITY, ERR_GENERIC, 0);
  else if (const double before = ctrl()->get_cfg_double(offset); ctrl()->set_cfg_double(v, offset) == ERR_CFG_WRITE) {
    ctrl()->set_cfg_double(before, offset);
    reply_not_saved(port);
  }
  get_syscfg_double(address, port);
}
void get_bag_perc(void*, TimeoutSerial* port) {
  double fill = 0;
  if (sc()->get_bag_fill_perc(&fill) != ERR_NONE || !std::isfinite(fill)) {
    console_reply(port, "-1.234");
    return;
  }
  reply_g(port, fill);
}
void get_max_bag_capacity_ms(void*, TimeoutSerial* port) { reply_u(port, ctrl()->calc_max_bag_capacity_ms()); }
void call_cancel(void*, TimeoutSerial*) { sc()->cancel(); }
void call_hcancel(void*, TimeoutSerial*) { sc()->hard_cancel(true, ERR_NONE); }
void open_all_sols(void*, TimeoutSerial*) {
  if (sc()->cur_state == IDLE) sc()->open_all_sols();
}
void close_all_sols(void*, TimeoutSerial*) {
  if (sc()->cur_state == IDLE) sc()->close_all_sols();
}
void open_all_module_sols(void*, TimeoutSerial*) {
  if (sc()->cur_state == IDLE) sc()->open_all_module_sols();
}
void close_all_module_sols(void*, TimeoutSerial*) {
  if (sc()->cur_state == IDLE) sc()->close_all_module_sols();
}
void get_err_next(void*, TimeoutSerial* port) {
  _tav_err_t e{};
  if (error_get(&e) != 0) return;
  const std::string source(e.source, strnlen(e.source, sizeof e.source));
  console_replyf(port, "#:%d %s:line=%d count=%u info=%d", e.code, source.c_str(), e.line, e.count, e.value);
}
void get_err_count(void*, TimeoutSerial* port) { reply_u(port, error_count()); }
void write_test_error(void*, std::string arg, TimeoutSerial*) {
  int n = 0;
  try {
    n = console_to_int(arg);
  } catch (const std::exception&) {
    rec(2331, ERR_NOT_HANDLED, 0);
    return;
  }
  if (n != 0) rec(2335, static_cast<TAV_ERR_T>(n), 0);
}

// ---- configuration constants -------------------------------------------------------------------

void get_h2o_one_bar_psi(void*, TimeoutSerial* p) { get_cfg_const(CFG_ONE_BAR_PSI, p); }
void set_h2o_one_bar_psi(void*, std::string a, TimeoutSerial* p) { set_cfg_const(CFG_ONE_BAR_PSI, a, p); }
void get_h2o_water_molecular_weight(void*, TimeoutSerial* p) { get_cfg_const(CFG_WATER_MW, p); }
void set_h2o_water_molecular_weight(void*, std::string a, TimeoutSerial* p) { set_cfg_const(CFG_WATER_MW, a, p); }
void get_h2o_sf6_molecular_weight(void*, TimeoutSerial* p) { get_cfg_const(CFG_SF6_MW, p); }
void set_h2o_sf6_molecular_weight(void*, std::string a, TimeoutSerial* p) { set_cfg_const(CFG_SF6_MW, a, p); }
void get_sf6_min(void*, TimeoutSerial* p) { get_cfg_const(CFG_SF6_MIN, p); }
void set_sf6_min(void*, std::string a, TimeoutSerial* p) { set_cfg_const(CFG_SF6_MIN, a, p); }
void get_sf6_max(void*, TimeoutSerial* p) { get_cfg_const(CFG_SF6_MAX, p); }
void set_sf6_max(void*, std::string a, TimeoutSerial* p) { set_cfg_const(CFG_SF6_MAX, a, p); }
void get_cf4_gain(void*, TimeoutSerial* p) { get_cfg_const(CFG_CF4_GAIN, p); }
void set_cf4_gain(void*, std::string a, TimeoutSerial* p) { set_cfg_const(CFG_CF4_GAIN, a, p); }
void get_cf4_off(void*, TimeoutSerial* p) { get_cfg_const(CFG_CF4_OFF, p); }
void set_cf4_off(void*, std::string a, TimeoutSerial* p) { set_cfg_const(CFG_CF4_OFF, a, p); }

// ---- access-coded ------------------------------------------------------------------------------

void reset_statecfg_to_defaults(void*, std::string arg, TimeoutSerial* port) {
  const std::string code = code_for(&console_settings_t::console_access_code, port);
  if (code.empty() || !access_code_matches(arg, code)) return;
  reply_flag(port, ctrl()->reset_statecfg_to_defaults() == ERR_NONE);
}

void setup_for_SPEED(void*, std::string arg, TimeoutSerial* port) {
  const std::string code = code_for(&console_settings_t::speed_access_code, port);
  if (code.empty() || !access_code_matches(arg, code)) return;
  ZUL_STATE_CFG& s = ctrl()->cfg.state_cfg;
  for (MODULE_TEST_CFG& m : s.module_cfg) m.minst_ms = m.maxst_ms = m.max_gathertm_ms = 5000;
  s.heat_bt_tm = s.heat_dt_tm = s.heat_bft_tm = 5000;
  // Told where the engineer who typed it reads, and in the log.
  static const char* const kWarning = "Test timings set to 5 s in memory; the next configuration save keeps them";
  std::printf("%s\n", kWarning);
  std::fflush(stdout);
  console_reply(port, kWarning);
}

void setup_linux_terminal(void*, std::string arg, TimeoutSerial* port) {
  if (port == nullptr) return;
  const std::string code = code_for(&console_settings_t::console_access_code, port);
  if (code.empty()) return;
  if (!access_code_matches(arg, code)) {
    console_reply(port, "\r\n");
    return;
  }
  // Only a configured console port, and a name that can only be a device name.
  const std::string device = port->portName();
  const bool console_port =
      device == zul::root_path(zul::CONSOLE_TTY_A) || device == zul::root_path(zul::CONSOLE_TTY_B);
  const std::string base = device.substr(device.find_last_of('/') + 1);
  bool plain = !base.empty();
  for (const char c : base)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) plain = false;
  if (!console_port || !plain) {
    console_reply(port, "\r\n");
    return;
  }
  port->close();
  if (run_command({zul::root_path(zul::SYSTEMCTL), "start", "serial-getty@" + base}) == 0) return;
  try {
    port->reOpen();
  } catch (const boost::system::system_error& e) {
    std::printf("Console %s could not be reopened: %s\n", device.c_str(), e.what());
    std::fflush(stdout);
  }
  if (port->isOpen()) console_reply(port, "Console swap failed\r\n");
}

// ---- module slots ----------------------------------------------------------------------------

void module_passthrough(void* address, std::string arg, TimeoutSerial* port) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  m->send_passthrough(arg);
  console_reply(port, "");
}
void get_module_passthrough(void* address, TimeoutSerial* port) {
  module_text_reply(address, port, &module_sens_cfg_t::passthrough_resp);
}
void module_get_id(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { console_reply(port, m.get_type_as_string()); });
}
void module_set_id(void* address, std::string arg, TimeoutSerial* port) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  std::string name = arg;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  module_t t = MODULE_COMMON::DC;
  // An unknown name would quietly make the slot a DC module.
  if (MODULE_COMMON::module_type_from_name(name, &t))
    m->set_module_type(name);
  else
    rec(CMD_LINE_BAD_TYPE, ERR_GENERIC, slot_of(address));
  module_get_id(address, port);
}
void module_get_type(void* address, TimeoutSerial* port) { module_get_id(address, port); }
void module_set_type(void* address, std::string arg, TimeoutSerial* port) { module_set_id(address, arg, port); }
void module_get_sn(void* a, TimeoutSerial* p) { module_text_reply(a, p, &module_sens_cfg_t::sn); }
void module_set_sn(void* a, std::string s, TimeoutSerial* p) {
  module_text_set(a, s, p, &ZUL_MODULE_CTRL::set_sn, module_get_sn);
}
void module_get_caldate(void* a, TimeoutSerial* p) { module_text_reply(a, p, &module_sens_cfg_t::caldate); }
void module_set_caldate(void* a, std::string s, TimeoutSerial* p) {
  module_text_set(a, s, p, &ZUL_MODULE_CTRL::set_caldate, module_get_caldate);
}
void module_get_test(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_flag(port, m.ready_to_test); });
}
void module_set_test(void* address, std::string arg, TimeoutSerial* port) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  m->set_ready_to_test(arg == "1");
  module_get_test(address, port);
}
void module_reset_avg(void* address, TimeoutSerial* port) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  m->send_reset_avg();
  console_reply(port, "");
}
void module_get_test_data(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_g(port, m.reading); });
}
void module_get_current(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::current); }
void module_get_avg(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::average); }
void module_get_rolling_avg(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::rolling_average); }
void module_get_std_dev(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::std_dev); }
void module_get_rolling_std_dev(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::rolling_std_dev); }
void module_get_derivative(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::derivative); }
void module_get_stability(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::stability); }
void module_get_temp(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::temp_rolling_average); }
void module_get_psi(void* a, TimeoutSerial* p) { module_data_g(a, p, &module_sens_data_t::psi_rolling_average); }
void module_get_isstable(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_flag(port, m.local_data().isstable != 0); });
}

#define MODULE_SPEC_G(fn, view, field)                                                             \
  void fn(void* address, TimeoutSerial* port) {                                                    \
    module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_g(port, m.local_data().spec.view.field); }); \
  }
MODULE_SPEC_G(module_get_rh, h2o, rh)
MODULE_SPEC_G(module_get_rhraw, h2o, rhraw)
MODULE_SPEC_G(module_get_fp_ambient, h2o, fp_ambient)
MODULE_SPEC_G(module_get_fp_vessel, h2o, fp_vessel)
MODULE_SPEC_G(module_get_ppmv, h2o, ppmv)
MODULE_SPEC_G(module_get_ppmw, h2o, ppmw)
MODULE_SPEC_G(module_get_cf4, sf6, cf4)
MODULE_SPEC_G(module_get_n2, sf6, n2)
#undef MODULE_SPEC_G

void module_get_psicounts(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_u(port, m.local_data().spec.psi.counts); });
}

void module_get_avg_count(void* a, TimeoutSerial* p) { module_get_cfg_u(a, p, OFS_AVG_COUNT); }
void module_set_avg_count(void* a, std::string s, TimeoutSerial* p) { module_set_cfg_u(a, s, p, OFS_AVG_COUNT); }
void module_get_stable_avg_count(void* a, TimeoutSerial* p) { module_get_cfg_u(a, p, OFS_STABLE_AVG_COUNT); }
void module_set_stable_avg_count(void* a, std::string s, TimeoutSerial* p) {
  module_set_cfg_u(a, s, p, OFS_STABLE_AVG_COUNT);
}
#define MODULE_CFG_G(get, set, offset)                                                              \
  void get(void* a, TimeoutSerial* p) { module_get_cfg_g(a, p, offset); }                          \
  void set(void* a, std::string s, TimeoutSerial* p) { module_set_cfg_g(a, s, p, offset); }
MODULE_CFG_G(module_get_avg_band, module_set_avg_band, OFS_AVG_BAND)
MODULE_CFG_G(module_get_a0, module_set_a0, OFS_A0)
MODULE_CFG_G(module_get_a1, module_set_a1, OFS_A1)
MODULE_CFG_G(module_get_a2, module_set_a2, OFS_A2)
MODULE_CFG_G(module_get_a3, module_set_a3, OFS_A3)
MODULE_CFG_G(module_get_stable_entry_thresh, module_set_stable_entry_thresh, OFS_STABLE_ENTRY)
MODULE_CFG_G(module_get_stable_exit_thresh, module_set_stable_exit_thresh, OFS_STABLE_EXIT)
MODULE_CFG_G(module_get_hpa2psi, module_set_hpa2psi, OFS_SPEC0)
MODULE_CFG_G(module_get_ohms, module_set_ohms, OFS_SPEC1)
MODULE_CFG_G(module_get_cnt2psi_a0, module_set_cnt2psi_a0, OFS_SPEC2)
MODULE_CFG_G(module_get_cnt2psi_a1, module_set_cnt2psi_a1, OFS_SPEC3)
#undef MODULE_CFG_G
// The O2 temperature coefficients share their bytes with the first two PSI ones.
void module_get_o2temp_a0(void* a, TimeoutSerial* p) { module_get_hpa2psi(a, p); }
void module_set_o2temp_a0(void* a, std::string s, TimeoutSerial* p) { module_set_hpa2psi(a, s, p); }
void module_get_o2temp_a1(void* a, TimeoutSerial* p) { module_get_ohms(a, p); }
void module_set_o2temp_a1(void* a, std::string s, TimeoutSerial* p) { module_set_ohms(a, s, p); }
void module_get_battery_good(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_u(port, m.local_cfg().spec.o2.battery_good); });
}
void module_get_heatpin(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) { reply_flag(port, m.local_cfg().spec.h2o.heatpin != 0); });
}
void module_set_heatpin(void* address, std::string arg, TimeoutSerial* port) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  try {
    m->set_heatpin(console_to_int(arg) != 0);
  } catch (const std::invalid_argument&) {
    rec(489, ERR_GENERIC, 1);
  } catch (const std::out_of_range&) {
    rec(494, ERR_GENERIC, 2);
  }
  module_get_heatpin(address, port);
}
void module_get_so2sol(void* address, TimeoutSerial* port) {
  module_reply(address, port, [&](ZUL_MODULE_CTRL& m) {
    if (m.module_type() == MODULE_COMMON::SO2)
      reply_u(port, m.local_cfg().spec.so2.so2_sol);
    else
      console_reply(port, "2");
  });
}
void module_set_so2sol(void* address, std::string arg, TimeoutSerial* port) {
  ZUL_MODULE_CTRL* m = module_at(address);
  if (m == nullptr) return;
  if (m->module_type() == MODULE_COMMON::SO2) {
    if (!arg.empty() && arg[0] == '1')
      m->open_so2_solenoid();
    else
      m->close_so2_solenoid();
  }
  module_get_so2sol(address, port);
}

namespace {
void module_idle_time(void* address, TimeoutSerial* port, bool heat) {
  if (module_at(address) == nullptr) return;
  const int slot = slot_of(address);
  class IDLE* idle = static_cast<class IDLE*>(sc()->get_state(IDLE));
  if (idle == nullptr) {
    console_reply(port, "-1");
    return;
  }
  uint32_t ms = 0;
  const TAV_ERR_T r = heat ? idle->get_current_heat_tm(static_cast<uint8_t>(slot), &ms)
                           : idle->get_current_cool_tm(static_cast<uint8_t>(slot), &ms);
  if (r != ERR_NONE) {
    rec(heat ? 435 : 459, r, slot);
    console_reply(port, "-1");
    return;
  }
  reply_u(port, ms);
}
}  // namespace

void module_get_heattm(void* address, TimeoutSerial* port) { module_idle_time(address, port, true); }
void module_get_cooltm(void* address, TimeoutSerial* port) { module_idle_time(address, port, false); }
void module_get_rs_state(void* address, TimeoutSerial* port) {
  if (module_at(address) == nullptr) return;
  const int slot = slot_of(address);
  if (slot >= static_cast<int>(SAMPLE_SLOTS)) {
    reply_u(port, SAMPLE_INTERNAL_ERROR);
    return;
  }
  class RUN_SAMPLES* rs = static_cast<class RUN_SAMPLES*>(sc()->get_state(RUN_SAMPLES));
  ZUL_LOG_FILE::test_results_t copy;
  // Without a sample run there is nothing under test.
  if (rs == nullptr || rs->sample_results.get_test_progress(&copy) != ERR_NONE) {
    reply_u(port, SAMPLE_NOT_TESTED);
    return;
  }
  reply_u(port, static_cast<uint32_t>(copy.results[slot].state));
}

// ---- summaries and switches ---------------------------------------------------------------------

namespace {
void h2o_summary(TimeoutSerial* port, double MODULE_COMMON::h2o_data_t::*field) {
  ZUL_MODULE_CTRL* m = get_first_module_of_type(MODULE_COMMON::H2O);
  if (m != nullptr) reply_g(port, m->local_data().spec.h2o.*field);
}
}  // namespace

void get_fp_ambient(void*, TimeoutSerial* p) { h2o_summary(p, &MODULE_COMMON::h2o_data_t::fp_ambient); }
void get_fp_vessel(void*, TimeoutSerial* p) { h2o_summary(p, &MODULE_COMMON::h2o_data_t::fp_vessel); }
void get_ppmv(void*, TimeoutSerial* p) { h2o_summary(p, &MODULE_COMMON::h2o_data_t::ppmv); }
void get_ppmw(void*, TimeoutSerial* p) { h2o_summary(p, &MODULE_COMMON::h2o_data_t::ppmw); }
void get_sf6_pcomp(void*, TimeoutSerial* port) {
  ZUL_MODULE_CTRL* m = get_first_module_of_type(MODULE_COMMON::SF6);
  if (m == nullptr) {
    console_reply(port, "-100");
    return;
  }
  reply_g(port, m->local_data().rolling_average);
}
void are_all_modules_disabled(void*, TimeoutSerial* port) {
  bool any = false;
  for (unsigned s = 0; s < ZUL_SOLENOID_SLOTS; ++s)
    if (module_list[s] != nullptr && module_list[s]->ready_to_test) any = true;
  reply_flag(port, !any);
}
void disable_all_modules(void*, std::string, TimeoutSerial* port) {
  // Directly, so an empty slot (whose selection the slot controller ignores) is cleared too.
  for (unsigned s = 0; s < ZUL_SOLENOID_SLOTS; ++s)
    if (module_list[s] != nullptr) module_list[s]->ready_to_test = false;
  are_all_modules_disabled(nullptr, port);
}

// ---- GPIO ---------------------------------------------------------------------------------------

void get_gpio(void* address, TimeoutSerial* port) {
  const char* name = static_cast<const char*>(address);
  ZUL_GPIO* line = name != nullptr ? ZUL_CTRL_GPIO::getInstance()->get_gpio(name) : nullptr;
  if (line == nullptr) {
    rec(953, ERR_NOT_HANDLED, ERR_GPIO_MISSING);
    return;
  }
  int state = 0;
  const int r = line->get_state(&state);
  if (r != 0) rec(962, static_cast<TAV_ERR_T>(r), 0);
  reply_d(port, state);
}

void set_gpio(void* address, std::string arg, TimeoutSerial* port) {
  // Lines are driven by hand only while no function runs.
  if (sc()->cur_state != IDLE) return;
  int n = 0;
  const bool converted = set_number(arg, 995, 991, console_to_int, &n);
  const char* name = static_cast<const char*>(address);
  ZUL_GPIO* line = name != nullptr ? ZUL_CTRL_GPIO::getInstance()->get_gpio(name) : nullptr;
  if (line == nullptr) {
    rec(1003, ERR_NOT_HANDLED, ERR_GPIO_MISSING);
    return;
  }
  if (converted) {
    int r = 0;
    // The pump goes through the state controller, so cancels and the run-time accounting see it.
    if (std::strcmp(name, "PP") == 0)
      r = sc()->control_pump(n != 0 ? PUMP_ON : PUMP_OFF);
    else
      r = line->set_state(n != 0 ? GPIO_STATE_ON : GPIO_STATE_OFF);
    if (r != 0) rec(1023, static_cast<TAV_ERR_T>(r), 0);
  }
  get_gpio(address, port);
}

// ---- ADC ----------------------------------------------------------------------------------------

void get_adc_resolution(void*, TimeoutSerial* port) { reply_u(port, adc()->local_cfg().nbits); }
void set_adc_resolution(void*, std::string arg, TimeoutSerial* port) {
  uint32_t v = 0;
  if (adc_enum(arg, 1055, &v)) {
    const TAV_ERR_T r = adc()->set_resolution(static_cast<ADC_COMMON::MCP_RESOLUTION>(v));
    if (r != ERR_NONE) rec(1065, r, 0);
  }
  get_adc_resolution(nullptr, port);
}
void get_adc_res_val(void* a, TimeoutSerial* p) { adc_query_g(a, p, 1084, read_res_val); }
void set_adc_res_val(void* a, std::string s, TimeoutSerial* p) {
  adc_set_double(a, s, 1106, 1116, &ZUL_ADC_CONTROLLER::set_adc_resistor_val);
  get_adc_res_val(a, p);
}
void get_adc_gain(void* address, TimeoutSerial* port) {
  adc_query(address, port, 1237, [&](int ch) { reply_u(port, chan_cfg(ch).adc_gain); });
}
void set_adc_gain(void* address, std::string arg, TimeoutSerial* port) {
  uint32_t v = 0;
  if (adc_enum(arg, 1261, &v)) {
    const TAV_ERR_T r = adc()->set_gain(channel_of(address), static_cast<ADC_COMMON::MCP_GAIN>(v));
    if (r != ERR_NONE) rec(1271, r, 0);
  }
  get_adc_gain(address, port);
}
void get_isguage(void* address, TimeoutSerial* port) {
  adc_query(address, port, 1135, [&](int ch) { reply_flag(port, chan_cfg(ch).is_guage); });
}
void set_isguage(void* address, std::string arg, TimeoutSerial* port) {
  int v = 0;
  if (adc_int(arg, 1157, &v)) {
    const TAV_ERR_T r = adc()->set_is_guage(channel_of(address), v == 1);
    if (r != ERR_NONE) rec(1167, r, 0);
  }
  get_isguage(address, port);
}
void get_guageoff(void* a, TimeoutSerial* p) { adc_query_g(a, p, 1186, read_guageoff); }
void set_guageoff(void* a, std::string s, TimeoutSerial* p) {
  adc_set_double(a, s, 1208, 1218, &ZUL_ADC_CONTROLLER::set_guage_offset);
  get_guageoff(a, p);
}
void get_adc_press_limit(void* a, TimeoutSerial* p) { adc_query_g(a, p, 1944, read_press_limit); }
void set_adc_press_limit(void* a, std::string s, TimeoutSerial* p) {
  adc_set_checked(a, s, 1911, 1924, &ZUL_ADC_CONTROLLER::set_press_limit);
  get_adc_press_limit(a, p);
}
#define ADC_POLY(get, set, read, line_q, line_a, line_b, setter)                  \
  void get(void* a, TimeoutSerial* p) { adc_query_g(a, p, line_q, read); }        \
  void set(void* a, std::string s, TimeoutSerial* p) {                            \
    adc_set_checked(a, s, line_a, line_b, &ZUL_ADC_CONTROLLER::setter);          \
    get(a, p);                                                                    \
  }
ADC_POLY(get_adc_a0, set_adc_a0, read_a0, 1613, 1477, 1490, set_a0)
ADC_POLY(get_adc_a1, set_adc_a1, read_a1, 1633, 1511, 1525, set_a1)
ADC_POLY(get_adc_a2, set_adc_a2, read_a2, 1653, 1546, 1559, set_a2)
ADC_POLY(get_adc_a3, set_adc_a3, read_a3, 1673, 1580, 1593, set_a3)
ADC_POLY(get_adc_a0_adc_to_pres, set_adc_a0_adc_to_pres, read_p0, 1829, 1694, 1707, set_a0_adc_to_pres)
ADC_POLY(get_adc_a1_adc_to_pres, set_adc_a1_adc_to_pres, read_p1, 1849, 1728, 1741, set_a1_adc_to_pres)
ADC_POLY(get_adc_a2_adc_to_pres, set_adc_a2_adc_to_pres, read_p2, 1869, 1762, 1775, set_a2_adc_to_pres)
ADC_POLY(get_adc_a3_adc_to_pres, set_adc_a3_adc_to_pres, read_p3, 1889, 1796, 1809, set_a3_adc_to_pres)
#undef ADC_POLY
void get_adc_counts(void* address, TimeoutSerial* port) {
  adc_query(address, port, 1291, [&](int ch) {
    // Converter counts are signed: a negative average prints as such.
    const double c = adc()->local_chan_data(ch).counts.rolling_average;
    const long long counts = std::isfinite(c) && std::fabs(c) < 9.0e18 ? std::llround(c) : 0;
    console_replyf(port, "%lld", counts);
  });
}
void get_adc_volts(void* a, TimeoutSerial* p) { adc_query_g(a, p, 1311, read_volts); }
void get_adc_psi(void* a, TimeoutSerial* p) { adc_query_g(a, p, 1351, read_psi); }
void get_adc_psi_avg_band(void* a, TimeoutSerial* p) { adc_query_g(a, p, 1403, read_avg_band); }
void set_adc_psi_avg_band(void* a, std::string s, TimeoutSerial* p) {
  adc_set_double(a, s, 1373, 1383, &ZUL_ADC_CONTROLLER::set_avg_band_psi);
  get_adc_psi_avg_band(a, p);
}
void get_adc_psi_avg_count(void* address, TimeoutSerial* port) {
  adc_query(address, port, 1456, [&](int ch) { reply_u(port, adc()->local_chan_data(ch).psi.avg_count); });
}
void set_adc_psi_avg_count(void* address, std::string arg, TimeoutSerial* port) {
  uint32_t v = 0;
  if (adc_number(arg, 1426, console_to_u32, &v)) {
    const TAV_ERR_T r = adc()->set_avg_count_psi(channel_of(address), v);
    if (r != ERR_NONE) rec(1436, r, 0);
  }
  get_adc_psi_avg_count(address, port);
}
