/*
 * Steps one zero calibration through seven substates that the base class drives, one enter or exit
 * operation per pass. On entry each SF6 module's a0 is kept by serial number and set to 0; once
 * gas has flowed, the collecting step computes and sends new offsets, and the verifying step reads
 * again and writes the history. Until that write succeeds, restore_pending stays set and
 * child_cancel sends the kept offsets back. current_run carries the entries from collection to
 * verification, so the two steps must run in that order.
 */
#include "zero_sf6.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "function_helpers.h"
#include "zul_adc_controller.h"
#include "zul_clock.h"
#include "zul_module_calc.h"
#include "zul_module_ctrl.h"
#include "zul_paths.h"
#include "zul_state_controller.h"

using namespace MODULE_COMMON;

// The substate table is keyed by the address of these arrays, not by their text, so the same array
// has to be used for registering and for looking up.
const char ZERO_SF6::ZSF6_INIT[] = "ZSF6_INIT";
const char ZERO_SF6::ZSF6_OPEN_SOLS[] = "ZSF6_OPEN_SOLS";
const char ZERO_SF6::ZSF6_FLOWING[] = "ZSF6_FLOWING";
const char ZERO_SF6::ZSF6_COLLECT_DATA[] = "ZSF6_COLLECT_DATA";
const char ZERO_SF6::ZSF6_VERIFY_DATA[] = "ZSF6_VERIFY_DATA";
const char ZERO_SF6::ZSF6_CLOSING[] = "ZSF6_CLOSING";
const char ZERO_SF6::ZSF6_COMPLETE[] = "ZSF6_COMPLETE";

