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
ZUL_STATE* idle_state() { return IDLE::getInstance(); }
ZUL_STATE* run_samples_state() { return RUN_SAMPLES::getInstance(); }
ZUL_STATE* leak_check_state() { return LEAK_CHECK::getInstance(); }
ZUL_STATE* dry_system_state() { return DRY_SYSTEM::getInstance(); }
ZUL_STATE* vessel_test_state() { return VESSEL_TEST::getInstance(); }
ZUL_STATE* zero_sf6_state() { return ZERO_SF6::getInstance(); }
ZUL_STATE* evac_hose_state() { return EVAC_HOSE::getInstance(); }
ZUL_STATE* evac_bag_state() { return EVAC_BAG::getInstance(); }
ZUL_STATE* pump_back_state() { return PUMP_BACK::getInstance(); }
}  // namespace

void register_function_states(ZUL_STATE_CONTROLLER& /*controller*/) {
  ZUL_STATE_CONTROLLER::register_state(IDLE, &idle_state);
  ZUL_STATE_CONTROLLER::register_state(RUN_SAMPLES, &run_samples_state);
  ZUL_STATE_CONTROLLER::register_state(LEAK_CHECK, &leak_check_state);
  ZUL_STATE_CONTROLLER::register_state(DRY_SYSTEM, &dry_system_state);
  ZUL_STATE_CONTROLLER::register_state(VESSEL_TEST, &vessel_test_state);
  ZUL_STATE_CONTROLLER::register_state(ZERO_SF6, &zero_sf6_state);
  ZUL_STATE_CONTROLLER::register_state(EVAC_HOSE, &evac_hose_state);
  ZUL_STATE_CONTROLLER::register_state(EVAC_BAG, &evac_bag_state);
  ZUL_STATE_CONTROLLER::register_state(PUMP_BACK, &pump_back_state);
  // Each further function state adds its line here as it is built.
}
