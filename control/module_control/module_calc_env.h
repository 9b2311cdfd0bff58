// What the module calculations read from the rest of the controller.
//
// The calculation classes need the vessel pressure, the day-change test and the
// state controller's working copy of the configuration. They reach them through
// this small interface instead of the state controller itself, so the
// calculations build and test without the state machine; the controller's
// start-up installs the implementation backed by ZUL_STATE_CONTROLLER and ZUL_CTRL.
#pragma once

#include "tav_err.h"
#include "zul_ctrl_cfg.h"

class module_calc_env {
 public:
  virtual ~module_calc_env() = default;
  // Vessel pressure in psi (absolute when gauge is false).
  virtual TAV_ERR_T get_vessel_pressure(double* out, bool gauge) = 0;
  // True when the day changed since the last heated test.
  virtual bool is_new_day() = 0;
  // The state controller's working copy of the state configuration.
  virtual const ZUL_STATE_CFG& state_cfg() = 0;
  // The controller configuration (H2O and SF6 constants).
  virtual const ZUL_CTRL_CFG& ctrl_cfg() = 0;
};

// Installs the environment every calculation object uses (null: the built-in defaults).
void set_module_calc_env(module_calc_env* env);

// The installed environment, or one holding the default configuration, no vessel
// pressure (error 52) and no new day when nothing is installed.
module_calc_env& get_module_calc_env();
