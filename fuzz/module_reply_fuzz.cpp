// Module replies as the module manager converts them: a value that is stored is
// finite, a refused one changes nothing, a text from the line is stored printable,
// and a setting's text carries the value it was made from.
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

  // A refused reply leaves the stored value alone.
  double d = 12345.0;
  if (parse_double_reply(text.c_str(), &d) == 0)
    FUZZ_CHECK(std::isfinite(d));
  else
    FUZZ_CHECK(d == 12345.0);
  unsigned u = 777;
  if (parse_unsigned_reply(text.c_str(), &u) != 0) FUZZ_CHECK(u == 777);

  // Texts from the line are stored printable and within their field.
  const std::string raw(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
  const size_t field = size % 32;
  const std::string shown = printable_text(raw, field);
  FUZZ_CHECK(shown.size() <= field);
  for (char c : shown) FUZZ_CHECK(c >= 0x20 && c <= 0x7e);

  // The same bytes as a double a setting would send: its text reads back as the value.
  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    if (std::isfinite(v)) {
      std::string s;
      if (format_setting_double(v, &s)) {
        FUZZ_CHECK(s.find_first_of("eEn") == std::string::npos);
        FUZZ_CHECK(std::strtod(s.c_str(), nullptr) == v);
      }
    }
  }
  return 0;
}
