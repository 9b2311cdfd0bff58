#include "dry_system.h"

#include "function_helpers.h"
#include "zul_ctrl.h"
#include "zul_module_ctrl.h"
#include "zul_state_controller.h"

using namespace MODULE_COMMON;

const char DRY_SYSTEM::DS_INIT[] = "DS_INIT";
const char DRY_SYSTEM::DS_OPEN_SOL[] = "DS_OPEN_SOL";
const char DRY_SYSTEM::DS_PUMP[] = "DS_PUMP";
const char DRY_SYSTEM::DS_MONITOR[] = "DS_MONITOR";
const char DRY_SYSTEM::DS_CLOSE_MODULES[] = "DS_CLOSE_MODULES";
const char DRY_SYSTEM::DS_PUMP_OFF[] = "DS_PUMP_OFF";
const char DRY_SYSTEM::DS_CLOSE_ATM[] = "DS_CLOSE_ATM";

namespace {

constexpr const char* SRC = "dry_system";

const char* const kOrder[] = {DRY_SYSTEM::DS_INIT,          DRY_SYSTEM::DS_OPEN_SOL, DRY_SYSTEM::DS_PUMP,
                              DRY_SYSTEM::DS_MONITOR,       DRY_SYSTEM::DS_CLOSE_MODULES,
                              DRY_SYSTEM::DS_PUMP_OFF,      DRY_SYSTEM::DS_CLOSE_ATM};

constexpr int L_HEAT_ON = 40;
constexpr int L_HEAT_OFF = 42;
constexpr int L_ATM = 60;
constexpr int L_BYPASS = 62;
constexpr int L_OPEN_SA = 64;
constexpr int L_OPEN_SB = 66;
constexpr int L_OPEN_NO_SLOT = 68;
constexpr int L_MONITOR = 80;

bool judged(module_t t) { return t == H2O || t == SF6; }

}  // namespace

DRY_SYSTEM::DRY_SYSTEM() : FUNCTION_STATE(kOrder) {
  vessel_check = false;
  needs_modules = true;
  using S = DRY_SYSTEM;
  add_substate<S>(DS_INIT, &S::substate_init_enter, &S::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(DS_OPEN_SOL, &S::ds_open_sol, &S::generic_subsubstate_exit, &state_cfg.sol_open_time_ms);
  add_substate<S>(DS_PUMP, &S::pump_on_subsubstate_enter, &S::generic_subsubstate_exit, nullptr);
  add_substate<S>(DS_MONITOR, &S::generic_subsubstate_enter, &S::ds_monitor_exit, &state_cfg.ds_max_runtime);
  add_substate<S>(DS_CLOSE_MODULES, &S::close_module_sols_subsubstate_enter, &S::generic_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
  add_substate<S>(DS_PUMP_OFF, &S::pump_off_subsubstate_enter, &S::generic_subsubstate_exit,
                  &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(DS_CLOSE_ATM, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
}

void DRY_SYSTEM::set_state_results(bool cancelled) {
  module_results_t& res = state_results.module;
  // Drying that ran its full time with a module still wet has not dried the system.
  if (completed && !cancelled && result == ERR_NONE) {
    for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot)
      if (!res.module_result[slot]) result = ERR_DRY_FAILED;
  }
  res.cancelled = cancelled;
  res.err = static_cast<uint32_t>(result);
  res.success = reported_success(cancelled);
  h2o_heaters_off();
}

TAV_ERR_T DRY_SYSTEM::enter() {
  substate_index = 0;
  reset_for_entry();
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  module_results_t& res = state_results.module;
  res.min_runtime = state_cfg.ds_min_runtime;
  res.max_runtime = state_cfg.ds_max_runtime;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    const module_t t = module_present(m) ? m->module_type() : DC;
    res.type[slot] = static_cast<int32_t>(t);
    res.module_result[slot] = !judged(t);  // only H2O and SF6 modules are judged
    if (judged(t)) {
      res.module_initial_reading[slot] = m->local_data().rolling_average;
      res.module_thresh[slot] = t == H2O ? state_cfg.ds_hum_reading : state_cfg.ds_sf6_reading;
    }
  }
  h2o_heaters_on();
  return ERR_NONE;
}

TAV_ERR_T DRY_SYSTEM::h2o_heaters_on() {
  TAV_ERR_T last = ERR_NONE;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!module_present(m) || m->module_type() != H2O) continue;
    const TAV_ERR_T r = m->set_heatpin(true);
    if (r != ERR_NONE) last = record_failure(SRC, L_HEAT_ON, r, static_cast<int>(slot));
  }
  return last;
}

TAV_ERR_T DRY_SYSTEM::h2o_heaters_off() {
  TAV_ERR_T last = ERR_NONE;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    // A module unplugged meanwhile still gets its pin switched off, if it was on.
    if (m == nullptr || m->module_type() != H2O || m->local_cfg().spec.h2o.heatpin == 0) continue;
    const TAV_ERR_T r = m->set_heatpin(false);
    if (r != ERR_NONE) last = record_failure(SRC, L_HEAT_OFF, r, static_cast<int>(slot));
  }
  return last;
}

TAV_ERR_T DRY_SYSTEM::ds_open_sol() {
  return open_vent_bypass_and_slots(this, SRC, L_ATM, L_BYPASS, L_OPEN_NO_SLOT, [](ZUL_MODULE_CTRL* m, unsigned slot) {
    // Empty bays stay shut; an SO2 cell must never see the pump.
    if (!module_present(m) || m->module_type() == SO2) return ERR_NONE;
    if (m->openSA() != ERR_NONE) return record_failure(SRC, L_OPEN_SA, ERR_SOLENOID, static_cast<int>(slot));
    if (m->openSB() != ERR_NONE) return record_failure(SRC, L_OPEN_SB, ERR_SOLENOID, static_cast<int>(slot));
    return ERR_NONE;
  });
}

bool DRY_SYSTEM::check_module_dryness() {
  module_results_t& res = state_results.module;
  bool all_dry = true;
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
    if (!module_present(m)) continue;
    const module_t t = m->module_type();
    res.type[slot] = static_cast<int32_t>(t);
    if (!judged(t)) {
      res.module_result[slot] = true;
      continue;
    }
    res.module_final_reading[slot] = m->local_data().rolling_average;
    res.module_result[slot] = res.module_thresh[slot] >= res.module_final_reading[slot];
    if (!res.module_result[slot]) all_dry = false;
  }
  // A judged module that went away cannot be called dry.
  for (unsigned slot = 0; slot < ZUL_SOLENOID_SLOTS; ++slot)
    if (!res.module_result[slot]) all_dry = false;
  return all_dry;
}

TAV_ERR_T DRY_SYSTEM::ds_monitor_exit(bool* done, unsigned timeout) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return record_failure(SRC, L_MONITOR, ERR_STOPWATCH);
  if (done == nullptr || ZUL_CTRL::getInstance() == nullptr) return record_failure(SRC, L_MONITOR + 1, ERR_BAD_ARG);
  state_results.module.runtime = ms;
  if (ms < state_cfg.ds_min_runtime) return ERR_NONE;
  const bool dry = check_module_dryness();
  // At the time-out the last check has filled the final readings and results.
  *done = dry || ms > timeout;
  return ERR_NONE;
}
