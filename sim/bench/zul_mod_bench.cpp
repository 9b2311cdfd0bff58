// Benchmarks of the module line.
//
// Runs the simulated modules on a pseudo-terminal behind the simulated select
// lines and sets what the software takes against what the line itself allows
// (115200 baud, 8N1: 10 bits a byte):
//  - the poll cycle: one module of each type connected, full data sweeps over
//    those slots, against the line time of the bytes exchanged;
//  - a round of the nine bays as zul_mod runs it (nine passes: each bay once and
//    each of the slots 9-11 three times), a module in every bay and none in
//    9-11, against the line time of its exchanges plus 500 ms for each empty
//    slot visited and 1 ms of switch settling for each channel change.
// A pty does not pace bytes at the line rate, so here the figures show the
// software's own cost on top of the line.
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
#include "zul_mod_service.h"
#include "zul_modules.h"

namespace {

constexpr double kBaud = 115200.0;
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
constexpr double kEmptySlotMs = 500.0;  // the read time-out an empty slot costs
constexpr double kSwitchSettleMs = 1.0;  // settling of the analogue switch per channel change
constexpr double kCycleGoalRatio = 1.5;

double line_ms(double bytes) { return bytes * kBitsPerByte / kBaud * 1000.0; }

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
    if (rc == ERR_TIMEOUT) ++timeouts;
    return rc;
  }
  void reply_refused() override { inner_->reply_refused(); }
  void reset() { bytes = exchanges = switches = timeouts = 0; }
  unsigned long bytes = 0, exchanges = 0, switches = 0, timeouts = 0;

 private:
  ZUL_MODULE_LINK* inner_;
  int last_channel_ = -1;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

zul_sim::sim_scenario scenario_of(const std::vector<std::pair<unsigned, const char*>>& fitted) {
  zul_sim::sim_scenario scenario;
  for (const auto& [slot, type] : fitted) {
    zul_sim::sim_module_spec s;
    s.type = type;
    s.sn = std::string(type) + "-B";
    s.reading = 10.0 + slot;
    scenario.slots[slot] = s;
  }
  return scenario;
}

// The poll cycle over five connected slots: 0 when it ran.
int poll_cycle(int cycles) {
  const std::vector<std::pair<unsigned, const char*>> fitted = {
      {0, "H2O"}, {2, "SF6"}, {4, "SO2"}, {6, "O2"}, {9, "PSI"}};
  zul_sim::sim_module_bank bank(scenario_of(fitted));
  if (bank.start() != 0) {
    std::fprintf(stderr, "simulated modules did not start\n");
    return 1;
  }
  counting_link link(ZUL_MUX::getInstance());
  static char reply_buf[257];
  std::vector<std::unique_ptr<ZUL_MODULE>> modules;
  int rc = 0;
  for (const auto& [slot, type] : fitted) {
    modules.push_back(std::make_unique<ZUL_MODULE>(static_cast<unsigned char>(slot), reply_buf, 256, &link));
    if (modules.back()->probe_module() != 0) {
      std::fprintf(stderr, "slot %u (%s) did not connect\n", slot, type);
      rc = 1;
    }
  }
  if (rc != 0) return rc;
  link.reset();
  const unsigned long waits_before = ZUL_MUX::getInstance()->quiet_waits();
  std::vector<double> times_ms;
  for (int c = 0; c < cycles; ++c) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& m : modules) m->probe_module();
    const auto t1 = std::chrono::steady_clock::now();
    times_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  double mean = 0;
  for (double t : times_ms) mean += t;
  mean /= static_cast<double>(times_ms.size());
  const double bytes_per_cycle = static_cast<double>(link.bytes) / cycles;
  const double bound_ms = line_ms(bytes_per_cycle);
  const double settle_ms = static_cast<double>(link.switches) / cycles * kSwitchSettleMs;
  std::sort(times_ms.begin(), times_ms.end());
  std::printf("poll cycle over %zu connected slots, %d cycles\n", modules.size(), cycles);
  std::printf("  exchanges per cycle     %.1f\n", static_cast<double>(link.exchanges) / cycles);
  std::printf("  bytes per cycle         %.1f\n", bytes_per_cycle);
  std::printf("  measured cycle time     mean %.2f ms, median %.2f ms, min %.2f ms, max %.2f ms\n", mean,
              median(times_ms), times_ms.front(), times_ms.back());
  std::printf("  line-rate bound         %.2f ms (115200 baud, 8N1)\n", bound_ms);
  std::printf("  of which switch settling %.1f ms (1 ms per channel change)\n", settle_ms);
  std::printf("  commands that waited for a quiet line: %lu of %lu\n",
              ZUL_MUX::getInstance()->quiet_waits() - waits_before, link.exchanges);
  std::printf("module poll cycle, %zu connected slots: %.2fx its line-rate bound, %.2f of %.2f ms (goal: <= %.1fx)\n",
              modules.size(), mean / bound_ms, mean, bound_ms, kCycleGoalRatio);
  return 0;
}

