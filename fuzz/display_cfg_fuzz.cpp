// The update display's appearance file: what is accepted writes back without a null
// (a non-finite margin) and reads back the same.
#include "custom_data.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::optional<CUSTOM_DATA_CFG> read = fuzz_read<CUSTOM_DATA_CFG>(data, size);
  if (!read) return 0;  // refused: the display keeps its built-in look
  const CUSTOM_DATA_CFG& cfg = *read;
  const nlohmann::json written = cfg;
  FUZZ_CHECK(!fuzz_has_null(written));
  const CUSTOM_DATA_CFG reread = fuzz_reread<CUSTOM_DATA_CFG>(written, "settings");
  FUZZ_CHECK(nlohmann::json(reread) == written);
  return 0;
}
