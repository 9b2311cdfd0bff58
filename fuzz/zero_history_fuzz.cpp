// The SF6 zero history: what is accepted writes back without a null and reads back
// equal, so a history once read is never thrown aside at the next start.
#include "fuzz_check.h"
#include "zero_sf6_history.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto j = fuzz_json(data, size);
  if (!j) return 0;
  zsf6_history_t history;
  try {
    history = j->get<zsf6_history_t>();
  } catch (const nlohmann::json::exception&) {
    return 0;  // refused: moved aside, a fresh history starts
  }
  const nlohmann::json written = history;
  FUZZ_CHECK(!fuzz_has_null(written));
  const std::string text = fuzz_dump(written);
  const auto again = fuzz_json(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  FUZZ_CHECK(again.has_value());
  zsf6_history_t reread;
  try {
    reread = again->get<zsf6_history_t>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "written history refused: %s\n", e.what());
    std::abort();
  }
  FUZZ_CHECK(reread == history);
  return 0;
}
