/*
 * Runs the sample test as a table of substates and leaves the judging of modules to
 * sample_results. enter() works out the pre-heating time, lets the tracker choose the modules and
 * then checks vessel and bag. Each phase opens its gas path on entry, and phase_exit is then
 * polled: it guards both pressures before it lets the tracker advance. An enter operation may skip
 * ahead by moving substate_index and calling the next enter itself, so one call can pass over
 * several substates. heaters_on and the two reading counters carry state from pass to pass.
 */
#include "run_samples.h"

#include <algorithm>
#include <cstdio>

#include "idle.h"
#include "modules_server_watch.h"
#include "zul_adc_controller.h"
#include "zul_ctrl.h"
#include "zul_module_ctrl.h"
#include "zul_state_controller.h"

using namespace MODULE_COMMON;

const char RUN_SAMPLES::SS_RS_INIT[] = "SS_RS_INIT";
const char RUN_SAMPLES::SS_RS_CONTAMINANTS[] = "SS_RS_CONTAMINANTS";
const char RUN_SAMPLES::SS_RUN_SAMPLES_CLOSE_CONTAMINANTS[] = "SS_RUN_SAMPLES_CLOSE_CONTAMINANTS";
const char RUN_SAMPLES::SS_RUN_SAMPLES_HEATER_BEFORE[] = "SS_RUN_SAMPLES_HEATER_BEFORE";
const char RUN_SAMPLES::SS_RS_REGULAR[] = "SS_RS_REGULAR";
const char RUN_SAMPLES::SS_RUN_SAMPLES_CLOSE[] = "SS_RUN_SAMPLES_CLOSE";
const char RUN_SAMPLES::SS_REPORT_RESULTS[] = "SS_REPORT_RESULTS";

// A reading above the minimum or below the limit sets its counter back to 0, so only an unbroken
// series ends a phase. Since entry fails on a low vessel reading, low_vessel_count is 0 whenever a
// run gets past enter().
uint32_t RUN_SAMPLES::low_vessel_count = 0;
uint32_t RUN_SAMPLES::full_bag_count = 0;

namespace {

constexpr const char* SRC = "run_samples";

// The sequence, by index; the entries are the table keys themselves.
const char* const kOrder[] = {
    RUN_SAMPLES::SS_RS_INIT,           RUN_SAMPLES::SS_RS_CONTAMINANTS,
    RUN_SAMPLES::SS_RUN_SAMPLES_CLOSE_CONTAMINANTS, RUN_SAMPLES::SS_RUN_SAMPLES_HEATER_BEFORE,
    RUN_SAMPLES::SS_RS_REGULAR,        RUN_SAMPLES::SS_RUN_SAMPLES_CLOSE,
    RUN_SAMPLES::SS_REPORT_RESULTS,
};
// Positions in kOrder, used when a phase is skipped. They must be changed together with that list,
// or a skip lands in the wrong substate.
constexpr uint32_t IDX_HEATER_BEFORE = 3;
constexpr uint32_t IDX_REGULAR = 4;
constexpr uint32_t IDX_CLOSE = 5;

// Fixed record lines, one per call site.
constexpr int L_HEAT_TM = 40;
constexpr int L_MODULE_SERVICE = 58;
constexpr int L_ADC_SERVICE = 59;
constexpr int L_SET_CFG = 60;
constexpr int L_NO_MODULE = 61;
constexpr int L_BAG_SENSOR = 62;
constexpr int L_VESSEL = 64;
constexpr int L_BAG_PRESS = 66;
constexpr int L_BAG_FILL = 68;
constexpr int L_BAG_PREDICT = 70;
constexpr int L_OPEN_SA = 90;
constexpr int L_OPEN_SB = 92;
constexpr int L_TEST_LED = 94;
constexpr int L_SO2_SOL = 96;
constexpr int L_INLET = 98;
constexpr int L_BAG_SOL = 100;
constexpr int L_STOPWATCH = 110;
constexpr int L_PHASE_VESSEL = 112;
constexpr int L_PHASE_BAG = 114;
constexpr int L_PHASE_TEST = 116;
constexpr int L_HEAT_ON = 130;
constexpr int L_HEAT_OFF = 132;
constexpr int L_REPORT = 140;

// Fixed extra stabilising time of an SO2 module of the 20 ppm range (ms).
constexpr uint64_t SO2_20PPM_MS = 120000;
constexpr uint32_t SO2_20PPM = 20;

// "FAKEBAG" runs the bag states without a bag pressure sensor.
constexpr const char* FAKE_BAG_ID = "FAKEBAG";

// Records non-zero codes only and hands the code back, so it can wrap a return. Where the result
// is ignored, the failure is recorded and the run goes on.
TAV_ERR_T failed(int line, TAV_ERR_T code, int value = 0) {
  if (code != ERR_NONE) tav_err_record(SRC, line, code, value);
  return code;
}

}  // namespace

