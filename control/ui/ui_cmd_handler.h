// The controller's end of the touch-interface link.
//
// Reads UI_CMD records from "/zul_ui_command", carries each command out, and
// publishes UI_DATA status records on "/zul_ui_data". It has no thread: the
// control loop's service slices call gather_data and check_for_cmd.
#pragma once

#include <cstdint>
#include <memory>

#include "change_recorder.h"
#include "module_common.h"
#include "tav_err.h"
#include "tav_shm.h"
#include "ui_link.h"

class ZUL_STATE_CONTROLLER;
struct ZUL_CTRL_CFG;

// A queue that failed to open is tried again at most this often (ms).
inline constexpr int64_t UI_QUEUE_RETRY_MS = 5000;

// Source name of the handler's error records.
inline constexpr const char* UI_CMD_HANDLER_SRC = "ui_cmd_handler";

class UI_CMD_HANDLER {
 public:
  // The handler, created (and both queues opened) on first use; never destroyed.
  static UI_CMD_HANDLER* getInstance();

  // Publishes one status record unless the interface has not read the last ten.
  TAV_ERR_T gather_data();
  // Builds and sends one status record; a full queue (29) counts as sent.
  TAV_ERR_T inform_ui_of_main_screen_data();
  // Fills a status record from the controller's current values; takes one record
  // out of the error store when take_error is set.
  void fill_ui_data(UI_DATA* out, ZUL_STATE_CONTROLLER* sc, bool take_error);
  // 30 when no command waits; else handles the waiting commands (at most the queue's depth),
  // stopping at the first nonzero answer.
  TAV_ERR_T check_for_cmd(ZUL_STATE_CONTROLLER* sc);
  // Carries out the current command (cmd).
  TAV_ERR_T process_cmd(ZUL_STATE_CONTROLLER* sc);
  // Replaces the configuration files by defaults, keeping the serial number, the pump
  // run time and the bag part; the running configuration is not reloaded.
  void full_system_reset();
  // set_ready_to_test(selected) on every slot 0-8 whose module is of that type.
  void set_module_selected(MODULE_COMMON::module_t type, bool selected);
  // Test limits of a module type in the state configuration (saved): avg_min, avg_max, stddev_thresh.
  TAV_ERR_T set_pass_min(MODULE_COMMON::module_t type, double value);
  TAV_ERR_T set_pass_max(MODULE_COMMON::module_t type, double value);
  TAV_ERR_T set_stability_thresh(MODULE_COMMON::module_t type, double value);
  // Throws away every command already waiting (a controller start must not act on
  // commands sent while it was not running); returns how many went.
  int discard_waiting_commands();

  // The last command read; process_cmd works on it.
  UI_CMD cmd{};

  UI_CMD_HANDLER(const UI_CMD_HANDLER&) = delete;
  UI_CMD_HANDLER& operator=(const UI_CMD_HANDLER&) = delete;

 private:
  UI_CMD_HANDLER();
  // A queue, when it was last tried, and whether its failure to open was recorded.
  struct queue_slot {
    std::unique_ptr<TAV_QUEUE> queue;
    int64_t tried_ms = 0;
    bool reported = false;
  };
  // Reopens a queue that failed to open, at most every UI_QUEUE_RETRY_MS; true when it is open.
  bool queue_ready(queue_slot& q, const char* name, unsigned msg_size, long depth, int writer, int line);
  bool command_queue_ready();
  bool data_queue_ready();
  TAV_ERR_T set_module_limit(MODULE_COMMON::module_t type, uint32_t field_offset, double value);

  queue_slot cmd_;
  queue_slot data_;
  change_recorder rec_send_{UI_CMD_HANDLER_SRC, 379};     // send failures are recorded on change
  change_recorder rec_results_{UI_CMD_HANDLER_SRC, 293};  // as are failures to take the state results
  bool missing_slot_reported_[UI_MODULE_SLOTS] = {};
};

// Reads the named line of the controller's GPIO table: false when it is missing, else its state != 0.
bool get_gpio(const char* name);

// The record full_system_reset writes: defaults with ID "DORN", and from running the
// serial number, the pump run time and the whole bag part of the state configuration.
ZUL_CTRL_CFG make_reset_cfg(const ZUL_CTRL_CFG& running);
