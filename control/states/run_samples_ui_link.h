// The UI command handler's view of the sample run: progress, clearing a finished run,
// the carrier and units of the next run. The SF6 zero's two operations go on to the
// link that was in place before this one was installed.
#pragma once

#include "ui_run_link.h"

class RUN_SAMPLES_UI_LINK : public UI_RUN_LINK {
 public:
  // next: where the SF6 zero's operations go (the link in use before; never null).
  explicit RUN_SAMPLES_UI_LINK(UI_RUN_LINK* next) : next_(next) {}

  // The sample run's record as the status record shows it.
  void get_test_progress(ui_run_snapshot_t* out) override;
  // Starts an empty record (UI command 9).
  void clear_test_complete() override;
  // Carrier and units of the next run.
  void set_run_carrier(MODULE_COMMON::sf6_carrier_t carrier) override;
  void set_pending_units(uint32_t h2o_units, uint32_t temp_units, uint32_t press_units) override;
  // Passed on to the link in use before this one.
  void set_zero_adjust(bool adjust) override;
  void reset_sf6_zeros() override;

 private:
  UI_RUN_LINK* next_;
};

// Installs the sample run's link for the UI handler (once; later calls change nothing).
void install_run_samples_ui_link();
