// The books of one sample run: which module slots are under test, how far each has
// come (stabilising, gathering, verdict), the start and end pressures, and the test
// log written at the end. The sample-run state owns one tracker; the UI and the
// console read its record while the run goes on.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "module_common.h"
#include "tav_err.h"
#include "zul_ctrl_cfg.h"

class ZUL_MODULE_CTRL;

// Module bays that take part in sample runs (slots 0 to 8).
inline constexpr unsigned SAMPLE_SLOTS = 9;

// A module's progress in a run.
enum sample_state_t : uint32_t {
  SAMPLE_NOT_TESTED = 0,      // not under test
  SAMPLE_SELECTED = 1,        // selected, not started
  SAMPLE_STABILISING = 2,
  SAMPLE_GATHERING = 3,
  SAMPLE_PASSED = 4,
  SAMPLE_CONTAM_FAILED = 5,   // not run because the contaminant modules did not all pass
  SAMPLE_FAILED = 6,          // failed its limit
  SAMPLE_INTERNAL_ERROR = 7,  // module lost
};

namespace ZUL_LOG_FILE {

// One module's part of a run.
struct module_test_results_t {
  bool selected = false;  // this slot is under test in this run
  char sn[16] = {};       // not necessarily terminated
  MODULE_COMMON::module_t module_type = MODULE_COMMON::DC;
  sample_state_t state = SAMPLE_NOT_TESTED;
  TAV_ERR_T error = ERR_NONE;  // of an internal error
  double reading = 0.0;        // the slot's calculated reading
  uint8_t channel = 0;         // slot index
  MODULE_COMMON::module_sens_data_t data;  // at the last update
  MODULE_COMMON::module_sens_cfg_t cfg;    // taken at the start
  double min_threshold = 0.0;
  double max_threshold = 0.0;
  double stddev_threshold = 0.0;
  uint32_t runtime = 0;      // ms of phase time at the last update
  uint32_t max_runtime = 0;  // ms
  double progress = 0.0;     // 0 to 1
};

// What the operator attached to a run, and the units the UI showed.
struct test_metadata_t {
  std::string user;
  std::string location;
  std::string notes;
  uint32_t h2o_units = 0;    // H2OUnits
  uint32_t temp_units = 0;   // temperature unit of the UI
  uint32_t press_units = 0;  // pressure unit of the UI
};

// One run. Holds strings: value-initialise or assign, never memset.
struct test_results_t {
  char id[16] = {};  // instrument ID, not necessarily terminated
  char sn[16] = {};  // instrument serial number, not necessarily terminated
  std::time_t start_time = 0;  // s since 1970 (wall clock); 0: no run yet
  char log_name[256] = {};     // file name inside the saved-logs folder; empty: none written
  bool complete = false;
  bool module_lost = false;
  MODULE_COMMON::sf6_carrier_t sf6_carrier = MODULE_COMMON::NONE;
  double vessel_psi_start = 0.0;  // psig
  double bag_psi_start = 0.0;     // psi
  double vessel_psi_end = 0.0;    // psig
  double bag_psi_end = 0.0;       // psi
  test_metadata_t metadata;
  module_test_results_t results[SAMPLE_SLOTS];  // index = slot
};

}  // namespace ZUL_LOG_FILE

class SAMPLE_RESULTS {
 public:
  // Copies the configuration and starts an empty record (start_time 0: no run yet).
  explicit SAMPLE_RESULTS(const ZUL_STATE_CFG* cfg);

  // Copies the configuration, then init(carrier, verbose); called when a run starts.
  TAV_ERR_T set_cfg(const ZUL_STATE_CFG* cfg, MODULE_COMMON::sf6_carrier_t carrier, bool verbose);
  // Starts a new record from the slots that are ready to test; answers the vessel-pressure read.
  TAV_ERR_T init(MODULE_COMMON::sf6_carrier_t carrier, bool verbose);
  // Advances the modules of one group by one pass: 0, 42 (timing fault) or 60 (module lost).
  TAV_ERR_T test_modules(bool contaminant, uint32_t elapsed_ms, bool* done);
  // True when the phase of that group is to be skipped (marks the regular modules when the contaminants failed).
  bool should_we_skip_test(bool contaminant);
  // Ends a slot's test: valves SA and SB closed, test LED off; 2 for a slot without a module under test.
  TAV_ERR_T module_complete(uint8_t slot);
  // Copies the slot's reading into its record and returns it; 0.0 (error 2) for a bad slot.
  double fill_test_data(uint8_t slot);
  // The group's passed flag: every module of the group under test has passed.
  void set_modules_pass_state(bool contaminant);
  // Copies the whole record; 1 for a null pointer.
  TAV_ERR_T get_test_progress(ZUL_LOG_FILE::test_results_t* out) const;
  // Takes the end pressures and writes the test log: 0, 43 (file), 45 (folder) or 15 (JSON).
  TAV_ERR_T write_test_log();
  // Writes the document under a new name made from the record (log_name gets the final name): 0, 43 or 45.
  TAV_ERR_T create_log_file(const std::string& document);
  // Creates the saved-logs folder when it is missing: 0, or 45.
  TAV_ERR_T create_log_directories();
  // Sets contaminants_passed or regular_passed directly.
  void set_skip_test(bool contaminant, bool value);
  // a / b, 0.0 when b is 0.
  static double get_perc_complete(uint32_t a, uint32_t b);

  // The record, read-only (the UI's progress view).
  const ZUL_LOG_FILE::test_results_t& record() const { return test; }
  // The group the slot was counted in when the run started (false for a slot not under test).
  bool slot_is_contaminant(unsigned slot) const { return slot < SAMPLE_SLOTS && contaminant_slot_[slot]; }

  ZUL_STATE_CFG state_cfg;
  uint8_t contam_count = 0;
  uint8_t regular_count = 0;
  bool contaminants_passed = false;
  bool regular_passed = false;
  uint32_t stable_time[SAMPLE_SLOTS] = {};               // phase ms at which each slot began gathering
  ZUL_MODULE_CTRL* test_modules_of[SAMPLE_SLOTS] = {};  // frozen at init: the run's modules
  ZUL_LOG_FILE::test_results_t test;
  uint32_t pending_units[3] = {};  // H2O, temperature, pressure unit of the next run
  bool cancelled = false;          // the run was cancelled or failed

 private:
  bool contaminant_slot_[SAMPLE_SLOTS] = {};
  uint64_t refreshes_at_start_[SAMPLE_SLOTS] = {};  // the slot's refresh count when its test began
};
