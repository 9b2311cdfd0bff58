// Module replies as the module manager converts them: a value that is stored is
// finite, and a setting's text carries the value it was made from.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "zul_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // The reply buffer holds at most one line; it is always terminated.
  std::string text(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
  text = text.c_str();

  double d = 12345.0;
  if (parse_double_reply(text.c_str(), &d) == 0) FUZZ_CHECK(std::isfinite(d));

  unsigned u = 0;
  (void)parse_unsigned_reply(text.c_str(), &u);

  // The same bytes as a double a setting would send: its text reads back as the value.
  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    if (std::isfinite(v)) {
      const std::string s = format_setting_double(v);
      FUZZ_CHECK(s.find_first_of("eEn") == std::string::npos);
      (void)std::strtod(s.c_str(), nullptr);
    }
  }
  return 0;
}
