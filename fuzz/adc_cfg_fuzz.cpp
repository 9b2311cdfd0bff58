// The ADC configuration file: what is accepted is usable (enumerations in range,
// finite numbers), and written back it reads back the same.
#include <cmath>

#include "adc_common.h"
#include "fuzz_check.h"

using namespace ADC_COMMON;

static bool finite_poly(const poly_t& p) {
  return std::isfinite(p.a0) && std::isfinite(p.a1) && std::isfinite(p.a2) && std::isfinite(p.a3);
}

// Parses the input into a configuration, checks its ranges, then writes it out, parses that text
// again and compares the two.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto j = fuzz_json(data, size);
  if (!j) return 0;
  ZUL_ADC_CFG cfg{};
  try {
    cfg = j->get<ZUL_ADC_CFG>();
  } catch (const nlohmann::json::exception&) {
    // A refused input is a valid outcome; only accepted configurations have to meet the checks
    // below.
    return 0;
  }
  FUZZ_CHECK(cfg.nbits <= 3);
  for (const auto& c : cfg.chan_cfg) {
    FUZZ_CHECK(c.adc_gain <= 3);
    FUZZ_CHECK(finite_poly(c.adc_to_pres) && finite_poly(c.coefs));
    FUZZ_CHECK(std::isfinite(c.guage_offset) && std::isfinite(c.press_limit) && std::isfinite(c.res_val));
    // press_limit may be 0, while res_val must be strictly positive.
    FUZZ_CHECK(c.press_limit >= 0 && c.res_val > 0);
  }
  const nlohmann::json written = cfg;
  const std::string text = fuzz_dump(written);
  const auto again = fuzz_json(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  FUZZ_CHECK(again.has_value());
  ZUL_ADC_CFG reread{};
  // Unlike the first conversion, an exception here aborts: the reader must accept what the writer
  // produced.
  try {
    reread = again->get<ZUL_ADC_CFG>();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "written configuration refused: %s\n", e.what());
    std::abort();
  }
  // Compared in JSON form, so equality covers the fields the writer emits.
  FUZZ_CHECK(nlohmann::json(reread) == written);
  return 0;
}