// sample_results is built from the inherited state_cfg, and its constructor already reads the
// controllers' singletons, so these must be usable by then.
RUN_SAMPLES::RUN_SAMPLES() : FUNCTION_STATE(kOrder), sample_results(&state_cfg) {
  vessel_check = false;  // a sample run does not depend on a vessel test
  using S = RUN_SAMPLES;
  add_substate<S>(SS_RS_INIT, &S::substate_init_enter, &S::substate_init_exit, nullptr);
  // The two test phases have no table time: phase_exit ignores the timeout argument and ends when
  // the tracker reports every module of the group finished.
  add_substate<S>(SS_RS_CONTAMINANTS, &S::run_samples_contaminants_enter, &S::run_samples_contaminants_exit, nullptr);
  add_substate<S>(SS_RUN_SAMPLES_CLOSE_CONTAMINANTS, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
  // The time goes in by address because heat_before_tm is still 0 here; enter() works it out for
  // each run.
  add_substate<S>(SS_RUN_SAMPLES_HEATER_BEFORE, &S::h2o_heaters_before_enter, &S::h2o_heaters_before_exit,
                  &heat_before_tm);
  add_substate<S>(SS_RS_REGULAR, &S::run_samples_regular_enter, &S::run_samples_regular_exit, nullptr);
  add_substate<S>(SS_RUN_SAMPLES_CLOSE, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit, nullptr);
  add_substate<S>(SS_REPORT_RESULTS, &S::report_results, &S::generic_subsubstate_exit, nullptr);
}

void RUN_SAMPLES::set_state_results(bool /*cancelled*/) { clear_state_results(&state_results); }

TAV_ERR_T RUN_SAMPLES::enter() {
  // Without zul_mod every slot reads as unplugged: say why rather than "no modules".
  if (!modules_server_alive()) return failed(L_MODULE_SERVICE, ERR_MODULE_SERVICE);
  // Without zul_adc no pressure is valid: its own code rather than "no sensor".
  if (!adc_controller->server_alive()) return failed(L_ADC_SERVICE, ERR_ADC_SERVICE);
  heat_before_tm = 0;
  // Set although nothing has been switched on here yet, because a heat pin may already be on from
  // before the run. Otherwise h2o_heaters_off would return early and leave it on.
  heaters_on = true;
  class IDLE* idle = IDLE::getInstance();
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    // Looks at the slots directly, since the tracker's own selection is made only by set_cfg
    // below.
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (m == nullptr || !m->ready_to_test || !m->is_connected() || m->module_type() != H2O) continue;
    const uint32_t needed = m->get_heater_runtime();
    uint32_t heated = 0;
    const TAV_ERR_T r = idle->get_current_heat_tm(static_cast<uint8_t>(slot), &heated);
    if (r != ERR_NONE) {
      tav_err_record(SRC, L_HEAT_TM, r, static_cast<int>(slot));
      // When the time already heated can't be had, the module is given its full heating time.
      heated = 0;
    }
    // The comparison keeps the unsigned subtraction from wrapping. Needed 600000 and heated 200000
    // leave 400000 ms; heated 700000 leaves 0. The longest remainder of all H2O modules counts, as
    // they are heated together.
    const uint32_t remaining = needed > heated ? needed - heated : 0;
    heat_before_tm = std::max(heat_before_tm, remaining);
  }

  reset_for_entry();

  substate_index = 0;
  // Starts a new record and picks the modules. The module count below and get_max_flowtime at the
  // end both depend on it, so it has to come before them.
  TAV_ERR_T r = sample_results.set_cfg(&state_cfg, sf6_carrier, true);
  if (r != ERR_NONE) return failed(L_SET_CFG, r);
  // A run without a module to test would pass on nothing and log an empty result.
  if (sample_results.contam_count + sample_results.regular_count == 0) return failed(L_NO_MODULE, ERR_NO_DATA);

  if (!adc_controller->chan_valid(ADC_BAG_CHANNEL)) {
    if (ZUL_CTRL::getInstance()->cfg.ID != FAKE_BAG_ID) return failed(L_BAG_SENSOR, ERR_NO_BAG_SENSOR);
    std::printf("No bag pressure sensor: running on the instrument ID %s\n", FAKE_BAG_ID);
  }
  r = check_vpressure(true);
  if (r != ERR_NONE) return failed(L_VESSEL, r);
  r = check_bpressure(true);
  if (r != ERR_NONE) return failed(L_BAG_PRESS, r);
  double fill = 0.0;
  r = state_controller->get_bag_fill_perc(&fill);
  if (r != ERR_NONE) return failed(L_BAG_FILL, r);
  // Last check, as it needs the flow times of the chosen modules.
  if (ZUL_CTRL::getInstance()->predict_bag_full(get_max_flowtime())) return failed(L_BAG_PREDICT, ERR_BAG_FULL);
  return ERR_NONE;
}

