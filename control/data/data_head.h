// The published head of a running statistic: the first 88 bytes of data_t,
// copied byte for byte into the ADC shared area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct data_head_t {
  double previous = 0;              // the value before current
  double current = 0;               // the last value
  double average = 0;               // mean of the window
  double rolling_average = 0;       // rolling average
  double prev_rolling_average = 0;  // rolling_average before the last sample
  double avg_band = 0;              // jump band of the rolling average; 0 = no rolling
  uint32_t avg_count = 0;           // weight N of the rolling average
  double rolling_variance = 0;      // exponentially weighted variance
  double rolling_std_dev = 0;       // its square root
  double variance = 0;              // population variance of the window
  double std_dev = 0;               // its square root
};

static_assert(sizeof(data_head_t) == 88, "published statistics head is 88 bytes");
static_assert(offsetof(data_head_t, avg_count) == 48 && offsetof(data_head_t, rolling_variance) == 56 &&
                  offsetof(data_head_t, std_dev) == 80,
              "published statistics head layout");
static_assert(std::is_trivially_copyable<data_head_t>::value, "copied byte for byte");
