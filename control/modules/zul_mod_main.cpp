// zul_mod: the module manager. Start-up once, then the poll loop for ever.
#include <csignal>

#include "tav_err.h"
#include "zul_mod_service.h"

// SIGUSR1 and SIGUSR2 neither end nor disturb the module manager.
void signalHandler(int) {}

int main() {
  struct sigaction sa {};
  sa.sa_handler = signalHandler;
  sa.sa_flags = SA_RESTART;  // interrupted reads and queue calls carry on
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  sigaction(SIGUSR2, &sa, nullptr);

  const TAV_ERR_SHM* err_store = new TAV_ERR_SHM();  // lives as long as the process
  if (err_store->status != 0) return -1;

  static ZUL_MOD_SERVICE service;
  if (service.start() != 0) return -1;
  for (;;) service.run_pass();
}