// A failed read returns its own code and leaves the counter alone.
TAV_ERR_T RUN_SAMPLES::check_vpressure(bool first) {
  double p = 0.0;
  const TAV_ERR_T r = state_controller->get_vessel_pressure(&p, true);
  if (r != ERR_NONE) return r;
  if (state_cfg.rs_min_vessel_psig > p) {
    ++low_vessel_count;
    // During a phase, low readings 1 to 20 in a row are tolerated and the 21st ends it. At entry
    // the first one is enough.
    if (low_vessel_count > MAX_LOW_VESSEL_READINGS || first) return ERR_LOW_VESSEL_PRESSURE;
  } else {
    low_vessel_count = 0;
  }
  if (p >= state_cfg.vpress_max) return ERR_PRESSURE_HIGH;
  return ERR_NONE;
}

TAV_ERR_T RUN_SAMPLES::check_bpressure(bool first) {
  // With zul_adc gone or frozen the bag is unguarded (its limit signal is gone too): the
  // run stops.
  if (!adc_controller->chan_fresh(ADC_BAG_CHANNEL)) return ERR_ADC_SERVICE;
  const double limit = adc_controller->local_cfg().chan_cfg[ADC_BAG_CHANNEL].press_limit;
  // A limit of 0 means "no limit": an empty bag at 0 psi must not count as full.
  // The bag-fill estimate still guards the bag.
  if (!(limit > 0.0)) {
    full_bag_count = 0;
    return ERR_NONE;
  }
  // A reading the converter marks not valid says nothing about the bag: no decision on it.
  if (!adc_controller->chan_valid(ADC_BAG_CHANNEL)) return ERR_NONE;
  // Stops 0.1 short of the limit, but only where the limit is large enough: 1.0 gives 0.9, while
  // 0.15 stays 0.15 instead of shrinking to 0.05.
  const double threshold = limit > 0.2 ? limit - 0.1 : limit;
  if (threshold <= adc_controller->chan_pressure(ADC_BAG_CHANNEL)) {
    ++full_bag_count;
    if (full_bag_count > MAX_FULL_BAG_READINGS || first) return ERR_BAG_FULL;
    return ERR_NONE;
  }
  full_bag_count = 0;
  return ERR_NONE;
}

// When the phase is skipped, substate_index moves on and the target's enter runs at once. With no
// contaminant modules and no pre-heating left, a single call goes from index 1 through 3 to 4 and
// opens the regular modules' path.
TAV_ERR_T RUN_SAMPLES::prepare_modules_for_testing(bool contaminants) {
  if (sample_results.should_we_skip_test(contaminants)) {
    if (contaminants) {
      substate_index = IDX_HEATER_BEFORE;
      return h2o_heaters_before_enter();
    }
    // No regular phase follows: the heaters switched on for it go off again.
    h2o_heaters_off();
    substate_index = IDX_CLOSE;
    return close_sols_subsubstate_enter();
  }
  return open_sample_solenoids(contaminants);
}

