// The controller configuration file: what is accepted is finite, and written back
// it reads back equal.
#include <cmath>

#include "fuzz_check.h"
#include "zul_ctrl_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto j = fuzz_json(data, size);
  if (!j) return 0;
  ZUL_CTRL_CFG cfg;
  try {
    cfg = j->get<ZUL_CTRL_CFG>();
  } catch (const nlohmann::json::exception&) {
    return 0;  // refused: the reader keeps its defaults
  }
  // What is accepted lies in its physical range: room in the bag, no negative deviation.
  FUZZ_CHECK(cfg.state_cfg.bag.internal_bag_capacity_l > 0 && cfg.state_cfg.bag.external_bag_capacity_l >= 0);
  FUZZ_CHECK(cfg.state_cfg.press_std_dev >= 0 && cfg.one_bar_psi > 0);
  const nlohmann::json written = cfg;
  // A non-finite number would be written as null and refused at the next start.
  FUZZ_CHECK(!fuzz_has_null(written));
  const std::string text = fuzz_dump(written);
  const auto again = fuzz_json(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  FUZZ_CHECK(again.has_value());
  ZUL_CTRL_CFG reread;
  try {
    reread = again->get<ZUL_CTRL_CFG>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "written configuration refused: %s\n", e.what());
    std::abort();
  }
  FUZZ_CHECK(reread == cfg);
  return 0;
}
