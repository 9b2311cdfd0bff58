// What the UI command handler needs of the sample run and of the SF6 zero.
//
// The sample run (with its results tracker) and the SF6 zero calibration plug in
// here when they are built into zul_ctrl; until one is installed, a built-in link
// stands in: no run has taken place, and the settings commands only store their values.
#pragma once

#include <cstdint>
#include <string>

#include "module_common.h"
#include "ui_link.h"

// One slot's part of the current or last sample run.
struct ui_slot_progress_t {
  bool selected = false;  // the slot takes part in the run
  double reading = 0.0;
  double progress = 0.0;     // 0 to 1
  int32_t sample_state = 0;  // sample_state_t
};

// What the status record shows of the current or last sample run.
struct ui_run_snapshot_t {
  std::string log_name;      // test log, empty when none
  bool complete = false;     // the run is complete and its log written
  bool module_lost = false;  // a module was lost during the run
  ui_slot_progress_t slots[UI_MODULE_SLOTS];
};

class UI_RUN_LINK {
 public:
  virtual ~UI_RUN_LINK() = default;
  // A copy of the current or last sample run's progress.
  virtual void get_test_progress(ui_run_snapshot_t* out) = 0;
  // Forgets the finished run: a new, empty run record starts.
  virtual void clear_test_complete() = 0;
  // The SF6 carrier of the next sample run.
  virtual void set_run_carrier(MODULE_COMMON::sf6_carrier_t carrier) = 0;
  // The units the next run's log records (H2OUnits, temperature unit, pressure unit).
  virtual void set_pending_units(uint32_t h2o_units, uint32_t temp_units, uint32_t press_units) = 0;
  // The SF6 zero's mode: true adjusts against the 99.99 % reference, false zeroes at 0.0 %.
  virtual void set_zero_adjust(bool adjust) = 0;
  // Sets the zero offset of every SF6 module to 0.0.
  virtual void reset_sf6_zeros() = 0;
};

// The stand-in used until a real link is installed: keeps what it is told.
class UI_RUN_LINK_STORE : public UI_RUN_LINK {
 public:
  // An empty snapshot (or the one stored in snapshot).
  void get_test_progress(ui_run_snapshot_t* out) override { *out = snapshot; }
  // Clears the stored snapshot and counts the call.
  void clear_test_complete() override {
    snapshot = ui_run_snapshot_t{};
    ++clears;
  }
  // Stores the carrier.
  void set_run_carrier(MODULE_COMMON::sf6_carrier_t c) override { carrier = c; }
  // Stores the units.
  void set_pending_units(uint32_t h2o, uint32_t temp, uint32_t press) override {
    h2o_units = h2o;
    temp_units = temp;
    press_units = press;
  }
  // Stores the mode.
  void set_zero_adjust(bool adjust) override { zero_adjust = adjust; }
  // Counts the call.
  void reset_sf6_zeros() override { ++zero_resets; }

  ui_run_snapshot_t snapshot;
  MODULE_COMMON::sf6_carrier_t carrier = MODULE_COMMON::NONE;
  uint32_t h2o_units = 0, temp_units = 0, press_units = 0;
  bool zero_adjust = true;
  unsigned clears = 0;
  unsigned zero_resets = 0;
};

// The link in use (never null).
UI_RUN_LINK* ui_run_link();
// Installs a link (not owned; it must outlive its use); null restores the stand-in.
void set_ui_run_link(UI_RUN_LINK* link);
