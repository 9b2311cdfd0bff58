// zul_console_codes console|speed: gives the service console a new access code, the
// console code (ST.RESET_DEF=, LINUX_TERM=) or the speed code (ADMIN.SPEED=). The code is
// read from the terminal without echo (twice), or once from standard input when that is
// not a terminal, and written to the console's settings file under ZUL_ROOT (mode 0600).
// A settings file that cannot be used is kept as .bad first; the other code stays as the
// file had it (not set when it had none). zul_ctrl takes the new code at its next
// access-coded command.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "console_cfg.h"
#include "tav_cfg.h"
#include "zul_files.h"
#include "zul_paths.h"
#include "zul_secret.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: zul_console_codes console|speed\n"
               "  Sets the service console's access code: console (ST.RESET_DEF=, LINUX_TERM=)\n"
               "  or speed (ADMIN.SPEED=). The code is asked twice on a terminal (not shown), or\n"
               "  read as one line from standard input: 1 to %zu printable characters, no blanks.\n"
               "  File: %s (under ZUL_ROOT), mode 0600.\n"
               "  --help  this text\n",
               CONSOLE_CODE_MAX, CONSOLE_CFG_FILE);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    usage(stdout);
    return 0;
  }
  if (argc != 2 || (std::string(argv[1]) != "console" && std::string(argv[1]) != "speed")) {
    usage(stderr);
    return 2;
  }
  const char* key = std::string(argv[1]) == "console" ? CONSOLE_CODE_KEY : SPEED_CODE_KEY;
  std::string code;
  if (!zul::read_secret_line("New code: ", &code)) {
    std::fprintf(stderr, "No code given; nothing changed\n");
    return 1;
  }
  if (::isatty(STDIN_FILENO) == 1) {
    std::string again;
    if (!zul::read_secret_line("Again: ", &again) || again != code) {
      std::fprintf(stderr, "The two codes differ; nothing changed\n");
      return 1;
    }
  }
  if (!console_code_ok(code)) {
    std::fprintf(stderr, "A code is 1 to %zu printable characters without blanks; nothing changed\n",
                 CONSOLE_CODE_MAX);
    return 1;
  }
  const std::string path = zul::root_path(CONSOLE_CFG_FILE);
  nlohmann::json j;
  const int rc = TAV_CFG::read_cfg(path, &j);
  if (rc != 0 || !j.is_object()) {
    j = nlohmann::json::object();
    if (rc != TAV_CFG::CFG_NO_FILE) {
      const int moved = zul::move_aside(path);
      if (moved != 0) {
        std::fprintf(stderr, "%s cannot be used nor moved aside (errno %d); nothing changed\n", path.c_str(), moved);
        return 1;
      }
      std::fprintf(stderr, "%s could not be used; kept as .bad\n", path.c_str());
    }
  }
  // The other code as the file had it; not set when it had none.
  for (const char* k : {CONSOLE_CODE_KEY, SPEED_CODE_KEY})
    if (!j.contains(k) || !j[k].is_string()) j[k] = "";
  j[key] = code;
  const int dir = zul::make_dirs(zul::root_path(zul::CFG_DIR));
  const int w = dir != 0 ? dir : zul::write_file_atomic(path, TAV_CFG::dump(j), 0600);
  if (w != 0) {
    std::fprintf(stderr, "%s could not be written (errno %d); nothing changed\n", path.c_str(), w);
    return 1;
  }
  std::printf("The %s access code is set.\n", argv[1]);
  return 0;
}
