// zul_adc: the pressure ADC service of the board.
#include <cstdio>
#include <cstdlib>

#include <string>

#include "tav_err.h"
#include "zul_adc_service.h"
#include "zul_clock.h"
#include "zul_files.h"
#include "zul_paths.h"

int main() {
  // Lines of the service's log appear as they happen, also through a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  install_adc_signal_handlers();
  // Saves of its settings cut short by a kill left their temporary files behind.
  zul::remove_own_stale_temps(zul::root_path(zul::CFG_DIR), {zul::ADC_CFG_FILE}, zul::wall_time());

  TAV_ERR_SHM* err_store = new TAV_ERR_SHM;  // attached for the life of the process
  if (err_store->status != 0) return -1;

  zul_adc_options opts;
  if (const char* ms = std::getenv(ADC_RETRY_MS_ENV)) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(ms, &end, 10);
    if (end != ms && *end == '\0' && v <= 60000) opts.adc_hooks.retry_wait_ms = static_cast<uint32_t>(v);
  }

  ZUL_ADC_SERVICE service(opts);
  if (service.start() != 0) return -1;
  for (;;) service.pass();
}
