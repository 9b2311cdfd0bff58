// Records a fault once when it appears or changes, not on every pass it persists.
// A fault that lasts is recorded again every REPEAT_MS, so a record that was taken
// and shown once (the touch screen takes each record once) shows again while the
// fault is still there.
#pragma once

#include <cstdint>

#include "tav_err.h"
#include "zul_clock.h"

class change_recorder {
 public:
  static constexpr int64_t REPEAT_MS = 30000;

  change_recorder(const char* source, int line) : source_(source), line_(line) {}
  // Records (code, value) unless it equals the last one recorded here less than
  // REPEAT_MS ago; code 0 clears the memory. True when a record was made.
  bool note(TAV_ERR_T code, int value) {
    if (code == ERR_NONE) {
      last_code_ = ERR_NONE;
      return false;
    }
    const int64_t now = zul::mono_ms();
    if (code == last_code_ && value == last_value_ && now - last_ms_ < REPEAT_MS) return false;
    tav_err_record(source_, line_, code, value);
    last_code_ = code;
    last_value_ = value;
    last_ms_ = now;
    return true;
  }
  // Forgets the last fault, as a success does.
  void clear() { last_code_ = ERR_NONE; }

 private:
  const char* source_;
  int line_;
  TAV_ERR_T last_code_ = ERR_NONE;
  int last_value_ = 0;
  int64_t last_ms_ = 0;
};
