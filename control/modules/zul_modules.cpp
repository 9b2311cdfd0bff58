#include "zul_modules.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tav_err.h"

using namespace MODULE_COMMON;

const char* const cfg_key_prefix[N_MODULE_TYPES] = {"", "FP", "SF6", "SO2", "PSI", "O2TEMPCOMP"};
const char* const coef_key_prefix[N_MODULE_TYPES] = {"", "RH", "SF6", "SO2CFG", "PSI", "O2TEMPCOMP"};
const char* const data_key_prefix[N_MODULE_TYPES] = {"", "FP", "SF6", "SO2", "PSI", "O2TEMPCOMP"};

namespace {

constexpr const char* kSource = "zul_modules";
constexpr size_t kTextField = 16;       // sn, version, caldate
constexpr size_t kPassthroughMax = 255;  // characters sent of a pass-through command

// Record line numbers of this file's call sites.
enum : int {
  LINE_POLL = 246,
  LINE_SETUP = 275,
  LINE_CONNECT = 299,
  LINE_SWEEP_READ = 351,
  LINE_HELPER_READ = 428,
  LINE_TYPE_RANGE = 478,
  LINE_TYPE_CHANGE = 481,
  LINE_SN = 486,
  LINE_CALDATE = 491,
  LINE_VARIANT_NULL = 503,
  LINE_SET_UNSIGNED = 513,
  LINE_SET_DOUBLE = 522,
  LINE_NOT_NUMERIC = 528,
  LINE_NO_OFFSET = 534,
  LINE_PUBLISH = 539,
  LINE_DATA_PEND = 551,
  LINE_DATA_POST = 558,
  LINE_RESET = 567,
  LINE_RESET_SF6 = 574,
  LINE_RESET_DATA = 578,
  LINE_BAD_TYPE = 586,
  LINE_ID_READ = 608,
  LINE_SN_READ = 622,
  LINE_CALDATE_READ = 636,
  LINE_LED_KIND = 660,
  LINE_LED_READ = 667,
  LINE_DOUBLE_RANGE = 695,
  LINE_UNSIGNED_RANGE = 730,
  LINE_PASSTHROUGH_READ = 762,
  LINE_UNSAFE_TEXT = 800,
  LINE_NOT_FINITE = 801,
  LINE_NO_FIXED_FORM = 802,  // a double the fixed setting text cannot carry
};

void print_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void print_line(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A text that goes into a command line must not carry a line end or other
// control characters: they would start a second command on the module line.
bool is_line_safe(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// set_text for a 16-byte field known only by its address (a key map's reference).
void store_text(char* field, const std::string& text_in) {
  const std::string text = printable_text(text_in, kTextField - 1);
  const size_t n = text.size() < kTextField - 1 ? text.size() : kTextField - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, kTextField - n);
}

}  // namespace

namespace {

// True when end is the end of text but for trailing blanks.
bool only_blanks_after(const char* end) {
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n' || *end == '\f' || *end == '\v') ++end;
  return *end == '\0';
}

}  // namespace

int parse_unsigned_reply(const char* text, unsigned* out) {
  char* end = nullptr;
  errno = 0;
  // long long on every target, so a 64-bit host saturates where the 32-bit board does.
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || !only_blanks_after(end)) return ERR_BAD_READING;
  if (errno == ERANGE || v >= INT32_MAX || v <= INT32_MIN) return ERR_RANGE;
  *out = static_cast<unsigned>(static_cast<uint32_t>(static_cast<int32_t>(v)));
  return 0;
}

int parse_double_reply(const char* text, double* out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || !only_blanks_after(end) || std::isnan(v)) return ERR_BAD_READING;
  if (std::isinf(v)) return ERR_RANGE;
  *out = v;
  return 0;
}

std::string printable_text(const std::string& text, size_t max_len) {
  std::string out;
  for (unsigned char c : text) {
    char piece[5];
    if (c >= 0x20 && c < 0x7f) {
      piece[0] = static_cast<char>(c);
      piece[1] = '\0';
    } else {
      std::snprintf(piece, sizeof piece, "\\x%02X", c);
    }
    const size_t n = std::strlen(piece);
    if (max_len != std::string::npos && out.size() + n > max_len) break;
    out.append(piece, n);
  }
  return out;
}

