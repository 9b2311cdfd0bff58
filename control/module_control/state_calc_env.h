// The calculations' view of the running controller: the state controller's vessel
// pressure, day-change test and working state configuration, and the configuration
// service's record. Header only, so the module calculations do not link the states;
// the state controller installs it when it is built.
#pragma once

#include "module_calc_env.h"
#include "zul_ctrl.h"
#include "zul_state_controller.h"

class state_calc_env : public module_calc_env {
 public:
  explicit state_calc_env(ZUL_STATE_CONTROLLER* sc) : sc_(sc) {}
  // The state controller's vessel pressure (psi, absolute unless gauge).
  TAV_ERR_T get_vessel_pressure(double* out, bool gauge) override { return sc_->get_vessel_pressure(out, gauge); }
  // The state controller's day-change test.
  bool is_new_day() override { return sc_->is_new_day(); }
  // The state controller's working copy of the state configuration.
  const ZUL_STATE_CFG& state_cfg() override { return sc_->state_cfg; }
  // The configuration service's record.
  const ZUL_CTRL_CFG& ctrl_cfg() override { return ZUL_CTRL::getInstance()->cfg; }

 private:
  ZUL_STATE_CONTROLLER* sc_;
};

// Installs the view of this state controller for every module calculation (once, for the process).
inline void install_state_calc_env(ZUL_STATE_CONTROLLER* sc) {
  static state_calc_env env(sc);
  set_module_calc_env(&env);
}
