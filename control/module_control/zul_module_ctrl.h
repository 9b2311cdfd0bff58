// The controller's handle of one module slot.
//
// Keeps local copies of the slot's data and configuration records that zul_mod
// publishes, turns the raw readings into the slot's reading through the
// calculation object of the module type, checks the calibration date, drives
// the slot's sample solenoids SA and SB and sends requests to zul_mod on
// "/zul_modules_queue". Twelve exist for the life of the process (module_list).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "change_recorder.h"
#include "gpio_control.h"
#include "module_common.h"
#include "refresh_watch.h"
#include "tav_err.h"
#include "zul_module_parent.h"
#include "zul_state_t.h"

class TAV_QUEUE;
class ABSTRACT_MODULE;

// Number of module slots, and of slots with sample solenoids (0 to 8).
inline constexpr unsigned ZUL_MODULE_SLOTS = 12;
inline constexpr unsigned ZUL_SOLENOID_SLOTS = 9;

// Byte offsets in module_sens_cfg_t of the fields sent to zul_mod by name.
inline constexpr uint32_t MODULE_CFG_OFS_TYPE = 0;
inline constexpr uint32_t MODULE_CFG_OFS_SN = 4;
inline constexpr uint32_t MODULE_CFG_OFS_CALDATE = 292;
inline constexpr uint32_t MODULE_CFG_OFS_SPEC = 384;  // heatpin (H2O), so2_sol (SO2)

class ZUL_MODULE_CTRL : public ZUL_MODULE_PARENT {
 public:
  // Client of the modules area for one slot; sa/sb may be null (slots 9 to 11), queue may be null.
  ZUL_MODULE_CTRL(uint8_t slot, ZUL_GPIO* sa, ZUL_GPIO* sb, TAV_QUEUE* queue);
  ~ZUL_MODULE_CTRL();
  ZUL_MODULE_CTRL(const ZUL_MODULE_CTRL&) = delete;
  ZUL_MODULE_CTRL& operator=(const ZUL_MODULE_CTRL&) = delete;

  // One pass: update_data, update_cfg, run_calc (the state is not used).
  void update_module(ZUL_STATE_T state);
  // Copies the slot's shared data record into the local one. A record whose lock is not
  // obtained in its time-out, or that zul_mod has not refreshed within its bound
  // (refresh_watch), is not valid: the local record reads as an unplugged slot (17 or the
  // lock's code recorded once, value the slot) until a fresh copy comes.
  TAV_ERR_T update_data();
  // Copies the shared configuration, checks the calibration date, tells the calculation object.
  TAV_ERR_T update_cfg();
  // Computes reading, data_good and stable from the local records.
  void run_calc();

  // The calculation object of the module type; null for DC, a disconnected or an unknown module.
  ABSTRACT_MODULE* get_active_module();
  // Copies the local data record (152 bytes); 1 on a null pointer.
  TAV_ERR_T get_module_data(MODULE_COMMON::module_sens_data_t* out);
  // "H2O", "SF6", "SO2", "PSI", "O2" for types 1 to 5, "DC" for any other value.
  std::string get_type_as_string();
  // Serial number, firmware version and calibration date texts of the local configuration.
  std::string get_sn();
  std::string get_version();
  std::string get_caldate();

  // Group and hose evacuation of the module type; false (error 1) without an active module.
  bool get_is_contaminant();
  bool get_is_vacuumable();
  // Test timings in ms of the module type; 0 (error 2) without an active module.
  uint32_t get_data_gather_tmout();
  uint32_t get_min_stability_runtime();
  uint32_t get_max_stability_runtime();
  uint32_t get_max_runtime();
  uint32_t get_max_flowtime();
  // Heat-before time of an H2O module in ms; 0 (error 1) for any other type.
  uint32_t get_heater_runtime();

  // 0, 53 (missing or unreadable date), 54 (due 30 days ago), 55 (due 90 days ago) or 1.
  TAV_ERR_T check_cal_dates();
  // Start of a "YYMMDD" calibration date (local midnight, s); -1 when the text is no date.
  static int64_t cal_date_start(const std::string& text);
  // Date conversions of every slot so far (each costs a time-zone read).
  static unsigned cal_conversions;
  // Fills the static part of a module's test record (ZUL_LOG_FILE::module_test_results_t):
  // channel, type, serial number, configuration, thresholds and maximum runtime. Without
  // an active module error 2 is recorded and the record is left unchanged.
  template <class Record>
  void fill_test_data(Record& record);
  // Selects the slot for the next sample run; ignored while the module type is DC.
  void set_ready_to_test(bool ready);

  // Sample solenoids SA and SB: open drives the line to 1, close to 0; 8 for a missing line.
  TAV_ERR_T openSA();
  TAV_ERR_T closeSA();
  TAV_ERR_T openSB();
  TAV_ERR_T closeSB();
  // Drives one solenoid line, running the SO2 interlock first for an SO2 module.
  TAV_ERR_T module_ctrl_solenoid(ZUL_GPIO* line, ZUL_GPIO_STATE state);
  // SO2 interlock: closes the SO2 solenoid while SA or SB is open, opens it when both are closed.
  TAV_ERR_T check_so2_solenoid();
  // The SO2 module's own solenoid (so2_sol 0 open, 1 closed); sent only on change.
  TAV_ERR_T open_so2_solenoid();
  TAV_ERR_T close_so2_solenoid();
  // The H2O module's heater pin; sent only on change, nothing for other types.
  TAV_ERR_T set_heatpin(bool on);

