/*
 * Pairs each state number with an accessor for the class of the same name and hands the pairs to
 * the state controller. Only function addresses are passed, so registering creates no state; the
 * singleton is asked for when an accessor is called.
 */
#include "function_states.h"

#include "dry_system.h"
#include "evac_bag.h"
#include "evac_hose.h"
#include "idle.h"
#include "leak_check.h"
#include "pump_back.h"
#include "run_samples.h"
#include "vessel_test.h"
#include "zero_sf6.h"
#include "zul_state_controller.h"

namespace {
// The controller's accessor of one state: its singleton.
template <class S>
ZUL_STATE* state_of() {
  return S::getInstance();
}
}  // namespace

void register_function_states(ZUL_STATE_CONTROLLER& /*controller*/) {
  // The bare name is the state number and `class NAME` the type it would otherwise hide; both must
  // agree on each line.
  ZUL_STATE_CONTROLLER::register_state(IDLE, &state_of<class IDLE>);
  ZUL_STATE_CONTROLLER::register_state(RUN_SAMPLES, &state_of<class RUN_SAMPLES>);
  ZUL_STATE_CONTROLLER::register_state(LEAK_CHECK, &state_of<class LEAK_CHECK>);
  ZUL_STATE_CONTROLLER::register_state(DRY_SYSTEM, &state_of<class DRY_SYSTEM>);
  ZUL_STATE_CONTROLLER::register_state(VESSEL_TEST, &state_of<class VESSEL_TEST>);
  ZUL_STATE_CONTROLLER::register_state(ZERO_SF6, &state_of<class ZERO_SF6>);
  ZUL_STATE_CONTROLLER::register_state(EVAC_HOSE, &state_of<class EVAC_HOSE>);
  ZUL_STATE_CONTROLLER::register_state(EVAC_BAG, &state_of<class EVAC_BAG>);
  ZUL_STATE_CONTROLLER::register_state(PUMP_BACK, &state_of<class PUMP_BACK>);
  // Each further function state adds its line here as it is built.
}
