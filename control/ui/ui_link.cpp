/*
 * Translates command codes to names and back through one table, so every valid code survives the
 * round trip.
 */
#include "ui_link.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {
// Indexed directly by command code, so the order must follow UI_CMD_T; entry 0 answers for every
// code out of range.
constexpr const char* kNames[UI_CMD_LAST + 1] = {
    "(invalid)",
    "CMD_PUMP_BACK",
    "CMD_EVAC_HOSE",
    "CMD_EVAC_BAG",
    "CMD_RUN_SAMPLES",
    "CMD_CANCEL",
    "CMD_LEAK_CHECK",
    "CMD_DRY_SYSTEM",
    "CMD_ZERO_SF6",
    "CMD_CLEAR_TEST",
    "CMD_MODULE_AVG_COUNT",
    "CMD_MODULE_AVG_BAND",
    "CMD_MODULE_TEST_MIN",
    "CMD_MODULE_TEST_MAX",
    "CMD_MODULE_STABILITY_THRESH",
    "CMD_RESET_BAG_FILL",
    "CMD_STATE_CFG_CHANGED",
    "CMD_SET_CF4_GAIN",
    "CMD_SET_CF4_OFFSET",
    "CMD_RESET_SYSTEM",
    "CMD_RESET_SF6_ZERO",
    "CMD_TOGGLE_SF6_LIMITS",
    "CMD_REWRITE_SYSTEM_CFGS",
};
}  // namespace

const char* ui_cmd_name(int32_t id) { return id >= UI_CMD_FIRST && id <= UI_CMD_LAST ? kNames[id] : kNames[0]; }

int32_t ui_cmd_from_name(const char* name) {
  if (name == nullptr) return 0;
  std::string up;
  for (const char* p = name; *p != '\0'; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  // The table holds full upper-case names, so "evac_hose" becomes "CMD_EVAC_HOSE" here and matches
  // code 2.
  if (up.rfind("CMD_", 0) != 0) up = "CMD_" + up;
  for (int32_t id = UI_CMD_FIRST; id <= UI_CMD_LAST; ++id)
    if (up == kNames[id]) return id;
  return 0;
}
