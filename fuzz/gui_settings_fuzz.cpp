// The touch interface's settings "zul_gui.json": what is accepted writes back without
// a null and reads back the same, so a settings file once read is never thrown aside.
#include "fuzz_check.h"
#include "gui_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::optional<gui_cfg_t> read = fuzz_read<gui_cfg_t>(data, size);
  if (!read) return 0;  // refused: the interface keeps its record
  const nlohmann::json written = *read;
  FUZZ_CHECK(!fuzz_has_null(written));
  const gui_cfg_t reread = fuzz_reread<gui_cfg_t>(written, "settings");
  FUZZ_CHECK(nlohmann::json(reread) == written);
  return 0;
}