// Rounds of the nine bays through the module manager's own passes: 0 when it ran.
int nine_bay_round(int rounds) {
  static const char* const kTypes[] = {"H2O", "SF6", "SO2", "O2"};
  std::vector<std::pair<unsigned, const char*>> fitted;
  for (unsigned bay = 0; bay < 9; ++bay) fitted.emplace_back(bay, kTypes[bay % 4]);
  zul_sim::sim_module_bank bank(scenario_of(fitted));
  if (bank.start() != 0) {
    std::fprintf(stderr, "simulated modules did not start\n");
    return 1;
  }
  counting_link link(ZUL_MUX::getInstance());
  ZUL_MOD_SERVICE service(&link);
  if (service.start() != 0) {
    std::fprintf(stderr, "the module manager's queues did not open\n");
    return 1;
  }
  for (const auto& f : fitted) {
    if (service.module(f.first) == nullptr || !service.module(f.first)->is_connected()) {
      std::fprintf(stderr, "bay %u (%s) did not connect\n", f.first, f.second);
      return 1;
    }
  }
  const unsigned long waits_before = ZUL_MUX::getInstance()->quiet_waits();
  unsigned long commands = 0;
  std::vector<double> times_ms, goals_ms;
  double line_total = 0;
  unsigned long empty = 0, switches = 0;
  for (int r = 0; r < rounds; ++r) {
    link.reset();
    const auto t0 = std::chrono::steady_clock::now();
    for (int pass = 0; pass < 9; ++pass) service.run_pass();
    const auto t1 = std::chrono::steady_clock::now();
    times_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    line_total = line_ms(static_cast<double>(link.bytes));
    empty = link.timeouts;
    switches = link.switches;
    commands += link.exchanges;
    goals_ms.push_back(line_total + kEmptySlotMs * static_cast<double>(empty) + kSwitchSettleMs * static_cast<double>(switches));
  }
  const double measured = median(times_ms), goal = median(goals_ms);
  std::printf("round of the nine bays (nine passes), a module in each bay, slots 9-11 empty, %d rounds\n", rounds);
  std::printf("  measured round          median %.1f ms, min %.1f ms, max %.1f ms\n", measured,
              *std::min_element(times_ms.begin(), times_ms.end()), *std::max_element(times_ms.begin(), times_ms.end()));
  std::printf("  line time of its bytes  %.1f ms; empty slots visited %lu x 500 ms; channel changes %lu x 1 ms\n",
              line_total, empty, switches);
  std::printf("  commands that waited for a quiet line: %lu of %lu (a channel change leaves nothing to wait for)\n",
              ZUL_MUX::getInstance()->quiet_waits() - waits_before, commands);
  std::printf("nine-bay round: %.0f ms (goal: <= %.0f ms, the line time of its exchanges + 500 ms per empty slot "
              "+ 1 ms per channel change)\n",
              measured, goal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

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
  int rc = 1;
  if (!gpio || store->status != 0) {
    std::fprintf(stderr, "set-up failed\n");
  } else {
    rc = poll_cycle(cycles);
    // The next layout is another pty: the multiplexer opens it afresh.
    delete ZUL_MUX::getInstance();
    if (rc == 0) rc = nine_bay_round(rounds);
    delete ZUL_MUX::getInstance();
  }
  tav_ipc_clean(prefix);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
