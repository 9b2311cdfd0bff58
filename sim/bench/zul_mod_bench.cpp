// Benchmark of one poll cycle over the connected module slots.
//
// Runs the simulated modules on a pseudo-terminal behind the simulated select
// lines, connects one module of each type, then times full data sweeps over
// those slots and sets them against what the line rate allows for the bytes
// exchanged (115200 baud, 8N1: 10 bits a byte). A pty does not pace bytes at the
// line rate, so here the ratio shows the software's own cost per exchange.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gpio_sim.h"
#include "mux_control.h"
#include "sim_module_bank.h"
#include "tav_err.h"
#include "zul_modules.h"

namespace {

constexpr double kBaud = 115200.0;
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit

// Counts what crosses the line on top of the multiplexer.
class counting_link : public ZUL_MODULE_LINK {
 public:
  explicit counting_link(ZUL_MODULE_LINK* inner) : inner_(inner) {}
  int write(std::string text, unsigned char channel) override {
    bytes += text.size() + 2;  // CR LF
    ++exchanges;
    if (channel != last_channel_) ++switches;
    last_channel_ = channel;
    return inner_->write(std::move(text), channel);
  }
  int read(char* buffer, int size, int* length) override {
    const int rc = inner_->read(buffer, size, length);
    if (rc == 0) bytes += static_cast<unsigned long>(*length) + 2;  // the reply and its CR LF
    return rc;
  }
  void reply_refused() override { inner_->reply_refused(); }
  unsigned long bytes = 0, exchanges = 0, switches = 0;

 private:
  ZUL_MODULE_LINK* inner_;
  int last_channel_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  char tmpl[] = "/tmp/zul_mod_bench_XXXXXX";
  const char* root = mkdtemp(tmpl);
  if (root == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  // The folder's random name keeps the prefix apart from a run in another pid namespace.
  const std::string prefix = "bench" + std::to_string(getpid()) + std::string(root).substr(std::strlen(root) - 6) + "_";
  const std::string gpio_path = std::string(root) + "/run/gpio_sim";
  std::filesystem::create_directories(std::string(root) + "/run");
  setenv("ZUL_ROOT", root, 1);
  setenv("ZUL_IPC_PREFIX", prefix.c_str(), 1);
  setenv("ZUL_GPIO_SIM", gpio_path.c_str(), 1);
  auto gpio = zul::gpio_sim::state::open(gpio_path);
  const TAV_ERR_SHM* store = new TAV_ERR_SHM();
  if (!gpio || store->status != 0) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }

  const std::vector<std::pair<unsigned, const char*>> fitted = {
      {0, "H2O"}, {2, "SF6"}, {4, "SO2"}, {6, "O2"}, {9, "PSI"}};
  zul_sim::sim_scenario scenario;
  for (const auto& [slot, type] : fitted) {
    zul_sim::sim_module_spec s;
    s.type = type;
    s.sn = std::string(type) + "-B";
    s.reading = 10.0 + slot;
    scenario.slots[slot] = s;
  }
  int rc = 0;
  {
    zul_sim::sim_module_bank bank(scenario);
    if (bank.start() != 0) {
      std::fprintf(stderr, "simulated modules did not start\n");
      return 1;
    }
    counting_link link(ZUL_MUX::getInstance());
    static char reply_buf[257];
    std::vector<std::unique_ptr<ZUL_MODULE>> modules;
    for (const auto& [slot, type] : fitted) {
      modules.push_back(std::make_unique<ZUL_MODULE>(static_cast<unsigned char>(slot), reply_buf, 256, &link));
      if (modules.back()->probe_module() != 0) {
        std::fprintf(stderr, "slot %u (%s) did not connect\n", slot, type);
        rc = 1;
      }
    }
    if (rc == 0) {
      link.bytes = link.exchanges = link.switches = 0;
      std::vector<double> times_ms;
      for (int c = 0; c < cycles; ++c) {
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& m : modules) m->probe_module();
        const auto t1 = std::chrono::steady_clock::now();
        times_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
      std::sort(times_ms.begin(), times_ms.end());
      double mean = 0;
      for (double t : times_ms) mean += t;
      mean /= static_cast<double>(times_ms.size());
      const double bytes_per_cycle = static_cast<double>(link.bytes) / cycles;
      const double bound_ms = bytes_per_cycle * kBitsPerByte / kBaud * 1000.0;
      const double settle_ms = static_cast<double>(link.switches) / cycles * 1.0;
      std::printf("poll cycle over %zu connected slots, %d cycles\n", modules.size(), cycles);
      std::printf("  exchanges per cycle     %.1f\n", static_cast<double>(link.exchanges) / cycles);
      std::printf("  bytes per cycle         %.1f\n", bytes_per_cycle);
      std::printf("  measured cycle time     mean %.2f ms, median %.2f ms, min %.2f ms, max %.2f ms\n", mean,
                  times_ms[times_ms.size() / 2], times_ms.front(), times_ms.back());
      std::printf("  line-rate bound         %.2f ms (115200 baud, 8N1)\n", bound_ms);
      std::printf("  ratio measured / bound  %.2f\n", mean / bound_ms);
      std::printf("  of which switch settling %.1f ms (1 ms per channel change)\n", settle_ms);
      std::printf("  note: a pseudo-terminal does not pace bytes at the line rate; on the board the\n"
                  "        cycle cannot be shorter than the bound. Each empty slot visited adds 500 ms.\n");
    }
  }
  tav_ipc_clean(prefix);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
