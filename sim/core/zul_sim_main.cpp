// zul_sim: runs the simulated instrument until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_relay.h"
#include "progress_channel.h"
#include "sim_setup.h"
#include "update_player.h"
#include "usb_stick.h"
#include "zul_paths.h"
#include "zul_sim.h"

namespace {

// The one link between the signal handler and the loops: the handler does nothing but store the
// flag, since a signal can interrupt any code, and play_update and the simulator's run loop are
// handed the same flag to end on.
std::atomic<bool> g_stop{false};
void on_stop(int) { g_stop.store(true); }

// SIGINT and SIGTERM end the run through g_stop; a peer that goes away is seen as a write error.
void catch_stop_signals() {
  // Zeroing leaves sa_flags without SA_RESTART, so a blocking wait such as poll returns early with
  // EINTR on a signal and its caller gets to look at g_stop.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// The stream decides the exit code: help that was asked for goes to stdout and gives 0, a wrong
// call goes to stderr and gives 2.
int usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: zul_sim [--quiet] SCENARIO.json   run the simulated instrument (needs ZUL_ROOT, ZUL_GPIO_SIM)\n"
               "       zul_sim setup                     prepare ZUL_ROOT and write the demo configuration\n"
               "       zul_sim console ttyS2|ttyS4       connect this terminal to a service console\n"
               "       zul_sim update-progress [success|failure]\n"
               "                                         play an update on the progress socket to one display\n"
               "       zul_sim hose vessel|capped|open [LEAK_PSI_S]\n"
               "                                         the operator moves the hose of the running simulator\n"
               "                                         (capped: on a shut fitting, holding air; LEAK_PSI_S: its leak)\n"
               "       zul_sim usb plug [update]|unplug  plug (with an update on it) or pull the simulated USB stick (/dev/sda1)\n");
  return to == stderr ? 2 : 0;
}

}  // namespace

// Subcommands are matched by word and argument count before anything is taken as a scenario. What
// matches none falls through to the option loop, so "setup x" ends in the usage text there as two
// paths.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") return usage(stdout);
  if (cmd == "setup" && argc == 2) {
    std::string err;
    zul_sim::setup_options so;
    so.replace_cfg = true;
    if (zul_sim::prepare_root(so, &err) != 0) {
      std::fprintf(stderr, "zul_sim: %s\n", err.c_str());
      return 1;
    }
    return 0;
  }
  if (cmd == "console" && argc == 3) {
    const std::string port = argv[2];
    if (port != "ttyS2" && port != "ttyS4") return usage();
    const std::string sock =
        zul::root_path(port == "ttyS2" ? zul_sim::SIM_CONSOLE_SOCKET_A : zul_sim::SIM_CONSOLE_SOCKET_B);
    const int rc = zul_sim::console_client(sock, STDIN_FILENO, STDOUT_FILENO);
    // The nonzero result is read as an errno value for the message; the exit code is just 0 or 1.
    if (rc != 0) std::fprintf(stderr, "zul_sim: cannot connect to %s: %s\n", sock.c_str(), std::strerror(rc));
    return rc == 0 ? 0 : 1;
  }

  if (cmd == "hose" && (argc == 3 || argc == 4)) {
    // Arguments go unchecked into the line format of apply_gas_command: "hose capped 0.5" becomes
    // "hose capped" and "hose_leak 0.5". Sent as one text, both lines take effect or neither does.
    std::string text = std::string("hose ") + argv[2] + "\n";
    if (argc == 4) text += std::string("hose_leak ") + argv[3] + "\n";
    std::string err;
    const int rc = zul_sim::send_gas_command(text, 3000, &err);
    if (rc != 0) {
      std::fprintf(stderr, "zul_sim: %s\n", err.c_str());
      return rc;
    }
    std::printf("hose %s%s%s\n", argv[2], argc == 4 ? ", leak psi/s " : "", argc == 4 ? argv[3] : "");
    return 0;
  }

  if (cmd == "usb" && (argc == 3 || argc == 4)) {
    const std::string what = argv[2];
    const bool update = argc == 4 && std::string(argv[3]) == "update";
    // Leaves three forms: "plug", "plug update" and "unplug". "unplug update" and "plug x" get the
    // usage text.
    if ((what != "plug" && what != "unplug") || (argc == 4 && (what != "plug" || !update))) return usage();
    std::string err;
    if ((what == "plug" ? zul_sim::usb_plug(&err, update) : zul_sim::usb_unplug(&err)) != 0) {
      std::fprintf(stderr, "zul_sim: %s\n", err.c_str());
      return 1;
    }
    if (what == "plug")
      std::printf("zul_sim: stick %s mounted at %s%s\n", zul_sim::SIM_USB_DEVICE,
                  zul::root_path(zul_sim::SIM_USB_MOUNT_DIR).c_str(), update ? ", with an update" : "");
    else
      std::printf("zul_sim: stick %s unplugged\n", zul_sim::SIM_USB_DEVICE);
    return 0;
  }

  if (cmd == "update-progress" && argc <= 3) {
    const std::string outcome = argc == 3 ? argv[2] : "success";
    if (outcome != "success" && outcome != "failure") return usage();
    zul_sim::update_play_options po;
    po.socket_path = swu::default_progress_socket();
    po.success = outcome == "success";
    catch_stop_signals();
    const int rc = zul_sim::play_update(po, g_stop, stdout);
    // A result of 2 from play_update also exits with 0; other codes pass through unchanged.
    return rc == 2 ? 0 : rc;
  }

  zul_sim::instrument_options opts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quiet") {
      opts.status_out = nullptr;
    } else if (!a.empty() && a[0] != '-' && opts.scenario_path.empty()) {
      opts.scenario_path = a;
    } else {
      return usage();
    }
  }
  if (opts.scenario_path.empty()) return usage();

  // Installed before start, so that an early SIGINT sets the flag instead of killing the process
  // halfway through the setup; the run then ends by way of stop, which removes the ready file.
  catch_stop_signals();

  zul_sim::sim_instrument sim(opts);
  std::string err;
  if (const int rc = sim.start(&err)) {
    std::fprintf(stderr, "zul_sim: %s (%d)\n", err.c_str(), rc);
    return 1;
  }
  std::printf("zul_sim: running %s under %s\n", opts.scenario_path.c_str(), zul::root_dir().c_str());
  // stdout is fully buffered when it is a pipe or a file, so without the flush a waiting script
  // would not see this line yet.
  std::fflush(stdout);
  sim.run(g_stop);
  sim.stop();
  return 0;
}
