// The touch interface's settings "zul_gui.json": what is accepted writes back without
// a null and reads back the same, so a settings file once read is never thrown aside.
#include "fuzz_check.h"
#include "gui_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto j = fuzz_json(data, size);
  if (!j) return 0;
  gui_cfg_t cfg;
  try {
    cfg = j->get<gui_cfg_t>();
  } catch (const nlohmann::json::exception&) {
    return 0;  // refused: the interface keeps its record
  }
  const nlohmann::json written = cfg;
  FUZZ_CHECK(!fuzz_has_null(written));
  const std::string text = fuzz_dump(written);
  const auto again = fuzz_json(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  FUZZ_CHECK(again.has_value());
  gui_cfg_t reread;
  try {
    reread = again->get<gui_cfg_t>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "written settings refused: %s\n", e.what());
    std::abort();
  }
  FUZZ_CHECK(nlohmann::json(reread) == written);
  return 0;
}