bool format_setting_double(double value, std::string* out) {
  if (!std::isfinite(value)) return false;
  char buf[400];
  for (int decimals = 6; decimals <= kMaxSettingDecimals; ++decimals) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (std::strtod(buf, nullptr) == value) {
      *out = buf;
      return true;
    }
  }
  return false;  // the fixed form would send another value (a tiny one as 0.000...)
}

ZUL_MODULE::ZUL_MODULE(unsigned char slot_, char* reply_buf_, int reply_len_, ZUL_MODULE_LINK* link)
    : ZUL_MODULE_PARENT(slot_, false), bad_type_(kSource, LINE_BAD_TYPE) {
  mux = link != nullptr ? link : ZUL_MUX::getInstance();
  reply_buf = reply_buf_;
  reply_len = reply_len_ > 0 ? static_cast<unsigned>(reply_len_) : 0;
  module_disconnected(true);
  build_key_tables();
}

void ZUL_MODULE::record(int line, int code, int value) const {
  tav_err_record(kSource, line, static_cast<TAV_ERR_T>(code), value);
}

void ZUL_MODULE::build_key_tables() {
  cfg_keys = {
      {"SN", cfg.sn},
      {"VERSION", cfg.version},
      {"CALDATE", cfg.caldate},
      {".avgcount", &cfg.avg_count},
      {".avgband", &cfg.avg_band},
      {".stable_avg_count", &cfg.stable_avg_count},
      {".stable_entry_thresh", &cfg.stable_entry_thresh},
      {".stable_exit_thresh", &cfg.stable_exit_thresh},
  };
  coef_keys = {{".a0", &cfg.a0}, {".a1", &cfg.a1}, {".a2", &cfg.a2}, {".a3", &cfg.a3}};
  data_keys = {
      {"PSI", &data.psi_rolling_average},
      {".current", &data.current},
      {".avg", &data.average},
      {".rollingavg", &data.rolling_average},
      {".rollingstddev", &data.rolling_std_dev},
      {".stddev", &data.std_dev},
      {".d", &data.derivative},
      {".s", &data.stability},
      {".isstable", &data.isstable},
  };
  type_cfg_keys = {
      {H2O, {{"HEATPIN", &cfg.spec.h2o.heatpin}}},
      {SF6,
       {{"SMARTGAS.PFACTOR", &cfg.spec.sf6.pfactor},
        {"SF6CFG.PTHOUS", &cfg.spec.sf6.pthous},
        {"SF6CFG.PNORM", &cfg.spec.sf6.pnorm},
        {"SF6CFG.PSI2MBAR", &cfg.spec.sf6.psi2mbar}}},
      {SO2, {{"SO2SOL", &cfg.spec.so2.so2_sol}, {"SO2CFG.PPM", &cfg.spec.so2.so2_ppm}}},
      {PSI,
       {{"PSICFG.HPA2PSI", &cfg.spec.psi.hpa2psi},
        {"PSICFG.OHMS", &cfg.spec.psi.ohms},
        {"PSICFG.A0", &cfg.spec.psi.cnt2psi_a0},
        {"PSICFG.A1", &cfg.spec.psi.cnt2psi_a1}}},
      {O2,
       {{"O2CFG.A0", &cfg.spec.o2.o2temp_a0},
        {"O2CFG.A1", &cfg.spec.o2.o2temp_a1},
        {"O2BATHI", &cfg.spec.o2.battery_good}}},
  };
  type_data_keys = {
      {H2O,
       {{"T", &data.temp_rolling_average},
        {"RH", &data.spec.h2o.rh},
        {"RHRAW", &data.spec.h2o.rhraw},
        {"HEATPIN", &cfg.spec.h2o.heatpin}}},
      {SF6, {{"T", &data.temp_rolling_average}, {"SF6", &data.spec.sf6.sf6_raw}}},
      {PSI, {{"ADC.COUNTS", &data.spec.psi.counts}}},
      {O2, {{"T", &data.temp_rolling_average}, {"O2", &data.spec.o2.o2}, {"O2RAW", &data.spec.o2.o2raw}}},
  };
}

std::string ZUL_MODULE::reply_text() const {
  if (reply_buf == nullptr) return "";
  return std::string(reply_buf, strnlen(reply_buf, reply_len));
}

std::string ZUL_MODULE::reply_record_text(size_t max_len) const { return printable_text(reply_text(), max_len); }

