#include "idle.h"

#include "zul_module_ctrl.h"
#include "zul_state_controller.h"

const char IDLE::SS_IDLE[] = "SS_IDLE";
const char IDLE::SS_IDLE_WAIT[] = "SS_IDLE_WAIT";

namespace {
// The sequence, by index; the entries are the table keys themselves.
const char* const kOrder[] = {IDLE::SS_IDLE, IDLE::SS_IDLE_WAIT};

// The slot's controller when it holds a connected H2O module, else null.
ZUL_MODULE_CTRL* h2o_module(unsigned slot) {
  ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(slot);
  if (m == nullptr || !m->is_connected() || m->module_type() != MODULE_COMMON::H2O) return nullptr;
  return m;
}

bool heatpin_on(const ZUL_MODULE_CTRL* m) { return m->local_cfg().spec.h2o.heatpin != 0; }
}  // namespace

IDLE::IDLE() : FUNCTION_STATE(kOrder) {
  vessel_check = false;  // the idle state needs no vessel
  add_substate<IDLE>(SS_IDLE, &IDLE::substate_init_enter, &IDLE::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<IDLE>(SS_IDLE_WAIT, &IDLE::generic_subsubstate_enter, &IDLE::idle_wait, nullptr);
}

void IDLE::set_state_results(bool /*cancelled*/) { clear_state_results(&state_results); }

TAV_ERR_T IDLE::enter() {
  reset_for_entry();
  substate_index = 0;
  reset_h2o_heaters();
  return ERR_NONE;
}

TAV_ERR_T IDLE::idle_wait(bool* done, unsigned timeout) {
  control_h2o_heaters();
  return generic_subsubstate_exit(done, timeout);
}

TAV_ERR_T IDLE::get_current_heat_tm(uint8_t slot, uint32_t* ms) {
  if (ms == nullptr) return ERR_GENERIC;
  if (slot >= IDLE_HEATER_SLOTS || !heat_sw[slot].running) return ERR_NONE;
  return stopwatch_elapsed_ms(&heat_sw[slot], ms);
}

TAV_ERR_T IDLE::get_current_cool_tm(uint8_t slot, uint32_t* ms) {
  if (ms == nullptr) return ERR_GENERIC;
  if (slot >= IDLE_HEATER_SLOTS || !cool_sw[slot].running) return ERR_NONE;
  return stopwatch_elapsed_ms(&cool_sw[slot], ms);
}

void IDLE::control_h2o_heaters() {
  // The controller's working copy: a changed setting applies from its next transition step.
  const uint32_t heat = state_controller->state_cfg.heat_idle_tm;
  const uint32_t cool = state_controller->state_cfg.cool_idle_tm;
  for (unsigned slot = 0; slot < IDLE_HEATER_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = h2o_module(slot);
    if (m == nullptr) {
      // Gone or not an H2O module: its phase is lost, the pin is not touched.
      stopwatch_stop(&heat_sw[slot]);
      stopwatch_stop(&cool_sw[slot]);
      continue;
    }
    if (heat == 0) {
      stopwatch_stop(&heat_sw[slot]);
      stopwatch_stop(&cool_sw[slot]);
      if (heatpin_on(m)) m->set_heatpin(false);
      continue;
    }
    uint32_t elapsed = 0;
    if (heat_sw[slot].running) {
      stopwatch_elapsed_ms(&heat_sw[slot], &elapsed);
      if (elapsed >= heat) {
        stopwatch_stop(&heat_sw[slot]);
        stopwatch_start(&cool_sw[slot]);
        m->set_heatpin(false);
      }
    } else if (cool_sw[slot].running) {
      stopwatch_elapsed_ms(&cool_sw[slot], &elapsed);
      if (elapsed >= cool) {
        stopwatch_stop(&cool_sw[slot]);
        stopwatch_start(&heat_sw[slot]);
        m->set_heatpin(true);
      }
    } else {
      stopwatch_start(&heat_sw[slot]);
      m->set_heatpin(true);
    }
  }
}

void IDLE::reset_h2o_heaters() {
  for (unsigned slot = 0; slot < IDLE_HEATER_SLOTS; ++slot) {
    ZUL_MODULE_CTRL* m = h2o_module(slot);
    if (m == nullptr) continue;
    const bool on = heatpin_on(m);
    if (!on && heat_sw[slot].running) {
      // Another function switched it off mid-phase: the heating phase begins again now.
      stopwatch_start(&heat_sw[slot]);
      m->set_heatpin(true);
    } else if (on && cool_sw[slot].running) {
      m->set_heatpin(false);
    }
  }
}
