// The module manager's service: twelve slots on the module line, the request
// queue from the controller and the notices back to it.
//
// start() runs the start-up once (queues, slots, the probe of every slot and
// the start-up notice); run_pass() is one pass of the endless loop: at most one
// request served, then one slot of 0-8 and one of 9-11 polled. Errors are
// recorded under "zul_mod".
#pragma once

#include "module_common.h"
#include "mux_control.h"
#include "tav_shm.h"
#include "zul_modules.h"

class ZUL_MOD_SERVICE {
 public:
  // Slots talk through link (null: the multiplexer singleton).
  explicit ZUL_MOD_SERVICE(ZUL_MODULE_LINK* link = nullptr);
  ~ZUL_MOD_SERVICE();
  ZUL_MOD_SERVICE(const ZUL_MOD_SERVICE&) = delete;
  ZUL_MOD_SERVICE& operator=(const ZUL_MOD_SERVICE&) = delete;

  // Start-up after the error store is attached: 0, or -1 when a queue cannot be opened.
  int start();
  // One pass of the loop: a waiting request, then probe_next_modules().
  void run_pass();
  // all: every slot once (0-8, then 9-11) and both cursors to 0; else one poll step.
  int probe_modules(bool all);
  // Polls slot next_module_slot and slot 9 + next_aux_slot, advancing both cursors.
  int probe_next_modules();
  // Reads and dispatches one request: 0 or the code of the failure.
  int module_cfg_recieved();

  // The slot's module (null before start() or out of range).
  ZUL_MODULE* module(unsigned slot) const;
  int get_next_module_slot() const { return next_module_slot; }
  int get_next_aux_slot() const { return next_aux_slot; }

 private:
  void record(int line, int code, int value) const;

  ZUL_MODULE_LINK* link;
  ZUL_MODULE* module_table[MODULE_COMMON::MODULE_SLOT_COUNT] = {};
  char module_reply_buf[257] = {};
  int next_module_slot = 0;  // 0-8
  int next_aux_slot = 0;     // 0-2, slot 9 + cursor
  TAV_QUEUE* modules_queue = nullptr;
  TAV_QUEUE* ctrl_queue = nullptr;
};
