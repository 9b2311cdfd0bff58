#include "function_helpers.h"

#include "zul_module_ctrl.h"

bool module_present(ZUL_MODULE_CTRL* m) {
  return m != nullptr && m->is_connected() && m->get_active_module() != nullptr;
}

bool module_vacuumable(ZUL_MODULE_CTRL* m) { return module_present(m) && m->get_is_vacuumable(); }

TAV_ERR_T record_failure(const char* source, int line, TAV_ERR_T code, int value) {
  if (code != ERR_NONE) tav_err_record(source, line, code, value);
  return code;
}