void ZUL_MODULE::count_failed_exchange() {
  if (mux != nullptr) mux->reply_refused();
  retries_left = retries_before_read_ - 1;
  if (retries_left <= 0) module_disconnected(is_connected());
}

memory_map ZUL_MODULE::prefixed(const memory_map& keys, const std::string& prefix) {
  memory_map out;
  for (const auto& [key, ref] : keys) out[!key.empty() && key[0] == '.' ? prefix + key : key] = ref;
  return out;
}

int ZUL_MODULE::probe_module() {
  if (!is_connected()) return module_connected();
  const int rc = update_module_data();
  if (rc != 0) record(LINE_POLL, rc, slot);
  return rc;
}

int ZUL_MODULE::module_connected() {
  data.is_connected = 1;  // reads made while connecting must not start another connection
  if (update_module_type() != 0) {
    module_disconnected(false);
    return ERR_NOT_HANDLED;
  }
  const int setup_rc = setup_module();
  if (setup_rc != 0) {
    module_disconnected(false);
    record(LINE_SETUP, setup_rc, slot);
    return setup_rc;
  }
  const int cfg_rc = module_update_cfg_data();
  if (cfg_rc == 0 && is_connected() && get_text(cfg.sn) == "blank") {
    // The new serial number is published, so the controller's next request
    // carries it and does not set "blank" back.
    if (set_module_sn("DEMO") == 0 && is_connected()) copy_local_cfg_to_shm();
  }
  const int data_rc = update_module_data();
  if (cfg_rc != 0 || data_rc != 0) {
    if (is_connected()) module_disconnected(true);  // a disconnect inside a sweep already published
    record(LINE_CONNECT, ERR_NOT_HANDLED, slot);
    return ERR_NOT_HANDLED;
  }
  print_line("Module %d is connected %s", slot, type_name);
  return 0;
}

int ZUL_MODULE::module_disconnected(bool notify) {
  cfg_maps.clear();
  data_maps.clear();
  reverse_memory_map.clear();
  if (notify) print_line("Module %d disconnected", slot);
  retries_left = static_cast<int>(retry_limit);
  set_text(type_name, "DC");
  reset_cmd = ".reset?";
  data = module_sens_data_t{};
  cfg = module_sens_cfg_t{};
  if (notify) {
    copy_local_data_to_shm();
    copy_local_cfg_to_shm();
  }
  return 0;
}

int ZUL_MODULE::update_module_type() {
  write("ID?");
  const int rc = read();
  if (rc != 0) return rc;
  return set_module_type(reply_text());
}

bool ZUL_MODULE::is_valid_module_type(std::string name) {
  module_t type = DC;
  if (module_type_from_name(name, &type) && type != DC) return true;
  print_line("Bad type %s", printable_text(name).c_str());
  return false;
}

int ZUL_MODULE::set_module_type(std::string name) {
  if (!is_valid_module_type(name)) {
    // Polled again and again, a module with a bad type is recorded once until it answers well.
    bad_type_.note(ERR_NOT_HANDLED, slot);
    return ERR_NOT_HANDLED;
  }
  bad_type_.note(ERR_NONE, 0);
  set_text(type_name, name);
  module_t type = DC;
  module_type_from_name(name, &type);
  cfg.module_type = type;
  return 0;
}

int ZUL_MODULE::try_set_module_type(std::string name) {
  if (!is_valid_module_type(name)) return ERR_GENERIC;
  write("ID=" + name);
  const int rc = read();
  if (rc != 0) {
    record(LINE_ID_READ, rc, slot);
    return rc;
  }
  return set_module_type(reply_text());
}

int ZUL_MODULE::setup_module() {
  const uint32_t type = cfg.module_type;
  if (type == DC || type >= N_MODULE_TYPES) return ERR_GENERIC;
  const auto t = static_cast<module_t>(type);
  reset_cmd = std::string(data_key_prefix[t]) + ".reset?";
  cfg_maps = {prefixed(cfg_keys, cfg_key_prefix[t]), prefixed(coef_keys, coef_key_prefix[t])};
  if (type_cfg_keys.count(t)) cfg_maps.push_back(type_cfg_keys[t]);
  data_maps = {prefixed(data_keys, data_key_prefix[t])};
  if (type_data_keys.count(t)) data_maps.push_back(type_data_keys[t]);
  setup_reverse_memory_maps();
  return 0;
}

