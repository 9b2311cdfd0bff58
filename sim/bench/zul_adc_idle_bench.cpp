// Prints the CPU use of zul_adc while it idles at 18 bit against the simulated
// converter, which paces readings like the chip (3.75 per second per channel).
// Usage: zul_adc_idle_bench [seconds]   (default 10)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ctrl_msg.h"
#include "sim_mcp3424.h"
#include "tav_shm.h"
#include "zul_signal.h"
#include "zul_clock.h"
#include "zul_files.h"
#include "zul_paths.h"

namespace {

// utime + stime of a process in clock ticks; -1 when unreadable.
long long cpu_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The second field is the command name in parentheses and may itself hold spaces or ')', so the
  // search starts from the end.
  const auto close = all.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping ") " lands on field 3, which is why the count starts at 3; utime is field 14 and
  // stime field 15.
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so such an argument reaches the usage text too.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: zul_adc_idle_bench [seconds]\n");
    return 2;
  }
  char root_tmpl[] = "/tmp/zul_adc_bench_XXXXXX";
  if (!mkdtemp(root_tmpl)) return 1;
  const std::string root = root_tmpl;
  const std::string prefix = "bench" + std::to_string(getpid()) + "_";
  // Set before the queue and the simulator are built and before the fork, so this process and
  // zul_adc get the same root and prefix.
  setenv("ZUL_ROOT", root.c_str(), 1);
  setenv("ZUL_IPC_PREFIX", prefix.c_str(), 1);
  zul::make_dirs(zul::root_path(zul::CFG_DIR));

  int rc = 1;
  {
    // The queue and the simulator live in this inner block so that their destructors have run
    // before the IPC objects and the folder are removed below.
    TAV_QUEUE ctrl(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
    sim_adc::simulated_mcp3424 sim;
    if (ctrl.status != 0 || sim.start() != 0) {
      std::fprintf(stderr, "zul_adc_idle_bench: set-up failed\n");
    } else {
      const pid_t pid = fork();
      if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execl(ZUL_ADC_BIN, "zul_adc", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
      }
      // Wait for the start-up notice (bounded), then measure.
      bool started = false;
      // 2000 tries 10 ms apart give about 20 s; a failed fork (pid -1) skips the loop.
      for (int i = 0; pid > 0 && i < 2000 && !started; ++i) {
        started = ctrl.peek() > 0;
        if (!started) usleep(10000);
      }
      if (started) {
        const uint64_t conv0 = sim.conversions(0);
        const long long t0 = cpu_ticks(pid);
        const int64_t w0 = zul::mono_ms();
        sleep(static_cast<unsigned>(seconds));
        const long long t1 = cpu_ticks(pid);
        const int64_t wall_ms = zul::mono_ms() - w0;
        const uint64_t passes = sim.conversions(0) - conv0;
        // With 100 ticks a second, 5 ticks are 50 ms of CPU, which over a 10000 ms window prints
        // as 0.50 %.
        const double cpu_ms = static_cast<double>(t1 - t0) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        std::printf("zul_adc idle at 18 bit: %.2f %% CPU (%.0f ms CPU in %lld ms), %llu passes, %.0f ms per pass\n",
                    100.0 * cpu_ms / static_cast<double>(wall_ms), cpu_ms, static_cast<long long>(wall_ms),
                    static_cast<unsigned long long>(passes),
                    passes ? static_cast<double>(wall_ms) / static_cast<double>(passes) : 0.0);
        rc = 0;
      } else {
        std::fprintf(stderr, "zul_adc_idle_bench: zul_adc did not start\n");
      }
      // Keeps the -1 of a failed fork away from waitpid, where it would mean any child.
      if (pid > 1) {
        zul_test::signal_child(pid, SIGTERM);  // refused when it has ended already: reaped all the same
        waitpid(pid, nullptr, 0);
      }
    }
    sim.stop();
  }
  tav_ipc_clean(prefix);
  const std::string rm = "rm -rf '" + root + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "zul_adc_idle_bench: %s left behind\n", root.c_str());
  return rc;
}
