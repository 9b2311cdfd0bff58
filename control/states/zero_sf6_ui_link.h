// The UI command handler's view of the SF6 zero: the mode of the next run (command 8)
// and forgetting the zero adjustments (command 20) act on the ZERO_SF6 state. The
// sample run's operations go on to the link that was in place before.
#pragma once

#include "ui_run_link.h"

class ZERO_SF6_UI_LINK : public UI_RUN_LINK {
 public:
  // next: where the sample run's operations go (the link in use before; never null).
  explicit ZERO_SF6_UI_LINK(UI_RUN_LINK* next) : next_(next) {}

  void get_test_progress(ui_run_snapshot_t* out) override { next_->get_test_progress(out); }
  void clear_test_complete() override { next_->clear_test_complete(); }
  void set_run_carrier(MODULE_COMMON::sf6_carrier_t carrier) override { next_->set_run_carrier(carrier); }
  void set_pending_units(uint32_t h2o_units, uint32_t temp_units, uint32_t press_units) override {
    next_->set_pending_units(h2o_units, temp_units, press_units);
  }
  // The adjust flag of ZERO_SF6.
  void set_zero_adjust(bool adjust) override;
  // ZERO_SF6::reset_zeros.
  void reset_sf6_zeros() override;

 private:
  UI_RUN_LINK* next_;
};

// Installs the SF6 zero's link for the UI handler (once; later calls change nothing).
// Install it before the sample run's link, which passes the zero's operations on to it.
void install_zero_sf6_ui_link();