bool ZUL_MODULE::module_update_maps(std::vector<memory_map>& maps) {
  bool failed = false;
  for (size_t m = 0; m < maps.size(); ++m) {
    for (auto it = maps[m].begin(); it != maps[m].end(); ++it) {
      if (!is_connected()) return true;
      // Copies taken before the exchange: a disconnect inside it empties the maps.
      const std::string key = it->first;
      const memory_map_ref ref = it->second;
      write(key + "?");
      const int rc = read();
      if (rc != 0) {
        record(LINE_SWEEP_READ, rc, slot);
        failed = true;
      }
      if (!is_connected()) return true;  // the maps are gone: touch no iterator
      if (rc != 0) continue;
      int store_rc = 0;
      if (auto p = std::get_if<char*>(&ref)) {
        if (*p != nullptr) store_text(*p, reply_text());
      } else if (auto s = std::get_if<std::string*>(&ref)) {
        if (*s != nullptr) **s = printable_text(reply_text());
      } else if (auto u = std::get_if<unsigned*>(&ref)) {
        if (*u != nullptr) store_rc = update_data(*u);
      } else if (auto d = std::get_if<double*>(&ref)) {
        if (*d != nullptr) store_rc = update_data(*d);
      }
      if (store_rc != 0) {
        // A garbled reply is a failed exchange, recorded as a time-out is.
        record(LINE_SWEEP_READ, store_rc, slot);
        failed = true;
        if (!is_connected()) return true;
      }
    }
  }
  return failed;
}

int ZUL_MODULE::module_update_cfg_data() {
  if (!is_connected()) return ERR_NOT_HANDLED;
  const bool failed = module_update_maps(cfg_maps);
  // A disconnect inside the sweep has published the zeroed records already.
  if (is_connected()) copy_local_cfg_to_shm();
  return failed ? ERR_NOT_HANDLED : 0;
}

int ZUL_MODULE::update_module_data() {
  if (!is_connected()) return ERR_NOT_HANDLED;
  const module_sens_cfg_t before = cfg;
  const bool failed = module_update_maps(data_maps);
  if (is_connected()) {
    copy_local_data_to_shm();
    // The H2O heater pin comes with the data; the controller reads it from the configuration.
    if (std::memcmp(&before, &cfg, sizeof cfg) != 0) copy_local_cfg_to_shm();
  }
  return failed ? ERR_NOT_HANDLED : 0;
}

int ZUL_MODULE::update_data(unsigned* field) {
  if (field == nullptr || reply_buf == nullptr) return ERR_GENERIC;
  const int rc = parse_unsigned_reply(reply_buf, field);
  if (rc == ERR_RANGE) record(LINE_UNSIGNED_RANGE, rc, slot);
  if (rc != 0) count_failed_exchange();
  return rc;
}

int ZUL_MODULE::update_data(double* field) {
  if (field == nullptr || reply_buf == nullptr) return ERR_GENERIC;
  const int rc = parse_double_reply(reply_buf, field);
  if (rc == ERR_RANGE) record(LINE_DOUBLE_RANGE, rc, slot);
  if (rc != 0) count_failed_exchange();
  return rc;
}

int ZUL_MODULE::write(std::string text) {
  mux->write(std::move(text), slot);  // a failed switch leaves the following read to time out
  return 0;
}

int ZUL_MODULE::read() {
  int length = 0;
  const int rc = mux->read(reply_buf, static_cast<int>(reply_len), &length);
  if (rc != 0) {
    --retries_left;
    // An SF6 module may answer late: wait for the same reply again, without resending.
    if (rc == ERR_TIMEOUT && cfg.module_type == SF6 && retries_left > 0) return read();
    if (retries_left <= 0) module_disconnected(is_connected());
    return rc;
  }
  retries_before_read_ = retries_left;
  retries_left = static_cast<int>(retry_limit);
  if (!is_connected()) {
    print_line("Connecting module %d", slot);
    // Connecting overwrites the shared reply buffer; the caller still wants its own reply.
    const std::string reply = reply_text();
    const int connect_rc = module_connected();
    std::memcpy(reply_buf, reply.data(), reply.size());
    reply_buf[reply.size()] = '\0';
    return connect_rc;
  }
  return 0;
}