// Module valves are opened before the inlet, so a module valve that fails ends the method before
// it lets vessel gas in.
TAV_ERR_T RUN_SAMPLES::open_sample_solenoids(bool contaminants) {
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = sample_results.test_modules_of[slot];
    if (m == nullptr || sample_results.slot_is_contaminant(slot) != contaminants) continue;
    // A failure here, like one of the test LED below, is only recorded; SA and SB failures end the
    // phase.
    if (m->module_type() == SO2) failed(L_SO2_SOL, m->close_so2_solenoid(), static_cast<int>(slot));
    TAV_ERR_T r = m->openSA();
    if (r != ERR_NONE) return failed(L_OPEN_SA, r, static_cast<int>(slot));
    r = m->openSB();
    if (r != ERR_NONE) return failed(L_OPEN_SB, r, static_cast<int>(slot));
    failed(L_TEST_LED, m->set_test_led(true), static_cast<int>(slot));
  }
  TAV_ERR_T r = state_controller->open_sol(state_controller->solenoids[SOL_INLET]);
  if (r != ERR_NONE) return failed(L_INLET, r);
  r = state_controller->open_sol(state_controller->solenoids[SOL_BAG]);
  if (r != ERR_NONE) return failed(L_BAG_SOL, r);
  return ERR_NONE;
}

TAV_ERR_T RUN_SAMPLES::run_samples_contaminants_enter() { return prepare_modules_for_testing(true); }

TAV_ERR_T RUN_SAMPLES::run_samples_contaminants_exit(bool* done, unsigned /*timeout*/) {
  return phase_exit(true, done);
}

TAV_ERR_T RUN_SAMPLES::run_samples_regular_enter() {
  // Comes before the skip decision, which switches the heaters off again when no regular module is
  // to be tested.
  if (state_cfg.heat_dt_tm != 0) h2o_heaters_on();
  return prepare_modules_for_testing(false);
}

TAV_ERR_T RUN_SAMPLES::run_samples_regular_exit(bool* done, unsigned /*timeout*/) {
  return phase_exit(false, done);
}

// One polling pass. The pressure guards come before the tracker, so a pass with a bad vessel or
// bag never advances a module's verdict.
TAV_ERR_T RUN_SAMPLES::phase_exit(bool contaminants, bool* done) {
  if (done == nullptr) return ERR_BAD_ARG;
  uint32_t elapsed = 0;
  TAV_ERR_T r = stopwatch_elapsed_ms(&substate_sw, &elapsed);
  if (r != ERR_NONE) return failed(L_STOPWATCH, r);
  // The heaters stay on for the first heat_dt_tm ms of the regular phase. With a value of 0,
  // heaters left on from pre-heating go off on the first pass with more than 0 ms elapsed.
  if (!contaminants && state_cfg.heat_dt_tm < elapsed) h2o_heaters_off();
  r = check_vpressure(false);
  if (r != ERR_NONE) return failed(L_PHASE_VESSEL, r);
  r = check_bpressure(false);
  if (r != ERR_NONE) return failed(L_PHASE_BAG, r);
  // A local flag, because test_modules only ever sets it to true and needs it false at the start.
  bool phase_done = false;
  r = sample_results.test_modules(contaminants, elapsed, &phase_done);
  if (r == ERR_MODULE_LOST) {
    // The run fails, but its log keeps the lost module's entry and every other result.
    sample_results.write_test_log();
  }
  if (r != ERR_NONE) return failed(L_PHASE_TEST, r);
  *done = phase_done;
  return ERR_NONE;
}

TAV_ERR_T RUN_SAMPLES::h2o_heaters_before_enter() {
  // Zero means that no H2O module has heating time left, so the run goes straight on to the
  // regular phase.
  if (heat_before_tm != 0) {
    h2o_heaters_on();
    return result;
  }
  substate_index = IDX_REGULAR;
  std::printf("Skipping Heaters, entering new substate SS_RUN_SAMPLES_REGULAR\n");
  return run_samples_regular_enter();
}

TAV_ERR_T RUN_SAMPLES::h2o_heaters_before_exit(bool* done, unsigned timeout) {
  if (done == nullptr) return ERR_BAD_ARG;
  const TAV_ERR_T r = generic_subsubstate_exit(done, timeout);
  // The day mark is touched only on the pass that ends the wait, not on each poll.
  if (*done && state_controller->is_new_day()) state_controller->set_new_day();
  return r;
}

TAV_ERR_T RUN_SAMPLES::h2o_heaters_on() {
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = sample_results.test_modules_of[slot];
    if (m == nullptr || m->module_type() != H2O) continue;
    failed(L_HEAT_ON, m->set_heatpin(true), static_cast<int>(slot));
  }
  heaters_on = true;
  return ERR_NONE;
}

