/*
 * Runs the valve sequence and the pressure comparison behind the verdict. The constructor ties
 * each substate to an enter step, an exit check and, except for the last, a configured time.
 * enter() stores start_reading, and vt_complete_exit compares it with a fresh reading once the
 * valves have been worked. The verdict is written only there, so a run that ends earlier leaves
 * the previous one in place.
 */
#include "vessel_test.h"

#include <cmath>

#include <cstdio>

#include "function_helpers.h"
#include "zul_module_ctrl.h"
#include "zul_state_controller.h"

const char VESSEL_TEST::VT_INIT[] = "VT_INIT";
const char VESSEL_TEST::VT_OPEN_SOLS[] = "VT_OPEN_SOLS";
const char VESSEL_TEST::VT_FLOWING[] = "VT_FLOWING";
const char VESSEL_TEST::VT_CLOSING[] = "VT_CLOSING";
const char VESSEL_TEST::VT_COMPLETE[] = "VT_COMPLETE";

namespace {

constexpr const char* SRC = "vessel_test";

const char* const kOrder[] = {VESSEL_TEST::VT_INIT, VESSEL_TEST::VT_OPEN_SOLS, VESSEL_TEST::VT_FLOWING,
                              VESSEL_TEST::VT_CLOSING, VESSEL_TEST::VT_COMPLETE};

// Step numbers handed over with a failure. L_FLOW + 1, 65, is also in use, for a failed bypass
// close, so keep it free.
constexpr int L_BAG = 40;
constexpr int L_OPEN = 60;
constexpr int L_BYPASS = 62;
constexpr int L_FLOW = 64;

}  // namespace

VESSEL_TEST::VESSEL_TEST() : FUNCTION_STATE(kOrder) {
  vessel_check = false;
  needs_modules = true;
  using S = VESSEL_TEST;
  add_substate<S>(VT_INIT, &S::substate_init_enter, &S::substate_init_exit, &state_cfg.pump_turnoff_time_ms);
  add_substate<S>(VT_OPEN_SOLS, &S::vt_opening_enter, &S::generic_subsubstate_exit, &state_cfg.sol_open_time_ms);
  add_substate<S>(VT_FLOWING, &S::vt_open_bypass, &S::vt_close_bypass, &state_cfg.vessel_test_flow_time_ms);
  add_substate<S>(VT_CLOSING, &S::close_sols_subsubstate_enter, &S::close_sols_subsubstate_exit,
                  &state_cfg.sol_close_time_ms);
  add_substate<S>(VT_COMPLETE, &S::generic_subsubstate_enter, &S::vt_complete_exit, nullptr);
}

void VESSEL_TEST::set_state_results(bool /*cancelled*/) { clear_state_results(&state_results); }

double VESSEL_TEST::vessel_reading() const {
  ZUL_MODULE_CTRL* m = ZUL_STATE_CONTROLLER::module_at(VESSEL_MODULE_SLOT);
  // With a start limit of 15, the 0 for an empty slot gives 15 >= 0, hence not connected.
  return m != nullptr ? m->local_data().rolling_average : 0.0;
}

TAV_ERR_T VESSEL_TEST::enter() {
  reset_for_entry();
  if (!constructed) return ERR_NOT_CONSTRUCTED;
  substate_index = 0;
  // Checked before the start reading, so a refused run leaves start_reading unsampled and opens no
  // valve.
  const TAV_ERR_T bag = require_empty_bag(this, SRC, L_BAG);
  if (bag != ERR_NONE) return bag;
  start_reading = vessel_reading();
  return ERR_NONE;
}

TAV_ERR_T VESSEL_TEST::vt_opening_enter() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BAG], state_controller->solenoids[SOL_INLET]};
  return record_failure(SRC, L_OPEN, control_solenoids(lines, 2, SOL_OPEN));
}

TAV_ERR_T VESSEL_TEST::vt_open_bypass() {
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BYPASS]};
  return record_failure(SRC, L_BYPASS, control_solenoids(lines, 1, SOL_OPEN));
}

TAV_ERR_T VESSEL_TEST::vt_close_bypass(bool* done, unsigned timeout) {
  uint32_t ms = 0;
  if (stopwatch_elapsed_ms(&substate_sw, &ms) != ERR_NONE) return record_failure(SRC, L_FLOW, ERR_NOT_HANDLED);
  // Too early: done is left alone and the bypass stays open for a later check. With 500 ms
  // configured, 499 waits and 500 closes.
  if (ms < timeout) return ERR_NONE;
  ZUL_GPIO* lines[] = {state_controller->solenoids[SOL_BYPASS]};
  *done = true;
  return record_failure(SRC, L_FLOW + 1, control_solenoids(lines, 1, SOL_CLOSED));
}

TAV_ERR_T VESSEL_TEST::vt_complete_exit(bool* done, unsigned /*timeout*/) {
  // Both limits count as not connected when met exactly. With a drop limit of 4 and a start limit
  // of 15, 30 to 26 fails on the drop, 16 to 15 on the end pressure, and 16 to 15.1 passes.
  const double current = vessel_reading();
  // A reading that is no number shows no vessel.
  const bool not_connected = !std::isfinite(start_reading) || !std::isfinite(current) ||
                             start_reading - current >= state_cfg.vessel_not_connected_drop_thresh ||
                             state_cfg.vessel_not_connected_start_thresh >= current;
  state_controller->vessel_status = not_connected ? VESSEL_NOT_CONNECTED : VESSEL_CONNECTED;
  state_controller->vessel_test_psi = current;
  std::printf("Vessel test: %s (start %.2f psia, end %.2f psia)\n", not_connected ? "not connected" : "connected",
              start_reading, current);
  *done = true;
  return result;
}