int ZUL_MODULE::copy_local_data_to_shm() {
  if (!attached() || shm_data == nullptr) return unattached_code();
  int rc = tav_sem_pend(sem_data.get());
  if (rc != 0) {
    record(LINE_DATA_PEND, rc, slot);
    return rc;
  }
  stamp_refresh();
  std::memcpy(static_cast<void*>(shm_data), &data, sizeof data);
  rc = tav_sem_post(sem_data.get());
  if (rc != 0) {
    record(LINE_DATA_POST, rc, slot);
    return rc;
  }
  return 0;
}

void ZUL_MODULE::setup_reverse_memory_maps() {
  reverse_memory_map.clear();
  for (auto& m : cfg_maps) _setup_reverse_memory_map(m);
  for (auto& m : data_maps) _setup_reverse_memory_map(m);
}

void ZUL_MODULE::_setup_reverse_memory_map(memory_map& map) {
  for (const auto& [key, ref] : map) {
    char* address = std::visit([](auto* p) { return reinterpret_cast<char*>(p); }, ref);
    if (address == nullptr) {
      print_line("ERROR reverse memory map construction %s", key.c_str());
      continue;
    }
    reverse_memory_map[address] = key;
  }
}

memory_map_ref* ZUL_MODULE::get_cfg_variant_from_key(std::string key) {
  for (auto& m : cfg_maps) {
    auto it = m.find(key);
    if (it != m.end()) return &it->second;
  }
  return nullptr;
}

int ZUL_MODULE::module_cfg_update_helper(std::string command, unsigned* u, double* d) {
  write(std::move(command));
  const int rc = read();
  if (rc != 0) {
    record(LINE_HELPER_READ, rc, slot);
    return rc;
  }
  if (u != nullptr) return update_data(u);
  if (d != nullptr) return update_data(d);
  return 0;
}

int ZUL_MODULE::set_text_setting(const char* key, const char* text, char (&field)[kTextField], int read_line) {
  if (text == nullptr) return ERR_GENERIC;
  const std::string value(text, strnlen(text, kTextField - 1));
  if (!is_line_safe(value)) {
    record(LINE_UNSAFE_TEXT, ERR_GENERIC, slot);
    return ERR_GENERIC;
  }
  write(key + ("=" + value));
  const int rc = read();
  if (rc != 0) {
    record(read_line, rc, slot);
    return rc;
  }
  set_text(field, reply_record_text(kTextField - 1));
  return 0;
}

int ZUL_MODULE::set_module_sn(const char* sn) { return set_text_setting("SN", sn, cfg.sn, LINE_SN_READ); }

int ZUL_MODULE::set_module_caldate(const char* caldate) {
  return set_text_setting("CALDATE", caldate, cfg.caldate, LINE_CALDATE_READ);
}

