// The simulated gas modules as a program: serves the module line until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim_module_bank.h"

namespace {

// The one object shared by the handler and the serving loop; this type is one a handler may write
// portably.
volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

void usage(const char* argv0) {
  std::fprintf(stderr,
               "usage: %s --scenario FILE [--link PATH] [--inputs PATH]\n"
               "  --scenario  JSON file naming the module of each slot\n"
               "  --link      symlink made to the pty (default $ZUL_ROOT/dev/ttyS1)\n"
               "  --inputs    live inputs file (default $ZUL_ROOT/run/zul_sim/module_inputs)\n",
               argv0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_path;
  zul_sim::sim_bank_options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option in last place has no value and falls through to the usage text: "--link" alone
    // ends with 2.
    const bool has_value = i + 1 < argc;
    if (arg == "--scenario" && has_value) scenario_path = argv[++i];
    else if (arg == "--link" && has_value) options.link_path = argv[++i];
    else if (arg == "--inputs" && has_value) options.inputs_path = argv[++i];
    else {
      usage(argv[0]);
      return 2;
    }
  }
  if (scenario_path.empty()) {
    usage(argv[0]);
    return 2;
  }
  zul_sim::sim_scenario scenario;
  std::string error;
  if (zul_sim::load_sim_scenario(scenario_path, &scenario, &error) != 0) {
    std::fprintf(stderr, "zul_sim_modules: %s\n", error.c_str());
    return 1;
  }
  // Installed before the line is set up, so a signal during setup is remembered in g_stop and the
  // loop below is never entered. The zeroed flags leave SA_RESTART out.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  zul_sim::sim_module_bank bank(scenario, options);
  const int rc = bank.open();
  // rc is an errno number, which strerror turns into text. Setup failures end with 1, a bad
  // command line with 2.
  if (rc != 0) {
    std::fprintf(stderr, "zul_sim_modules: cannot set up the module line: %s\n", std::strerror(rc));
    return 1;
  }
  std::printf("zul_sim_modules: modules on %s (linked at %s)\n", bank.slave_path().c_str(), bank.link_path().c_str());
  // Stdout is fully buffered on a pipe; without the flush a waiting reader might not see the path
  // while the loop runs.
  std::fflush(stdout);
  while (!g_stop) bank.run_once(100);
  return 0;
}
