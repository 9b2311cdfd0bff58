// The records of the link between the touch interface and the controller.
//
// Commands travel from zul_gui to zul_ctrl on "/zul_ui_command" (UI_CMD, 40 bytes);
// status records from zul_ctrl to zul_gui on "/zul_ui_data" (UI_DATA, 2232 bytes).
// Both programs run on the same board: native byte order, natural alignment, every
// byte that no field uses is zero. Texts are NUL-padded; a text that fills its
// array has no terminator, so readers take the array length as the limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module_common.h"
#include "state_results.h"
#include "tav_err.h"
#include "zul_state_t.h"

// Command codes of UI_CMD::id.
enum UI_CMD_T : int32_t {
  CMD_PUMP_BACK = 1,
  CMD_EVAC_HOSE = 2,
  CMD_EVAC_BAG = 3,
  CMD_RUN_SAMPLES = 4,  // h2o_units, temp_units, press_units, arg = slot mask, sf6_carrier
  CMD_CANCEL = 5,
  CMD_LEAK_CHECK = 6,
  CMD_DRY_SYSTEM = 7,
  CMD_ZERO_SF6 = 8,  // arg: 0 adjust against the 99.99 % reference, else zero point
  CMD_CLEAR_TEST = 9,
  CMD_MODULE_AVG_COUNT = 10,  // arg
  CMD_MODULE_AVG_BAND = 11,   // value
  CMD_MODULE_TEST_MIN = 12,   // value
  CMD_MODULE_TEST_MAX = 13,   // value
  CMD_MODULE_STABILITY_THRESH = 14,  // value
  CMD_RESET_BAG_FILL = 15,
  CMD_STATE_CFG_CHANGED = 16,
  CMD_SET_CF4_GAIN = 17,    // value
  CMD_SET_CF4_OFFSET = 18,  // value
  CMD_RESET_SYSTEM = 19,
  CMD_RESET_SF6_ZERO = 20,
  CMD_TOGGLE_SF6_LIMITS = 21,
  CMD_REWRITE_SYSTEM_CFGS = 22,
  UI_CMD_FIRST = CMD_PUMP_BACK,
  UI_CMD_LAST = CMD_REWRITE_SYSTEM_CFGS,
};

// Number of values of the interface's temperature and pressure unit enumerations
// (Celsius, Fahrenheit, Kelvin; PSI, bar, kPa, MPa) carried by command 4.
inline constexpr int32_t UI_TEMP_UNITS_COUNT = 3;
inline constexpr int32_t UI_PRESS_UNITS_COUNT = 4;
// Module slots that take part in sample runs and have a block in the status record.
inline constexpr unsigned UI_MODULE_SLOTS = 9;
// Bits of the command-4 slot mask that name slots (0 to 8).
inline constexpr uint32_t UI_SLOT_MASK = (1u << UI_MODULE_SLOTS) - 1u;

// One command from the interface (40 bytes); fields a code does not use are 0.
struct UI_CMD {
  int32_t id;           // UI_CMD_T
  int32_t h2o_units;    // code 4: H2OUnits of the limits
  int32_t temp_units;   // code 4: temperature unit
  int32_t press_units;  // code 4: pressure unit
  uint32_t arg;         // code 4: slot mask (bit n = slot n); code 8: 1 = zero point; code 10: count
  uint8_t pad0[4];
  double value;         // codes 11-14: module setting; 17: CF4 gain; 18: CF4 offset
  int32_t sf6_carrier;  // code 4: sf6_carrier_t of the run
  uint8_t pad1[4];
};

// One module slot in the status record (160 bytes).
struct ui_module_block_t {
  bool connected;  // a module answers in the slot
  char sn[16];
  char version[16];
  char caldate[16];  // "yyMMdd" as the module stores it
  uint8_t pad0[3];
  int32_t type;  // module_t
  MODULE_COMMON::sens_specific_data_t sens_data;  // calculated, type-specific values
  MODULE_COMMON::sens_specific_cfg_t sens_cfg;    // type-specific configuration
  double reading;        // of the current or last sample run (selected slots only)
  double progress;       // 0 to 1
  int32_t sample_state;  // sample_state_t
  uint8_t pad1[4];
};

