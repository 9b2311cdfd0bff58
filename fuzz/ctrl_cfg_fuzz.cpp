// The controller configuration file: what is accepted is finite, and written back
// it reads back equal.
#include <cmath>

#include "fuzz_check.h"
#include "zul_ctrl_cfg.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::optional<ZUL_CTRL_CFG> read = fuzz_read<ZUL_CTRL_CFG>(data, size);
  if (!read) return 0;  // refused: the reader keeps its defaults
  const ZUL_CTRL_CFG& cfg = *read;
  // What is accepted lies in its physical range: room in the bag, no negative deviation.
  FUZZ_CHECK(cfg.state_cfg.bag.internal_bag_capacity_l > 0 && cfg.state_cfg.bag.external_bag_capacity_l >= 0);
  FUZZ_CHECK(cfg.state_cfg.press_std_dev >= 0 && cfg.one_bar_psi > 0);
  const nlohmann::json written = cfg;
  // A non-finite number would be written as null and refused at the next start.
  FUZZ_CHECK(!fuzz_has_null(written));
  const ZUL_CTRL_CFG reread = fuzz_reread<ZUL_CTRL_CFG>(written, "configuration");
  FUZZ_CHECK(reread == cfg);
  return 0;
}
