/*
 * Reads one line from standard input, with a terminal's echo off for just that read; piped input
 * gets no prompt.
 */
#include "zul_secret.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace zul {

bool read_secret_line(const char* prompt, std::string* out) {
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  termios old{};
  if (tty) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, *out));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The Enter that ended the line was not echoed, so the cursor is moved on here.
    std::fprintf(stderr, "\n");
  }
  if (ok && !out->empty() && out->back() == '\r') out->pop_back();
  return ok;
}

}  // namespace zul
