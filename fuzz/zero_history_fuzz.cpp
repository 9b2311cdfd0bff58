// The SF6 zero history: what is accepted writes back without a null and reads back
// equal, so a history once read is never thrown aside at the next start.
#include "fuzz_check.h"
#include "zero_sf6_history.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::optional<zsf6_history_t> read = fuzz_read<zsf6_history_t>(data, size);
  if (!read) return 0;  // refused: moved aside, a fresh history starts
  const zsf6_history_t& history = *read;
  const nlohmann::json written = history;
  FUZZ_CHECK(!fuzz_has_null(written));
  const zsf6_history_t reread = fuzz_reread<zsf6_history_t>(written, "history");
  FUZZ_CHECK(reread == history);
  return 0;
}
