// Running one function from the interface's side, as the touch screen does: the
// function names a person types, the command each sends, and the following of the
// status records from the request to the function's result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui_link.h"

// A function the interface can start: its typed name, its command and its state.
struct ui_function_t {
  const char* name;  // "evac-hose", "sample", ...
  UI_CMD_T cmd;
  ZUL_STATE_T state;
};

// The function of a typed name ("evac-hose", "evac-bag", "pump-back", "sample",
// "leak-check", "dry" or "dry-system", "zero-sf6", or the command's name); null when unknown.
const ui_function_t* ui_function_by_name(const std::string& name);
// Every typed name, separated by spaces (for usage texts); "dry" stands before its other name.
std::string ui_function_names();

// Follows the status records after a request for one function.
class ui_function_follower {
 public:
  enum class outcome {
    waiting,      // not started yet, or still running
    ended,        // it ran and the machine has left it: the record holds its results
    refused,      // it did not start and the record names it with a code (entry refused)
    not_started,  // nothing seen within the start time
  };
  // start_timeout_ms: how long a request may take to show as the running state.
  ui_function_follower(ZUL_STATE_T state, int64_t start_timeout_ms);
  // One status record at monotonic time now_ms (the first one starts the clock).
  outcome feed(const UI_DATA& d, int64_t now_ms);
  bool seen_running() const { return seen_running_; }
  // From the first record that showed it running to the one that showed it ended (ms); -1 before.
  int64_t seen_run_ms() const { return ended_ms_ >= 0 ? ended_ms_ - running_ms_ : -1; }

 private:
  ZUL_STATE_T state_;
  int64_t start_timeout_ms_;
  int64_t first_ms_ = -1;
  bool seen_running_ = false;
  int64_t running_ms_ = -1;
  int64_t ended_ms_ = -1;
};

// The result of the function that finished last, by the record's prev_state: success,
// code with its text, cancel, and the state's own results: pressures with their unit and
// reference as the controller keeps them (vessel and bag in psig), run times in ms, the
// calibration time of a zero run as a UTC date, the log of a sample run. seen_run_ms: the
// run time seen from the status records, printed where the controller keeps none (the leak check).
std::string describe_function_result(const UI_DATA& d, int64_t seen_run_ms = -1);
// The per-module rows of a leak check (cell pressures in psia) or a drying run (readings).
std::vector<std::string> describe_module_rows(const UI_DATA& d);
// True when the record reports the previous function as successful (code 0, not
// cancelled; for a sample run also its log written).
bool function_succeeded(const UI_DATA& d);