TAV_ERR_T RUN_SAMPLES::h2o_heaters_off() {
  // Makes repeated calls cheap: phase_exit calls this on every pass once the heating time is over.
  if (!heaters_on) return ERR_NONE;
  TAV_ERR_T last = ERR_NONE;
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = sample_results.test_modules_of[slot];
    if (m == nullptr || m->module_type() != H2O || m->local_cfg().spec.h2o.heatpin == 0) continue;
    const TAV_ERR_T r = m->set_heatpin(false);
    // One failing pin does not keep the others from being switched off.
    if (r != ERR_NONE) last = failed(L_HEAT_OFF, r, static_cast<int>(slot));
  }
  heaters_on = false;
  return last;
}

TAV_ERR_T RUN_SAMPLES::report_results() {
  // Set before writing, because the log is built from this record.
  sample_results.test.complete = true;
  const TAV_ERR_T w = sample_results.write_test_log();
  if (w != ERR_NONE) {
    // No log to load: the touch screen must not be told the test is complete.
    sample_results.test.complete = false;
    return failed(L_REPORT, w);
  }
  std::printf("Run Samples Complete!\n");
  return result;
}

TAV_ERR_T RUN_SAMPLES::child_cancel() {
  h2o_heaters_off();
  std::printf("Run samples cancelled\n");
  // The mark lasts until the tracker's next init, which clears it.
  sample_results.cancelled = true;
  return ERR_NONE;
}

// The phases run one after the other, so the SO2 share and the regular share are added. Within the
// regular phase the modules run side by side and only one type's times count: H2O if present, else
// SF6.
uint32_t RUN_SAMPLES::get_max_runtime() {
  const ZUL_LOG_FILE::test_results_t& t = sample_results.record();
  bool so2 = false, so2_20ppm = false;
  unsigned h2o = 0, sf6 = 0;
  for (const ZUL_LOG_FILE::module_test_results_t& r : t.results) {
    if (r.state == SAMPLE_NOT_TESTED) continue;
    if (r.module_type == SO2) {
      so2 = true;
      if (r.cfg.spec.so2.so2_ppm == SO2_20PPM) so2_20ppm = true;
    } else if (r.module_type == H2O) {
      ++h2o;
    } else if (r.module_type == SF6) {
      ++sf6;
    }
  }
  const MODULE_TEST_CFG* mc = state_cfg.module_cfg;
  uint64_t ms = state_cfg.sol_close_time_ms;
  // A 20 ppm module replaces the configured stabilising time with the fixed one. With 30000 ms of
  // gathering, SO2 adds 150000 ms.
  if (so2) ms += uint64_t(mc[SO2].max_gathertm_ms) + (so2_20ppm ? SO2_20PPM_MS : mc[SO2].maxst_ms);
  if (h2o > 0)
    ms += uint64_t(mc[H2O].maxst_ms) + mc[H2O].max_gathertm_ms + heat_before_tm;
  else if (sf6 > 0)
    ms += uint64_t(mc[SF6].maxst_ms) + mc[SF6].max_gathertm_ms;
  // Summed in 64 bits and capped, so large configured times give the maximum instead of wrapping
  // to a short one.
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

uint32_t RUN_SAMPLES::get_max_flowtime() {
  uint64_t ms = 0;
  for (unsigned slot = 0; slot < SAMPLE_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = sample_results.test_modules_of[slot];
    if (m == nullptr || sample_results.record().results[slot].state == SAMPLE_NOT_TESTED) continue;
    // Flow times are added over the slots, since every module's gas ends up in the same bag: 60000
    // and 90000 ms give 150000.
    ms += m->get_max_flowtime();
  }
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

// Takes effect at the tracker's next init, which copies the units into the record. They stay in
// force for later runs until set again.
void RUN_SAMPLES::set_pending_units(uint32_t h2o_units, uint32_t temp_units, uint32_t press_units) {
  sample_results.pending_units[0] = h2o_units;
  sample_results.pending_units[1] = temp_units;
  sample_results.pending_units[2] = press_units;
}

// init also selects the modules present at this moment and stamps a new start time, so the fresh
// record can already show selected slots.
void RUN_SAMPLES::clear_test_complete() { sample_results.init(NONE, false); }
