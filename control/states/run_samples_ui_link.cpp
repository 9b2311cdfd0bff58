/*
 * Connects the UI handler to the sample run by forwarding calls to the RUN_SAMPLES instance and
 * copying its record into a snapshot. The two SF6 zero operations go down the chain to the link
 * that was installed earlier.
 */
#include "run_samples_ui_link.h"

#include <cstring>

#include "run_samples.h"

void RUN_SAMPLES_UI_LINK::get_test_progress(ui_run_snapshot_t* out) {
  if (out == nullptr) return;
  const ZUL_LOG_FILE::test_results_t& t = RUN_SAMPLES::getInstance()->sample_results.record();
  *out = ui_run_snapshot_t{};
  // The length is bounded by the field, so a name that fills it without a terminator is not read
  // past its end.
  out->log_name.assign(t.log_name, strnlen(t.log_name, sizeof t.log_name));
  out->complete = t.complete;
  out->module_lost = t.module_lost;
  // Bounded by both slot counts, as either array may be the shorter one.
  for (unsigned slot = 0; slot < UI_MODULE_SLOTS && slot < SAMPLE_SLOTS; ++slot) {
    const ZUL_LOG_FILE::module_test_results_t& r = t.results[slot];
    out->slots[slot].selected = r.selected;
    out->slots[slot].reading = r.reading;
    out->slots[slot].progress = r.progress;
    out->slots[slot].sample_state = static_cast<int32_t>(r.state);
  }
}

void RUN_SAMPLES_UI_LINK::clear_test_complete() { RUN_SAMPLES::getInstance()->clear_test_complete(); }

void RUN_SAMPLES_UI_LINK::set_run_carrier(MODULE_COMMON::sf6_carrier_t carrier) {
  RUN_SAMPLES::getInstance()->set_run_carrier(carrier);
}

void RUN_SAMPLES_UI_LINK::set_pending_units(uint32_t h2o_units, uint32_t temp_units, uint32_t press_units) {
  RUN_SAMPLES::getInstance()->set_pending_units(h2o_units, temp_units, press_units);
}

void RUN_SAMPLES_UI_LINK::set_zero_adjust(bool adjust) { next_->set_zero_adjust(adjust); }

void RUN_SAMPLES_UI_LINK::reset_sf6_zeros() { next_->reset_sf6_zeros(); }

void install_run_samples_ui_link() {
  static RUN_SAMPLES_UI_LINK* link = nullptr;
  if (link != nullptr) return;
  // The current link must be fetched before the new one is set; otherwise next_ would point to
  // this object and the zero operations would call themselves endlessly.
  link = new RUN_SAMPLES_UI_LINK(ui_run_link());  // lives as long as the process
  set_ui_run_link(link);
}
