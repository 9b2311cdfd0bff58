#include "module_calc_env.h"

#include "zul_ctrl.h"

namespace {

// Used until the controller's start-up installs the state controller's view:
// the configuration service's record, and no vessel pressure.
class config_only_env : public module_calc_env {
 public:
  TAV_ERR_T get_vessel_pressure(double* out, bool) override {
    if (out) *out = 0.0;
    return ERR_NO_VESSEL_SENSOR;
  }
  bool is_new_day() override { return false; }
  const ZUL_STATE_CFG& state_cfg() override { return ZUL_CTRL::getInstance()->cfg.state_cfg; }
  const ZUL_CTRL_CFG& ctrl_cfg() override { return ZUL_CTRL::getInstance()->cfg; }
};

module_calc_env* installed = nullptr;

}  // namespace

void set_module_calc_env(module_calc_env* env) { installed = env; }

module_calc_env& get_module_calc_env() {
  static config_only_env fallback;
  return installed ? *installed : fallback;
}
