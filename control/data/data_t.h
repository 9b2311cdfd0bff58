// Running statistics of one measured quantity: the last value, the mean and
// population variance of the last ten samples, and a rolling average with an
// exponentially weighted variance that restarts when the value jumps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_head.h"

class data_t : public data_head_t {
 public:
  // Samples kept in the window.
  static constexpr uint32_t WINDOW = 10;

  // Head zero, band and count set, and a ring of ten doubles over samples.
  data_t(double avg_band, unsigned avg_count);
  // The ring is registered by the address of samples, so an object never moves.
  data_t(const data_t&) = delete;
  data_t& operator=(const data_t&) = delete;
  data_t(data_t&&) = delete;
  data_t& operator=(data_t&&) = delete;
  // Leaves the ring's table entry in place; entries are never given back.
  ~data_t() = default;

  // Zeroes the published head and sets band and count; the window stays.
  void init(double avg_band, unsigned avg_count);
  // Adds one sample and updates every statistic.
  void set_current(double x);

  // The published head, copied byte for byte into the ADC area.
  const data_head_t& head() const { return *this; }

  bool reset = false;       // restart the rolling average at the next sample
 private:
  // Last ring faults recorded, so a broken ring is recorded on change only (padding bytes).
  uint8_t write_fault_ = 0;
  uint8_t query_fault_ = 0;

 public:
  uint32_t n_samples = 0;   // samples taken, at most WINDOW
  uint32_t ring = 0;        // ring-buffer handle over samples
  uint32_t ring_size = WINDOW;
  double samples[WINDOW] = {};

 private:
  // Mean and population variance of the window into average / variance; false when the ring failed.
  bool update_window();
  void note_fault(uint8_t& last, unsigned rc, int line);
};

// GCC allows offsetof here (no virtual bases); the class is not standard-layout only because of the base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(data_t) == 184, "data_t is 184 bytes");
static_assert(offsetof(data_t, reset) == 88, "reset at 88");
static_assert(offsetof(data_t, n_samples) == 92, "n_samples at 92");
static_assert(offsetof(data_t, ring) == 96, "ring at 96");
static_assert(offsetof(data_t, ring_size) == 100, "ring_size at 100");
static_assert(offsetof(data_t, samples) == 104, "samples at 104");
#pragma GCC diagnostic pop
