#include "data_t.h"

#include <algorithm>
#include <cmath>

#include "ringbuf.h"
#include "tav_err.h"

namespace {
constexpr const char* SRC = "data_t";
constexpr int LINE_RING_WRITE = 101;  // writing a sample into the window failed
constexpr int LINE_RING_QUERY = 102;  // asking the window for its head or tail failed
}  // namespace

data_t::data_t(double avg_band, unsigned avg_count) {
  this->avg_band = avg_band;
  this->avg_count = avg_count;
  // A failed init leaves the all-ones handle; every later ring call then answers 1.
  (void)ringbuf_init(&ring, sizeof(double), WINDOW, samples, false);
}

void data_t::init(double avg_band, unsigned avg_count) {
  static_cast<data_head_t&>(*this) = data_head_t{};
  this->avg_band = avg_band;
  this->avg_count = avg_count;
  reset = false;
}

void data_t::note_fault(uint8_t& last, unsigned rc, int line) {
  if (rc == last) return;
  last = static_cast<uint8_t>(rc);
  if (rc != 0) tav_err_record(SRC, line, static_cast<TAV_ERR_T>(rc), static_cast<int>(ring));
}

bool data_t::update_window() {
  uint32_t first = 0;
  uint32_t n = WINDOW;
  if (n_samples < WINDOW) {
    // Fewer than ten taken: the ring's entries from its tail up to its head.
    unsigned head_idx = 0, tail_idx = 0;
    unsigned rc = ringbuf_get_head_idx(ring, &head_idx);
    if (rc == 0) rc = ringbuf_get_tail_idx(ring, &tail_idx);
    note_fault(query_fault_, rc, LINE_RING_QUERY);
    if (rc != 0) return false;
    first = tail_idx;
    n = (head_idx + WINDOW - tail_idx) % WINDOW;
    if (n == 0) n = WINDOW;
  }
  double avg = 0;
  for (uint32_t k = 0; k < n; ++k) avg += samples[(first + k) % WINDOW] / n;
  double var = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const double d = samples[(first + k) % WINDOW] - avg;
    var += d * d;
  }
  average = avg;
  variance = var / n;
  std_dev = std::sqrt(variance);
  return true;
}

void data_t::set_current(double x) {
  previous = current;
  current = x;
  if (n_samples < WINDOW) ++n_samples;

  const unsigned rc = ringbuf_write(ring, &x);
  const unsigned write_rc = (rc == 3) ? 0 : rc;
  note_fault(write_fault_, write_rc, LINE_RING_WRITE);
  // A window the sample never reached would give averages of stale storage: keep the last ones.
  if (write_rc == 0) update_window();

  const double n_weight = avg_count;
  const double r = rolling_average;
  prev_rolling_average = r;
  if (avg_band != 0 && std::fabs(x - r) <= avg_band && !reset) {
    rolling_average = (x + n_weight * r) / (n_weight + 1);
  } else {
    rolling_average = x;
    rolling_variance = 0;
    reset = false;
  }
  if (r == 0) prev_rolling_average = x;

  // N = 0 acts as N = 1: a weight above 1 would make the variance negative.
  const double alpha = std::min(1.0, 2.0 / (n_weight + 1));
  const double d = x - prev_rolling_average;
  rolling_variance = (rolling_variance + alpha * d * d) * (1 - alpha);
  rolling_std_dev = std::sqrt(rolling_variance);
}
