// The simulated MCP3424 as a program: serves the attribute folder until SIGINT or
// SIGTERM, or changes one input of the inputs file and exits.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim_mcp3424.h"

namespace {

// Set by the signal handler and read by the wait loop in main; volatile sig_atomic_t is a type the
// language lets a handler store to.
volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: zul_sim_adc [--time-scale F] [--dir DIR]      serve the converter\n"
               "       zul_sim_adc psi CH VALUE | volts CH VALUE      set a channel's input\n"
               "       zul_sim_adc fault CH none|garbage|empty|overflow\n"
               "       zul_sim_adc refuse-scale CH on|off | refuse-rate on|off\n");
  return 2;
}

bool parse_channel(const char* s, unsigned* ch) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  // end == s means no digits were found, and a character left at *end refuses input such as "1x".
  // strtoul accepts a minus sign and wraps, so "-1" becomes the largest unsigned long and fails
  // the range check.
  if (end == s || *end != '\0' || v >= sim_adc::CHANNELS) return false;
  *ch = static_cast<unsigned>(v);
  return true;
}

bool parse_double(const char* s, double* out) {
  char* end = nullptr;
  *out = std::strtod(s, &end);
  // *out is written even when the text is refused, so a caller may use it only after true.
  return end != s && *end == '\0';
}

bool parse_on_off(const char* s, bool* out) {
  // The comma operator stores the value first and then yields true as the result.
  if (std::strcmp(s, "on") == 0) return *out = true, true;
  if (std::strcmp(s, "off") == 0) return *out = false, true;
  return false;
}

int set_input(int argc, char** argv) {
  sim_adc::inputs in;
  if (in.status() != 0) {
    std::fprintf(stderr, "zul_sim_adc: cannot open %s: %s\n", sim_adc::inputs::default_path().c_str(),
                 std::strerror(in.status()));
    return 1;
  }
  const std::string cmd = argv[1];
  unsigned ch = 0;
  double v = 0;
  bool on = false;
  // argc is tested before argv[2] and argv[3] are parsed; a wrong count or a bad value falls
  // through the other commands to usage().
  if ((cmd == "psi" || cmd == "volts") && argc == 4 && parse_channel(argv[2], &ch) && parse_double(argv[3], &v))
    return (cmd == "psi" ? in.set_psi(ch, v) : in.set_volts(ch, v)) ? 0 : 1;
  if (cmd == "fault" && argc == 4 && parse_channel(argv[2], &ch)) {
    const std::string f = argv[3];
    const sim_adc::raw_fault fault = f == "garbage" ? sim_adc::RAW_GARBAGE
                                     : f == "empty" ? sim_adc::RAW_EMPTY
                                     : f == "overflow" ? sim_adc::RAW_OVERFLOW
                                                       : sim_adc::RAW_OK;
    // An unknown word ends up as RAW_OK just like "none", so the word itself has to tell them
    // apart: "none" goes on with RAW_OK, "foo" gets the usage text.
    if (f != "none" && fault == sim_adc::RAW_OK) return usage();
    return in.set_raw_fault(ch, fault) ? 0 : 1;
  }
  if (cmd == "refuse-scale" && argc == 4 && parse_channel(argv[2], &ch) && parse_on_off(argv[3], &on))
    return in.set_refuse_scale_write(ch, on) ? 0 : 1;
  if (cmd == "refuse-rate" && argc == 3 && parse_on_off(argv[2], &on)) return in.set_refuse_rate_write(on) ? 0 : 1;
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && argv[1][0] != '-') return set_input(argc, argv);

  sim_adc::options opts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A NaN, which strtod accepts, fails the >= 0 comparison and ends in usage().
    if (a == "--time-scale" && i + 1 < argc && parse_double(argv[i + 1], &opts.time_scale) && opts.time_scale >= 0) {
      ++i;
    } else if (a == "--dir" && i + 1 < argc) {
      opts.dir = argv[++i];
    } else {
      return usage();
    }
  }
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Blocked until sigsuspend, so a stop request cannot slip in between the check and the wait.
  sigset_t stop_set, old_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGINT);
  sigaddset(&stop_set, SIGTERM);
  // old_set keeps the mask from before the block, which sigsuspend puts back for the length of its
  // wait.
  pthread_sigmask(SIG_BLOCK, &stop_set, &old_set);

  sim_adc::simulated_mcp3424 sim(opts);
  if (const int rc = sim.start(); rc != 0) {
    std::fprintf(stderr, "zul_sim_adc: cannot set up %s: %s\n", sim.dir().c_str(), std::strerror(rc));
    return 1;
  }
  std::printf("zul_sim_adc: serving %s\n", sim.dir().c_str());
  // stdout is fully buffered when it is a pipe or a file; without the flush a process waiting for
  // this line might not see it until exit.
  std::fflush(stdout);
  while (!g_stop) sigsuspend(&old_set);
  sim.stop();
  return 0;
}