// One status record from the controller (2232 bytes).
struct UI_DATA {
  char reserved[16];  // always zero
  char ctrl_sn[16];   // the instrument's serial number
  int32_t prev_state;  // ZUL_STATE_T left last
  int32_t cur_state;   // ZUL_STATE_T running
  int32_t next_state;  // requested next state, 0 when none
  char substate_name[32];
  int32_t state_err;  // result code of the previous state
  char log_path[256];  // test log of the current or last sample run, empty when none
  state_results_t state_results;  // of the function that finished last (layout by prev_state)
  uint32_t state_elapsed_ms;      // ms since the running state was entered, 0 without a state clock
  uint32_t state_max_runtime_ms;  // ms
  double bag_fill;                // fraction 0 to 1
  bool bag_fill_unknown;
  uint8_t pad0[7];
  double vessel_psi;  // gauge
  char vessel_sn[16];  // slot 9, the vessel-pressure module
  char vessel_version[16];
  char vessel_caldate[16];
  _tav_err_t error;  // one record of the error store; code 0 when none was waiting
  bool test_complete;  // the last sample run is complete and its log written
  bool module_lost;    // a module was lost during the last sample run
  uint8_t pad1[6];
  double cf4_gain;
  double cf4_off;
  ui_module_block_t modules[UI_MODULE_SLOTS];
};

static_assert(sizeof(UI_CMD) == 40, "UI_CMD is 40 bytes");
static_assert(offsetof(UI_CMD, id) == 0 && offsetof(UI_CMD, h2o_units) == 4 && offsetof(UI_CMD, temp_units) == 8 &&
                  offsetof(UI_CMD, press_units) == 12 && offsetof(UI_CMD, arg) == 16 &&
                  offsetof(UI_CMD, value) == 24 && offsetof(UI_CMD, sf6_carrier) == 32,
              "UI_CMD layout");
static_assert(sizeof(ui_module_block_t) == 160, "module block is 160 bytes");
static_assert(offsetof(ui_module_block_t, connected) == 0 && offsetof(ui_module_block_t, sn) == 1 &&
                  offsetof(ui_module_block_t, version) == 17 && offsetof(ui_module_block_t, caldate) == 33 &&
                  offsetof(ui_module_block_t, type) == 52 && offsetof(ui_module_block_t, sens_data) == 56 &&
                  offsetof(ui_module_block_t, sens_cfg) == 104 && offsetof(ui_module_block_t, reading) == 136 &&
                  offsetof(ui_module_block_t, progress) == 144 && offsetof(ui_module_block_t, sample_state) == 152,
              "module block layout");
static_assert(sizeof(UI_DATA) == 2232, "UI_DATA is 2232 bytes");
static_assert(offsetof(UI_DATA, reserved) == 0 && offsetof(UI_DATA, ctrl_sn) == 16 &&
                  offsetof(UI_DATA, prev_state) == 32 && offsetof(UI_DATA, cur_state) == 36 &&
                  offsetof(UI_DATA, next_state) == 40 && offsetof(UI_DATA, substate_name) == 44 &&
                  offsetof(UI_DATA, state_err) == 76 && offsetof(UI_DATA, log_path) == 80 &&
                  offsetof(UI_DATA, state_results) == 336 && offsetof(UI_DATA, state_elapsed_ms) == 640 &&
                  offsetof(UI_DATA, state_max_runtime_ms) == 644 && offsetof(UI_DATA, bag_fill) == 648 &&
                  offsetof(UI_DATA, bag_fill_unknown) == 656 && offsetof(UI_DATA, vessel_psi) == 664 &&
                  offsetof(UI_DATA, vessel_sn) == 672 && offsetof(UI_DATA, vessel_version) == 688 &&
                  offsetof(UI_DATA, vessel_caldate) == 704 && offsetof(UI_DATA, error) == 720 &&
                  offsetof(UI_DATA, test_complete) == 768 && offsetof(UI_DATA, module_lost) == 769 &&
                  offsetof(UI_DATA, cf4_gain) == 776 && offsetof(UI_DATA, cf4_off) == 784 &&
                  offsetof(UI_DATA, modules) == 792,
              "UI_DATA layout");

// Display name of a command code; "(invalid)" outside 1 to 22.
const char* ui_cmd_name(int32_t id);
// The code of a command name ("CMD_EVAC_HOSE" or "EVAC_HOSE", any case); 0 when unknown.
int32_t ui_cmd_from_name(const char* name);
