// The test-limit presets file: an object of named presets. What is accepted writes
// back without a null and reads back the same, so the operator's presets survive.
#include <map>
#include <string>

#include "fuzz_check.h"
#include "test_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto j = fuzz_json(data, size);
  if (!j || !j->is_object()) return 0;
  std::map<std::string, limit_preset_t> presets;
  try {
    for (const auto& [name, value] : j->items()) presets[name] = value.get<limit_preset_t>();
  } catch (const std::exception&) {
    return 0;  // refused: moved aside, the built-ins are written
  }
  nlohmann::json written = nlohmann::json::object();
  for (const auto& [name, p] : presets) written[name] = p;
  FUZZ_CHECK(!fuzz_has_null(written));
  const std::string text = fuzz_dump(written);
  const auto again = fuzz_json(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  FUZZ_CHECK(again.has_value());
  nlohmann::json rewritten = nlohmann::json::object();
  try {
    for (const auto& [name, value] : again->items()) rewritten[name] = value.get<limit_preset_t>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "written presets refused: %s\n", e.what());
    std::abort();
  }
  FUZZ_CHECK(rewritten == written);
  return 0;
}
