// Readable forms of the touch-interface link records, and the parsing of commands
// typed by a person (the zul_ui tool, tests, the simulator).
#pragma once

#include <string>
#include <vector>

#include "ui_link.h"

// One line of a status record: states, substate, state error, run times, bag fill,
// vessel pressure and module, log path, run flags, CF4 coefficients and the error record.
std::string describe_ui_data(const UI_DATA& d);
// One line per module slot 0-8: every slot when all is set, else only the connected ones.
std::vector<std::string> describe_modules(const UI_DATA& d, bool all);
// The results of the function that ended last, by the layout of d.prev_state: one line
// of its outcome, then one per module slot that reports (leak check, drying); none for
// a state without function results (IDLE, the sample run, the vessel test).
std::vector<std::string> describe_function_results(const UI_DATA& d);
// printf into a string; a line longer than 511 characters is cut there.
std::string ui_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The outcome fields that the press, module and zero result layouts share, read as flags.
struct function_outcome_t {
  bool success = false;
  uint32_t err = 0;
  bool cancelled = false;
};
// The outcome of the function that ended last, by the layout of d.prev_state; false for a
// state without function results (IDLE, the sample run, the vessel test).
bool function_outcome(const UI_DATA& d, function_outcome_t* out);
// A fixed text field as a string: up to its first NUL or the field's length, other
// control characters shown as '?'.
std::string field_text(const char* field, size_t size);
// A module type's name, or "(invalid)" for a number that names none.
const char* module_type_text(int32_t t);
// A flag of a record from another process, read as its byte (a bool holding anything
// but 0 or 1 is undefined to load): any nonzero byte is set.
bool record_flag(const bool& b);

// Builds a command from "<command> [field=value ...]": the command by number (1-22) or
// name ("EVAC_HOSE", "cmd_evac_hose"); fields id, h2o_units, temp_units, press_units,
// arg (also "mask"), value, sf6_carrier (also "carrier"). Unnamed fields stay 0.
// False, with a message in *error, for anything it cannot take.
bool parse_ui_cmd(const std::vector<std::string>& args, UI_CMD* out, std::string* error);
