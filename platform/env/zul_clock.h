// The one clock of the programs.
//
// The monotonic clock times every stopwatch, time-out, pace and run time; the
// wall clock only dates things (file names, log stamps, calibration checks).
// Tests install a fake_clock and move time by hand.
#pragma once

#include <cstdint>
#include <ctime>

namespace zul {

class clock_source {
 public:
  virtual ~clock_source() = default;
  // Monotonic time in nanoseconds from an arbitrary origin.
  virtual int64_t monotonic_ns() = 0;
  // Wall-clock time.
  virtual struct timespec wall() = 0;
};

// Monotonic milliseconds / microseconds / nanoseconds.
int64_t mono_ms();
int64_t mono_us();
int64_t mono_ns();
// Wall clock, seconds since the epoch.
std::time_t wall_time();
struct timespec wall_timespec();

// Replace the clock (nullptr: back to the system clock). Not thread-safe; set it
// before the code under test runs.
void set_clock_source(clock_source* src);

// A clock that moves only when told to.
class fake_clock : public clock_source {
 public:
  explicit fake_clock(int64_t start_ms = 1000000, std::time_t wall_start = 1767225600 /* 2026-01-01 */);
  int64_t monotonic_ns() override { return mono_ns_; }
  struct timespec wall() override;
  void advance_ms(int64_t ms) { mono_ns_ += ms * 1000000; wall_ns_ += ms * 1000000; }
  void set_wall(std::time_t t) { wall_ns_ = static_cast<int64_t>(t) * 1000000000; }

 private:
  int64_t mono_ns_;
  int64_t wall_ns_;
};

// Installs a fake clock for the lifetime of the object.
class scoped_fake_clock : public fake_clock {
 public:
  explicit scoped_fake_clock(int64_t start_ms = 1000000, std::time_t wall_start = 1767225600)
      : fake_clock(start_ms, wall_start) {
    set_clock_source(this);
  }
  scoped_fake_clock(const scoped_fake_clock&) = delete;
  scoped_fake_clock& operator=(const scoped_fake_clock&) = delete;
  ~scoped_fake_clock() override { set_clock_source(nullptr); }
};

}  // namespace zul
