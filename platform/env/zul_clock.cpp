#include "zul_clock.h"

namespace zul {
namespace {

class system_clock_source : public clock_source {
 public:
  int64_t monotonic_ns() override {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  struct timespec wall() override {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
  }
};

system_clock_source g_system_clock;
clock_source* g_clock = &g_system_clock;

}  // namespace

void set_clock_source(clock_source* src) { g_clock = src ? src : &g_system_clock; }

int64_t mono_ns() { return g_clock->monotonic_ns(); }
int64_t mono_us() { return mono_ns() / 1000; }
int64_t mono_ms() { return mono_ns() / 1000000; }
struct timespec wall_timespec() { return g_clock->wall(); }
std::time_t wall_time() { return g_clock->wall().tv_sec; }

fake_clock::fake_clock(int64_t start_ms, std::time_t wall_start)
    : mono_ns_(start_ms * 1000000), wall_ns_(static_cast<int64_t>(wall_start) * 1000000000) {}

struct timespec fake_clock::wall() {
  struct timespec ts {};
  ts.tv_sec = static_cast<std::time_t>(wall_ns_ / 1000000000);
  ts.tv_nsec = static_cast<long>(wall_ns_ % 1000000000);
  return ts;
}

}  // namespace zul