namespace {

constexpr const char* SRC = "zero_sf6";

// This array alone sets the running order. The base ends the state at index substates.size() - 1,
// here 6, so each name listed must also be registered once in the constructor.
const char* const kOrder[] = {ZERO_SF6::ZSF6_INIT,        ZERO_SF6::ZSF6_OPEN_SOLS,    ZERO_SF6::ZSF6_FLOWING,
                              ZERO_SF6::ZSF6_COLLECT_DATA, ZERO_SF6::ZSF6_VERIFY_DATA, ZERO_SF6::ZSF6_CLOSING,
                              ZERO_SF6::ZSF6_COMPLETE};

// set_cfg_double finds the field by its byte offset. Should the structure's layout shift, the
// assertion stops the build before an offset can land in another field.
constexpr uint32_t A0_OFFSET = offsetof(module_sens_cfg_t, a0);
static_assert(A0_OFFSET == 320, "a0 sits at offset 320 of the module configuration");

// Location codes for the error record, one per failing step. 81 is taken too: verification uses
// L_STOPWATCH + 1.
constexpr int L_HISTORY_READ = 30;
constexpr int L_HISTORY_WRITE = 32;
constexpr int L_NO_SF6 = 40;
constexpr int L_BAG = 42;
constexpr int L_RESET_ZERO = 44;
constexpr int L_RESTORE = 46;
constexpr int L_OPEN_SA = 60;
constexpr int L_OPEN_SB = 62;
constexpr int L_TEST_LED = 64;
constexpr int L_INLET = 66;
constexpr int L_BAG_SOL = 68;
constexpr int L_RESET_AVG = 70;
constexpr int L_STOPWATCH = 80;
constexpr int L_REFUSED = 82;
constexpr int L_SEND = 84;
constexpr int L_EMPTY = 86;

// Presence is tested first, so module_type() is not reached for an absent module.
bool is_sf6(ZUL_MODULE_CTRL* m) { return module_present(m) && m->module_type() == SF6; }

// A value the history file can hold (JSON has no NaN).
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

ZERO_SF6::ZERO_SF6() : FUNCTION_STATE(kOrder) {
  // No vessel status is demanded, but the offsets rest on module readings, so every pass first
  // checks that the module service is still alive.
  vessel_check = false;
  needs_modules = true;
  using S = ZERO_SF6;
  // The table stores addresses inside state_cfg, not values, so refreshed times take effect
  // without registering again.
  const MODULE_TEST_CFG& sf6 = state_cfg.module_cfg[SF6];
  add_substate<S>(ZSF6_INIT, &S::substate_init_enter, &S::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(ZSF6_OPEN_SOLS, &S::zsf6_open_sols, &S::generic_subsubstate_exit, &state_cfg.sol_open_time_ms);
  add_substate<S>(ZSF6_FLOWING, &S::generic_subsubstate_enter, &S::generic_subsubstate_exit, &sf6.maxst_ms);
  add_substate<S>(ZSF6_COLLECT_DATA, &S::zsf6_send_reset, &S::zsf6_collect_exit, &sf6.max_gathertm_ms);
  add_substate<S>(ZSF6_VERIFY_DATA, &S::zsf6_send_reset, &S::zsf6_verify_data_exit, &sf6.max_gathertm_ms);
  add_substate<S>(ZSF6_CLOSING, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
  add_substate<S>(ZSF6_COMPLETE, &S::generic_subsubstate_enter, &S::zsf6_complete_exit, nullptr);
  // Each write stores the whole map, so earlier runs must be in memory before the first new one is
  // added.
  read_zsf6_history();
}

TAV_ERR_T ZERO_SF6::read_zsf6_history() {
  return record_failure(SRC, L_HISTORY_READ,
                        read_zsf6_history_file(zul::root_path(zul::ZERO_SF6_HISTORY_FILE), &history));
}

TAV_ERR_T ZERO_SF6::write_zsf6_history() {
  return record_failure(SRC, L_HISTORY_WRITE,
                        write_zsf6_history_file(zul::root_path(zul::ZERO_SF6_HISTORY_FILE), history));
}

// A cancelled run reports success false even while result is 0. cal_time is still 0 if the run
// ended before collection.
void ZERO_SF6::set_state_results(bool cancelled) {
  clear_state_results(&state_results);
  state_results.zero.success = reported_success(cancelled);
  state_results.zero.err = static_cast<uint32_t>(result);
  state_results.zero.cancelled = cancelled;
  state_results.zero.cal_time = cal_time;
}

// Flow time plus both gathering periods: 60000 and 30000 give 120000 ms. The sum is made in 64
// bits and capped, since a wrapped 32-bit sum would give a far too short limit.
uint32_t ZERO_SF6::max_runtime_ms() {
  const MODULE_TEST_CFG& sf6 = state_cfg.module_cfg[SF6];
  const uint64_t ms = uint64_t(sf6.maxst_ms) + 2 * uint64_t(sf6.max_gathertm_ms);
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

TAV_ERR_T ZERO_SF6::enter() {
  cal_time = 0;
  current_run.clear();
  reset_for_entry();
  // Cleared before any early return, so a cancel after a refused entry cannot send offsets kept by
  // a previous run.
  restore_pending = false;
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  substate_index = 0;
  kept_zeros.clear();
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    // The serial number is the key because a slot can hold a different module by the time the
    // offsets go back.
    if (is_sf6(m)) kept_zeros[m->get_sn()] = m->local_cfg().a0;
  }
  if (kept_zeros.empty()) return record_failure(SRC, L_NO_SF6, ERR_GENERIC);
  const TAV_ERR_T bag = require_empty_bag(this, SRC, L_BAG);
  if (bag != ERR_NONE) return bag;
  // Set before the reset, which may fail with some modules already at 0; those need their offsets
  // back as well.
  restore_pending = true;
  return reset_zeros();
}

// A failure does not stop the loop: if slots 1 and 3 fail, the others are still zeroed and slot
// 1's code is returned. In a run this comes before the measurement because the computed offset
// replaces a0 without adding the old one.
TAV_ERR_T ZERO_SF6::reset_zeros() {
  TAV_ERR_T first = ERR_NONE;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!is_sf6(m)) continue;
    const TAV_ERR_T r = record_failure(SRC, L_RESET_ZERO, m->set_cfg_double(0.0, A0_OFFSET), static_cast<int>(slot));
    if (first == ERR_NONE) first = r;
  }
  return first;
}

// The flag is dropped first, so a second call does nothing. A module that refuses its offset is
// recorded and the rest are still served; modules without a kept offset are left alone.
TAV_ERR_T ZERO_SF6::child_cancel() {
  if (!restore_pending) return ERR_NONE;
  restore_pending = false;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!is_sf6(m)) continue;
    auto kept = kept_zeros.find(m->get_sn());
    if (kept == kept_zeros.end()) continue;
    record_failure(SRC, L_RESTORE, m->set_cfg_double(kept->second, A0_OFFSET), static_cast<int>(slot));
  }
  std::printf("SF6 zero not completed: the previous zero offsets are restored\n");
  return ERR_NONE;
}