  // Requests to zul_mod; 31 without a queue, the write's code when it fails.
  TAV_ERR_T send_req_cfg(uint32_t offset);
  // Text for the module (at most 255 characters are sent).
  void send_passthrough(const std::string& text);
  // Restarts the module's averaging.
  TAV_ERR_T send_reset_avg();
  // Test and fault LED of the slot.
  TAV_ERR_T set_test_led(bool on);
  TAV_ERR_T set_fault_led(bool on);

  // Local serial number / calibration date (at most 15 characters kept), then sent.
  TAV_ERR_T set_sn(const std::string& sn);
  TAV_ERR_T set_caldate(const std::string& caldate);
  // Module type by exact name ("DC", "H2O", "SF6", "SO2", "PSI", "O2"; unknown gives DC), then sent.
  TAV_ERR_T set_module_type(const std::string& name);
  // A 32-bit or double field of the local configuration by byte offset, then sent; 2 for an
  // offset that names no such field, 1 for a non-finite double.
  TAV_ERR_T set_cfg_uint32(uint32_t value, uint32_t offset);
  TAV_ERR_T set_cfg_double(double value, uint32_t offset);

  // Refreshes of the slot's record seen so far: a verdict taken after a moment needs a
  // count above the one of that moment.
  uint64_t refresh_count() const { return refresh_.refreshes(); }
  // Byte 0 of the local data record.
  bool is_connected() const;
  // The module server's pid as published in the area; 0 when not attached or not published.
  int32_t server_pid() const { return shm != nullptr ? shm->server_pid : 0; }
  // module_type of the local configuration.
  MODULE_COMMON::module_t module_type() const;

  ZUL_GPIO* sol_a = nullptr;
  ZUL_GPIO* sol_b = nullptr;
  TAV_QUEUE* module_queue = nullptr;
  bool ready_to_test = true;
  bool test_complete = false;
  uint32_t cal_fault_count = 0;
  std::map<MODULE_COMMON::module_t, std::unique_ptr<ABSTRACT_MODULE>> calculators;
  std::string last_cal_date;
  double reading = 0.0;
  bool data_good = false;
  bool stable = false;
  bool sf6_unclamped = false;
  // Set while zul_mod has ended (MODULES_SERVER_WATCH): the slot reads as unplugged,
  // whatever its frozen record in the area says.
  bool server_lost = false;

 private:
  TAV_ERR_T send_request(MODULE_COMMON::ZUL_MODULE_REQ& req);
  TAV_ERR_T set_so2_solenoid(uint32_t value);
  void note_error(int line, TAV_ERR_T code, int value);
  // Records a run_calc outcome (0 for none) when it differs from the last pass's.
  void note_calc(int line, TAV_ERR_T code);
  // A test timing of the active module; 0 (error 2 recorded) without one.
  uint32_t timing(uint32_t (ABSTRACT_MODULE::*get)());

  // The static part of a test record; false (error 2 recorded) without an active module.
  struct static_test_data {
    uint8_t channel;
    uint32_t module_type;
    char sn[16];
    MODULE_COMMON::module_sens_cfg_t cfg;
    double min_threshold, max_threshold, stddev_threshold;
    uint32_t max_runtime;
  };
  bool get_static_test_data(static_test_data& out);

  // The calibration date last converted, on which UTC day, and its start (-1: no date).
  std::string cal_text_;
  int64_t cal_day_ = INT64_MIN;
  int64_t cal_start_ = -1;
  TAV_ERR_T last_cal_code_ = ERR_NONE;  // calibration verdict last recorded, with last_cal_date
  // Conditions checked every pass, recorded only when they change.
  change_recorder data_fault_, cfg_fault_, unknown_type_fault_, cal_no_module_fault_;
  refresh_watch refresh_;
  bool fresh_recorded_ = true;  // the freshness last reported
  // The two records of run_calc (calculation failed, no calculation) share one memory.
  TAV_ERR_T last_calc_code_ = ERR_NONE;
};

template <class Record>
void ZUL_MODULE_CTRL::fill_test_data(Record& record) {
  static_test_data d;
  if (!get_static_test_data(d)) return;
  record.channel = d.channel;
  record.module_type = static_cast<decltype(record.module_type)>(d.module_type);
  static_assert(sizeof record.sn == sizeof d.sn, "serial number fields are 16 bytes");
  std::memcpy(record.sn, d.sn, sizeof d.sn);
  record.cfg = d.cfg;
  record.min_threshold = d.min_threshold;
  record.max_threshold = d.max_threshold;
  record.stddev_threshold = d.stddev_threshold;
  record.max_runtime = d.max_runtime;
}

// The twelve slot controllers, created at start-up once zul_mod has announced itself.
extern ZUL_MODULE_CTRL* module_list[ZUL_MODULE_SLOTS];
