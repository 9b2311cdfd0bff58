// Records a fault once when it appears or changes, not on every pass it persists.
#pragma once

#include "tav_err.h"

class change_recorder {
 public:
  change_recorder(const char* source, int line) : source_(source), line_(line) {}
  // Records (code, value) unless it equals the last one recorded here; code 0 clears the memory.
  void note(TAV_ERR_T code, int value) {
    if (code == ERR_NONE) {
      last_code_ = ERR_NONE;
      return;
    }
    if (code == last_code_ && value == last_value_) return;
    tav_err_record(source_, line_, code, value);
    last_code_ = code;
    last_value_ = value;
  }

 private:
  const char* source_;
  int line_;
  TAV_ERR_T last_code_ = ERR_NONE;
  int last_value_ = 0;
};