// Module valves open before the inlet, so every SF6 module's path is ready when gas is let in. A
// valve failure ends the step, while a test LED failure is only recorded.
TAV_ERR_T ZERO_SF6::zsf6_open_sols() {
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!is_sf6(m)) continue;
    TAV_ERR_T r = m->openSA();
    if (r != ERR_NONE) return record_failure(SRC, L_OPEN_SA, r, static_cast<int>(slot));
    r = m->openSB();
    if (r != ERR_NONE) return record_failure(SRC, L_OPEN_SB, r, static_cast<int>(slot));
    record_failure(SRC, L_TEST_LED, m->set_test_led(true), static_cast<int>(slot));
  }
  TAV_ERR_T r = state_controller->open_sol(state_controller->solenoids[SOL_INLET]);
  if (r != ERR_NONE) return record_failure(SRC, L_INLET, r);
  r = state_controller->open_sol(state_controller->solenoids[SOL_BAG]);
  if (r != ERR_NONE) return record_failure(SRC, L_BAG_SOL, r);
  return ERR_NONE;
}

// Entry of both gathering substates: the first average must leave out the settling time, the
// second the readings taken before the new offset.
TAV_ERR_T ZERO_SF6::zsf6_send_reset() {
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!is_sf6(m)) continue;
    const TAV_ERR_T r = m->send_reset_avg();
    if (r != ERR_NONE) return record_failure(SRC, L_RESET_AVG, r, static_cast<int>(slot));
  }
  return ERR_NONE;
}

// Scales the deviation from the reference by the pressure. With psi 20, psi2mbar 68.95, pnorm
// 1000, ref 99.99 and pcomp 99.49: 1379 x 0.5 / 1000 = 0.6895. A reading above the reference gives
// a negative offset.
double ZERO_SF6::new_zero_for(double psi, double psi2mbar, double pnorm, double ref, double pcomp) {
  return psi * psi2mbar * (ref - pcomp) / pnorm;
}

double ZERO_SF6::pcomp_of(ZUL_MODULE_CTRL* m) {
  auto* calc = m != nullptr ? dynamic_cast<SF6_MODULE*>(m->get_active_module()) : nullptr;
  // The unclamped value: the clamped reading is 0 below 1 %, so a small offset could not be seen.
  return calc != nullptr ? calc->get_sf6_pcomp() : std::nan("");
}