int ZUL_MODULE::module_update_cfg_from_req(module_sens_cfg_t* requested, unsigned offset) {
  if (requested == nullptr || !is_connected()) return ERR_GENERIC;

  if (requested->module_type != cfg.module_type) {
    if (requested->module_type >= N_MODULE_TYPES) {
      record(LINE_TYPE_RANGE, ERR_GENERIC, slot);
      return ERR_GENERIC;
    }
    const int rc = try_set_module_type(module_type_name(requested->module_type));
    if (rc != 0) {
      record(LINE_TYPE_CHANGE, rc, slot);
      return rc;
    }
    // The keys follow the new type at once, and its configuration is read afresh.
    const int setup_rc = setup_module();
    if (setup_rc != 0) return setup_rc;
    return module_update_cfg_data();
  }

  // Texts from another process are read within their fields, never to a terminator.
  const std::string want_sn = get_text(requested->sn);
  if (want_sn != get_text(cfg.sn)) {
    const int rc = set_module_sn(want_sn.c_str());
    if (rc != 0) {
      record(LINE_SN, rc, slot);
      return rc;
    }
    return copy_local_cfg_to_shm();
  }
  const std::string want_caldate = get_text(requested->caldate);
  if (want_caldate != get_text(cfg.caldate)) {
    const int rc = set_module_caldate(want_caldate.c_str());
    if (rc != 0) {
      record(LINE_CALDATE, rc, slot);
      return rc;
    }
    return copy_local_cfg_to_shm();
  }

  auto found = offset < sizeof cfg ? reverse_memory_map.find(reinterpret_cast<char*>(&cfg) + offset)
                                   : reverse_memory_map.end();
  if (found == reverse_memory_map.end()) {
    print_line("Wasn't able to find command offset");
    record(LINE_NO_OFFSET, ERR_BAD_ARG, slot);
    return ERR_BAD_ARG;
  }
  const std::string key = found->second;
  memory_map_ref* ref = get_cfg_variant_from_key(key);
  const bool null_ref = ref == nullptr || std::visit([](auto* p) { return p == nullptr; }, *ref);
  if (null_ref) {
    print_line("variant is null, should never happen %s", key.c_str());
    record(LINE_VARIANT_NULL, ERR_BAD_ARG, slot);
    return ERR_BAD_ARG;
  }
  const char* source = reinterpret_cast<const char*>(requested) + offset;
  if (auto u = std::get_if<unsigned*>(ref)) {
    unsigned want = 0;
    std::memcpy(&want, source, sizeof want);
    unsigned got = 0;
    const int rc = module_cfg_update_helper(key + "=" + std::to_string(want), &got, nullptr);
    if (rc != 0) {
      record(LINE_SET_UNSIGNED, rc, slot);
      return rc;
    }
    **u = got;
  } else if (auto d = std::get_if<double*>(ref)) {
    double want = 0;
    std::memcpy(&want, source, sizeof want);
    if (!std::isfinite(want)) {
      // The module's parser is unknown; NaN or infinity is never sent as a setting.
      record(LINE_NOT_FINITE, ERR_GENERIC, slot);
      return ERR_GENERIC;
    }
    std::string text;
    if (!format_setting_double(want, &text)) {
      record(LINE_NO_FIXED_FORM, ERR_RANGE, slot);
      return ERR_RANGE;
    }
    double got = 0;
    const int rc = module_cfg_update_helper(key + "=" + text, nullptr, &got);
    if (rc != 0) {
      record(LINE_SET_DOUBLE, rc, slot);
      return rc;
    }
    **d = got;
  } else {
    print_line("variant doesn't contain valid type %s", key.c_str());
    record(LINE_NOT_NUMERIC, ERR_GENERIC, slot);
    return ERR_GENERIC;
  }
  const int rc = copy_local_cfg_to_shm();
  if (rc != 0) record(LINE_PUBLISH, rc, slot);
  return rc;
}

int ZUL_MODULE::reset_data() {
  if (!is_connected()) return ERR_GENERIC;
  write(reset_cmd);
  int rc = read();
  if (rc != 0) {
    record(LINE_RESET, rc, slot);
    return rc;
  }
  if (cfg.module_type == SF6) {
    write("SF6.reset?");
    rc = read();
    if (rc != 0) {
      record(LINE_RESET_SF6, rc, slot);
      return rc;
    }
  }
  rc = update_module_data();
  if (rc != 0) record(LINE_RESET_DATA, rc, slot);
  return rc;
}

int ZUL_MODULE::set_led(bool on, QUEUE_REQ_T kind) {
  if (kind != QUEUE_REQ_TEST_LED && kind != QUEUE_REQ_FAULT_LED) {
    record(LINE_LED_KIND, ERR_GENERIC, slot);
    return ERR_GENERIC;
  }
  if (!is_connected()) return ERR_GENERIC;
  write(std::string(kind == QUEUE_REQ_TEST_LED ? "PIN15=" : "PIN14=") + (on ? "1" : "0"));
  const int rc = read();
  if (rc != 0) {
    record(LINE_LED_READ, rc, slot);
    return rc;
  }
  uint8_t& led = kind == QUEUE_REQ_TEST_LED ? cfg.test_led : cfg.fault_led;
  const std::string reply = reply_text();
  if ((reply == "0" && led == 1) || (reply == "1" && led == 0)) {
    led = reply == "1" ? 1 : 0;
    return copy_local_cfg_to_shm();
  }
  return 0;
}

int ZUL_MODULE::send_passthrough(const char* text, size_t max_len) {
  if (text == nullptr) return ERR_GENERIC;
  const std::string command(text, strnlen(text, max_len < kPassthroughMax ? max_len : kPassthroughMax));
  if (!is_line_safe(command)) {
    record(LINE_UNSAFE_TEXT, ERR_GENERIC, slot);
    return ERR_GENERIC;
  }
  write(command);
  const int rc = read();
  if (rc != 0) {
    record(LINE_PASSTHROUGH_READ, rc, 0);
    return rc;
  }
  set_text(cfg.passthrough_resp, reply_record_text(kPassthroughMax));  // at most 255 characters, zero-filled
  return copy_local_cfg_to_shm();
}
