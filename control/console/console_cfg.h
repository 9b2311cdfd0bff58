// The console's settings file: the access codes of ST.RESET_DEF=, LINUX_TERM= and
// ADMIN.SPEED=. Shared by the controller and the tool that sets new codes.
#pragma once

#include <cstddef>
#include <string>

inline constexpr const char* CONSOLE_CFG_FILE = "/data/cfg/console_cfg.json";
inline constexpr const char* CONSOLE_CODE_KEY = "console_access_code";
inline constexpr const char* SPEED_CODE_KEY = "speed_access_code";
// Longest code (a console line runs 127 characters).
inline constexpr size_t CONSOLE_CODE_MAX = 64;

// A code a console line can carry: 1 to 64 printable ASCII characters without blanks.
inline bool console_code_ok(const std::string& code) {
  if (code.empty() || code.size() > CONSOLE_CODE_MAX) return false;
  for (const char c : code)
    if (c <= 0x20 || c > 0x7e) return false;
  return true;
}