// Works in two passes, computing and checking every module before sending anything, so one refused
// module leaves none with a new offset.
TAV_ERR_T ZERO_SF6::fill_initial_data() {
  cal_time = static_cast<int32_t>(zul::wall_time());
  const double ref = adjust ? ADJUST_REFERENCE : ZERO_REFERENCE;
  struct pending_t {
    ZUL_MODULE_CTRL* m;
    unsigned slot;
    double new_zero;
  };
  std::vector<pending_t> sends;
  bool refused = false;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!is_sf6(m)) continue;
    const module_sens_data_t& d = m->local_data();
    const sf6_cfg_t& c = m->local_cfg().spec.sf6;
    zsf6_map_value_t v;
    v.sn = m->get_sn();
    v.initial_psi = d.psi_rolling_average;
    v.initial_raw = finite_or_zero(d.spec.sf6.sf6_raw);  // only recorded: a null would spoil the whole file
    // Left as NaN if it cannot be had, so that the check below refuses the module; a NaN therefore
    // never enters current_run.
    v.initial_pcomp = pcomp_of(m);
    auto kept = kept_zeros.find(v.sn);
    // A module that was not there at entry has no kept offset, so its present a0 is recorded.
    v.old_zero = kept != kept_zeros.end() ? kept->second : m->local_cfg().a0;
    v.new_zero = new_zero_for(v.initial_psi, c.psi2mbar, c.pnorm, ref, v.initial_pcomp);
    // A module whose configuration is not read (pnorm 0) or whose reading is unusable
    // would get "nan" or "inf" as its calibration.
    // A compensated reading far from the reference shows another gas (air in an
    // adjustment, SF6 in a zero): an offset computed on it would force the module onto
    // the reference whatever it is given.
    const bool off_reference = !(std::fabs(v.initial_pcomp - ref) <= state_cfg.zsf6_cfg.max_reference_deviation);
    // With a permitted deviation of 5 in an adjustment, 97.2 passes (2.79 away) and 0.3 is refused
    // (99.69 away). The deviation test is written as a negated <= so that NaN counts as off the
    // reference.
    if (!(c.pnorm > 0.0) || !std::isfinite(v.new_zero) || off_reference) {
      tav_err_record(SRC, L_REFUSED, ERR_GENERIC, static_cast<int>(slot));
      refused = true;
      // Goes on to the next slot so that every refused module is recorded, not just the first.
      continue;
    }
    current_run.push_back(v);
    sends.push_back({m, slot, v.new_zero});
  }
  if (refused) return ERR_GENERIC;
  if (current_run.empty()) return record_failure(SRC, L_EMPTY, ERR_GENERIC);
  // A failure here may leave some modules with new offsets; restore_pending is still set, so
  // child_cancel can put the old ones back.
  for (const pending_t& p : sends) {
    const TAV_ERR_T r = p.m->set_cfg_double(p.new_zero, A0_OFFSET);
    if (r != ERR_NONE) return record_failure(SRC, L_SEND, r, static_cast<int>(p.slot));
  }
  return ERR_NONE;
}

TAV_ERR_T ZERO_SF6::zsf6_collect_exit(bool* done, unsigned timeout) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return record_failure(SRC, L_STOPWATCH, ERR_STOPWATCH);
  // With a time-out of 30000 the step waits at 29999 ms and computes at 30000.
  if (ms < timeout) return ERR_NONE;
  *done = true;
  return fill_initial_data();
}

// Entries are matched by serial number. A module that has gone since collection keeps 0 in its
// final values, and an unusable reading is stored as 0 too, since the file cannot hold NaN.
void ZERO_SF6::fill_final_data() {
  cal_time = static_cast<int32_t>(zul::wall_time());
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!is_sf6(m)) continue;
    const std::string sn = m->get_sn();
    for (zsf6_map_value_t& v : current_run) {
      if (v.sn != sn) continue;
      v.final_psi = finite_or_zero(m->local_data().psi_rolling_average);
      v.final_raw = finite_or_zero(m->local_data().spec.sf6.sf6_raw);
      v.final_pcomp = finite_or_zero(pcomp_of(m));
    }
  }
}

TAV_ERR_T ZERO_SF6::zsf6_verify_data_exit(bool* done, unsigned timeout) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return record_failure(SRC, L_STOPWATCH + 1, ERR_STOPWATCH);
  if (ms < timeout) return ERR_NONE;
  // The readings are taken while gas still flows, before the module valves close. This call also
  // renews cal_time, which becomes the history key.
  fill_final_data();
  state_controller->close_all_module_sols();
  *done = true;
  const zsf6_history_t before = history;
  history[cal_time] = current_run;
  const TAV_ERR_T r = write_zsf6_history();
  if (r != ERR_NONE) {
    // Not in the file: the run did not happen, and its offsets go back.
    history = before;
    return r;
  }
  // From here the new offsets stand: a cancel during closing no longer undoes them.
  restore_pending = false;
  return ERR_NONE;
}

TAV_ERR_T ZERO_SF6::zsf6_complete_exit(bool* done, unsigned /*timeout*/) {
  // The zero-point mode holds for a single completed run; the next one adjusts unless told
  // otherwise.
  adjust = true;
  *done = true;
  return result;
}
