// The gas module of one slot, driven over the multiplexed module line.
//
// ZUL_MODULE finds out whether a module answers in its slot, identifies its
// type, builds the table of protocol keys of that type, reads the module's
// configuration once and its data on every poll, applies configuration changes
// the controller asks for, resets the module's averaging, sets its LEDs and
// passes raw commands through. What it learns it publishes in
// "/zul_modules_shm" through ZUL_MODULE_PARENT. Errors are recorded under
// "zul_modules"; nothing throws.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "change_recorder.h"
#include "module_common.h"
#include "mux_control.h"
#include "zul_module_parent.h"

// Where a key's reply is stored, and as what: a 16-byte text field, a string,
// an unsigned decimal or a double.
using memory_map_ref = std::variant<char*, std::string*, unsigned*, double*>;
// Keys in ascending byte order, each to its field.
using memory_map = std::map<std::string, memory_map_ref>;

// Indexed by module_t (DC, H2O, SF6, SO2, PSI, O2).
extern const char* const cfg_key_prefix[MODULE_COMMON::N_MODULE_TYPES];
extern const char* const coef_key_prefix[MODULE_COMMON::N_MODULE_TYPES];
extern const char* const data_key_prefix[MODULE_COMMON::N_MODULE_TYPES];

// Reply conversions, the same on the 32-bit board and a 64-bit host. A reply that
// is not wholly the number its key expects (no digits, trailing noise, "nan")
// answers 19 and leaves *out alone; so does one the field cannot hold (25).
// Unsigned: base 10; a negative value is its two's complement; a value at or
// beyond either int32 limit is out of range.
int parse_unsigned_reply(const char* text, unsigned* out);
// Double: an overflow or an infinity is out of range.
int parse_double_reply(const char* text, double* out);
// A text from the module line as printable ASCII: any other byte becomes "\xHH".
// At most max_len characters, never cutting an escape in two.
std::string printable_text(const std::string& text, size_t max_len = std::string::npos);
// A double for a set command: six decimals when that reads back as the same
// value, else the fewest fixed decimals that do (never an exponent), at most
// kMaxSettingDecimals. False (nothing in *out) when no such text reads back as the
// value, or it is not finite: the module would be sent another value.
inline constexpr int kMaxSettingDecimals = 60;
bool format_setting_double(double value, std::string* out);

class ZUL_MODULE : public ZUL_MODULE_PARENT {
 public:
  // Slot n on channel n; reply_buf is shared by all slots and holds reply_len + 1
  // bytes. link null: the multiplexer singleton. Publishes the slot as disconnected.
  ZUL_MODULE(unsigned char slot, char* reply_buf, int reply_len, ZUL_MODULE_LINK* link = nullptr);
  ZUL_MODULE(const ZUL_MODULE&) = delete;
  ZUL_MODULE& operator=(const ZUL_MODULE&) = delete;

  // One poll: connect when disconnected, else refresh the data.
  int probe_module();
  // Identifies the module, builds its keys, sweeps configuration and data, publishes.
  int module_connected();
  // Forgets the module; with notify prints the line and publishes zeroed records.
  int module_disconnected(bool notify);
  // Asks "ID?" and takes the answer as the type.
  int update_module_type();
  // Takes name as the module's type (type_name and the configuration's module_type).
  int set_module_type(std::string name);
  // Asks the module to become type name ("ID=<name>") and takes its answer.
  int try_set_module_type(std::string name);
  // Builds cfg_maps, data_maps, reset_cmd and the reverse map for the current type.
  int setup_module();
  // Queries every key of maps in order; true when any key failed.
  bool module_update_maps(std::vector<memory_map>& maps);
  // Sweeps the configuration keys and publishes the configuration: 0 or 67.
  int module_update_cfg_data();
  // Sweeps the data keys and publishes the data: 0 or 67.
  int update_module_data();
  // Applies the one change of a requested configuration (request kind 0).
  int module_update_cfg_from_req(MODULE_COMMON::module_sens_cfg_t* requested, unsigned offset);
  // Sends a raw command and publishes the answer in passthrough_resp (request kind 1).
  int send_passthrough(const char* text, size_t max_len = 255);
  // Restarts the module's averaging and refreshes the data (request kind 2).
  int reset_data();
  // Switches the test (kind 3) or fault (kind 4) LED (request kinds 3 and 4).
  int set_led(bool on, MODULE_COMMON::QUEUE_REQ_T kind);
  // "SN=<text>": stores the module's answer in sn.
  int set_module_sn(const char* sn);
  // "CALDATE=<text>": stores the module's answer in caldate.
  int set_module_caldate(const char* caldate);
  // Sends a set command and converts the answer into *u or *d.
  int module_cfg_update_helper(std::string command, unsigned* u, double* d);
  // Converts the current reply into a field; a reply that is not the number counts
  // as a failed exchange (the field keeps its value).
  int update_data(unsigned* field);
  int update_data(double* field);
  // One command line to the module.
  int write(std::string text);
  // One reply line from the module, counting failures against the allowance.
  int read();
  // Publishes the local data record under the slot's data lock.
  int copy_local_data_to_shm();
  // Rebuilds the map from field address to key over cfg_maps and data_maps.
  void setup_reverse_memory_maps();
  void _setup_reverse_memory_map(memory_map& map);
  // The configuration field reference of a key (first map that holds it); null when none.
  memory_map_ref* get_cfg_variant_from_key(std::string key);
  // True for "H2O", "SF6", "SO2", "PSI", "O2"; otherwise prints "Bad type <text>".
  bool is_valid_module_type(std::string name);

  // Views for the manager and tests.
  const char* get_type_name() const { return type_name; }
  bool is_connected() const { return data.is_connected != 0; }
  int get_retries_left() const { return retries_left; }
  const std::string& get_reset_cmd() const { return reset_cmd; }
  const std::vector<memory_map>& get_cfg_maps() const { return cfg_maps; }
  const std::vector<memory_map>& get_data_maps() const { return data_maps; }

 private:
  void build_key_tables();
  std::string reply_text() const;
  // The reply as printable text for a record of max_len characters.
  std::string reply_record_text(size_t max_len) const;
  // A reply that arrived but is no use counts against the allowance as a time-out does.
  void count_failed_exchange();
  static memory_map prefixed(const memory_map& keys, const std::string& prefix);
  void record(int line, int code, int value) const;
  // "<key>=<text>" for a 16-byte text setting; the module's answer is stored in field.
  int set_text_setting(const char* key, const char* text, char (&field)[16], int read_line);

  char type_name[16] = {};
  ZUL_MODULE_LINK* mux = nullptr;
  char* reply_buf = nullptr;
  unsigned reply_len = 0;
  unsigned retry_limit = 5;
  int retries_left = 5;
  int retries_before_read_ = 5;  // the allowance before the last successful read
  std::vector<memory_map> cfg_maps;
  std::vector<memory_map> data_maps;
  std::map<char*, std::string> reverse_memory_map;
  std::string reset_cmd = ".reset?";
  memory_map cfg_keys;
  memory_map coef_keys;
  memory_map data_keys;
  std::map<MODULE_COMMON::module_t, memory_map> type_cfg_keys;
  std::map<MODULE_COMMON::module_t, memory_map> type_data_keys;
  change_recorder bad_type_;  // "Bad type" recorded once until the slot answers well
};
