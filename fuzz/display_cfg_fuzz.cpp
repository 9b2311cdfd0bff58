// The update display's appearance file: what is accepted writes back without a null
// (a non-finite margin) and reads back the same.
#include "custom_data.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto j = fuzz_json(data, size);
  if (!j) return 0;
  CUSTOM_DATA_CFG cfg;
  try {
    cfg = j->get<CUSTOM_DATA_CFG>();
  } catch (const nlohmann::json::exception&) {
    return 0;  // refused: the display keeps its built-in look
  }
  const nlohmann::json written = cfg;
  FUZZ_CHECK(!fuzz_has_null(written));
  const std::string text = fuzz_dump(written);
  const auto again = fuzz_json(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  FUZZ_CHECK(again.has_value());
  CUSTOM_DATA_CFG reread;
  try {
    reread = again->get<CUSTOM_DATA_CFG>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "written settings refused: %s\n", e.what());
    std::abort();
  }
  FUZZ_CHECK(nlohmann::json(reread) == written);
  return 0;
}
