// Commands typed by a person for the touch-interface link: a command that is taken
// has a known code (unless "id=" set it on purpose), one that is refused says why.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ui_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::string> args;
  for (std::string w; in >> w;) args.push_back(w);
  if (args.empty()) return 0;
  UI_CMD cmd{};
  std::string error;
  bool id_given = false;
  for (size_t i = 1; i < args.size(); ++i) id_given = id_given || args[i].rfind("id=", 0) == 0;
  if (parse_ui_cmd(args, &cmd, &error)) {
    if (!id_given) FUZZ_CHECK(cmd.id >= 1 && cmd.id <= 22);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
