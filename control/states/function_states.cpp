#include "function_states.h"

#include "idle.h"
#include "run_samples.h"
#include "zul_state_controller.h"

namespace {
ZUL_STATE* idle_state() { return IDLE::getInstance(); }
ZUL_STATE* run_samples_state() { return RUN_SAMPLES::getInstance(); }
}  // namespace

void register_function_states(ZUL_STATE_CONTROLLER& /*controller*/) {
  ZUL_STATE_CONTROLLER::register_state(IDLE, &idle_state);
  ZUL_STATE_CONTROLLER::register_state(RUN_SAMPLES, &run_samples_state);
  // Each further function state adds its line here as it is built.
}
