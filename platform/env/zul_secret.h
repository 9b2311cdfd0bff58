// Reading a secret (a password, an access code) typed by a service engineer.
#pragma once

#include <string>

namespace zul {

// One line from standard input into out, not echoed when it is a terminal (the prompt then
// goes to standard error); a trailing CR is dropped. False at the end of the input.
bool read_secret_line(const char* prompt, std::string* out);

}  // namespace zul
