// Status records of the touch-interface link as their readers show them: any bytes
// give a line, and a text never reaches past its field nor carries control bytes.
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "ui_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  UI_DATA d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(&d, data, size < sizeof d ? size : sizeof d);

  const auto inside = [](const char* field, size_t field_size) {
    const std::string s = field_text(field, field_size);
    FUZZ_CHECK(s.size() <= field_size);
    for (unsigned char c : s) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
  };
  inside(d.substate_name, sizeof d.substate_name);
  inside(d.log_path, sizeof d.log_path);
  inside(d.ctrl_sn, sizeof d.ctrl_sn);
  inside(d.vessel_sn, sizeof d.vessel_sn);

  FUZZ_CHECK(!describe_ui_data(d).empty());
  for (const auto& line : describe_modules(d, true)) FUZZ_CHECK(line.find('\n') == std::string::npos);
  for (const auto& line : describe_function_results(d)) FUZZ_CHECK(line.find('\n') == std::string::npos);
  return 0;
}
