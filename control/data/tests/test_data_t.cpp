// Running statistics against hand-computed sequences.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "data_t.h"
#include "ringbuf.h"
#include "zul_test_env.h"

// Registered by address: copying or moving would alias the ring.
static_assert(!std::is_copy_constructible<data_t>::value && !std::is_copy_assignable<data_t>::value,
              "data_t is not copyable");
static_assert(!std::is_move_constructible<data_t>::value && !std::is_move_assignable<data_t>::value,
              "data_t is not movable");

namespace {

constexpr double EPS = 1e-12;

struct stats_case {
  const char* what;
  double band;
  unsigned count;
  std::vector<double> samples;
  bool reset_before_last;  // set reset just before the last sample
  // expected after the last sample
  double previous, average, variance, rolling_average, prev_rolling_average, rolling_variance;
  unsigned n_samples;
};

const double A11 = 2.0 / 11.0;  // weight of N = 10

TEST(data_t, sequences_give_hand_computed_statistics) {
  const stats_case cases[] = {
      // A jump from 0 restarts the rolling average; prev follows x because r was 0.
      {"first 5.0", 1.0, 10, {5.0}, false, 0.0, 5.0, 0.0, 5.0, 5.0, 0.0, 1},
      {"5.0 then 5.5", 1.0, 10, {5.0, 5.5}, false, 5.0, 5.25, 0.0625, (5.5 + 10 * 5.0) / 11, 5.0,
       A11 * 0.25 * (1 - A11), 2},
      // Inside the band from 0: averaged, but prev takes x because r was exactly 0.
      {"first 0.5 inside the band", 1.0, 10, {0.5}, false, 0.0, 0.5, 0.0, 0.5 / 11, 0.5, 0.0, 1},
      {"jump outside the band", 1.0, 10, {5.0, 7.0}, false, 5.0, 6.0, 1.0, 7.0, 5.0, A11 * 4 * (1 - A11), 2},
      {"reset before the second", 1.0, 10, {5.0, 5.5}, true, 5.0, 5.25, 0.0625, 5.5, 5.0, A11 * 0.25 * (1 - A11),
       2},
      {"band 0 restarts every sample", 0.0, 10, {1.0, 3.0}, false, 1.0, 2.0, 1.0, 3.0, 1.0, A11 * 4 * (1 - A11), 2},
      // Window holds 3..12 after twelve samples; mean 7.5, population variance (10^2 - 1) / 12.
      {"1 to 12", 0.0, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, false, 11.0, 7.5, 8.25, 12.0, 11.0,
       A11 * 1 * (1 - A11), 10},
      // N = 0 weighs like N = 1: the rolling variance stays 0 instead of -2 d^2.
      {"N 0, band 0", 0.0, 0, {1.0, 3.0}, false, 1.0, 2.0, 1.0, 3.0, 1.0, 0.0, 2},
      {"N 0, inside the band", 1.0, 0, {5.0, 5.5}, false, 5.0, 5.25, 0.0625, 5.5, 5.0, 0.0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    data_t d(c.band, c.count);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      if (c.reset_before_last && i + 1 == c.samples.size()) d.reset = true;
      d.set_current(c.samples[i]);
    }
    EXPECT_DOUBLE_EQ(c.samples.back(), d.current);
    EXPECT_NEAR(c.previous, d.previous, EPS);
    EXPECT_NEAR(c.average, d.average, EPS);
    EXPECT_NEAR(c.variance, d.variance, EPS);
    EXPECT_NEAR(std::sqrt(c.variance), d.std_dev, EPS);
    EXPECT_NEAR(c.rolling_average, d.rolling_average, EPS);
    EXPECT_NEAR(c.prev_rolling_average, d.prev_rolling_average, EPS);
    EXPECT_NEAR(c.rolling_variance, d.rolling_variance, EPS);
    EXPECT_FALSE(std::isnan(d.rolling_std_dev));
    EXPECT_NEAR(std::sqrt(c.rolling_variance), d.rolling_std_dev, EPS);
    EXPECT_EQ(c.n_samples, d.n_samples);
    EXPECT_FALSE(d.reset);
    EXPECT_EQ(c.band, d.avg_band);
    EXPECT_EQ(c.count, d.avg_count);
  }
}

TEST(data_t, window_is_overwritten_in_ring_order) {
  data_t d(0.0, 10);
  for (int v = 1; v <= 12; ++v) d.set_current(v);
  const double expect[10] = {11, 12, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expect[i], d.samples[i]) << i;
  EXPECT_EQ(10u, d.ring_size);
}

TEST(data_t, init_zeroes_the_head_and_keeps_the_window) {
  data_t d(1.0, 10);
  for (double v : {1.0, 2.0, 3.0}) d.set_current(v);
  d.reset = true;
  d.init(2.0, 5);
  const data_head_t& h = d.head();
  EXPECT_EQ(0.0, h.current);
  EXPECT_EQ(0.0, h.average);
  EXPECT_EQ(0.0, h.rolling_average);
  EXPECT_EQ(0.0, h.rolling_variance);
  EXPECT_EQ(2.0, h.avg_band);
  EXPECT_EQ(5u, h.avg_count);
  EXPECT_FALSE(d.reset);
  EXPECT_EQ(3u, d.n_samples);
  // The next sample joins the three kept ones.
  d.set_current(4.0);
  EXPECT_NEAR(2.5, d.average, EPS);
  EXPECT_EQ(0.0, d.previous);
  EXPECT_EQ(4.0, d.rolling_average);  // restarted from 0
}

TEST(data_t, head_is_the_first_88_bytes) {
  data_t d(1.0, 10);
  d.set_current(5.0);
  d.set_current(5.5);
  unsigned char bytes[88];
  std::memcpy(bytes, &d.head(), sizeof bytes);
  data_head_t copy;
  std::memcpy(&copy, bytes, sizeof copy);
  EXPECT_EQ(d.average, copy.average);
  EXPECT_EQ(d.rolling_average, copy.rolling_average);
  EXPECT_EQ(d.avg_count, copy.avg_count);
  EXPECT_EQ(d.std_dev, copy.std_dev);
  EXPECT_EQ(static_cast<const void*>(&d), static_cast<const void*>(&d.head()));
}

class data_t_env : public zul_test::env_fixture {};

TEST_F(data_t_env, exhausted_ring_table_keeps_window_values_and_records_once) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    static unsigned char storage[4];
    unsigned h = 0;
    while (ringbuf_init(&h, 1, 4, storage, false) == 0) {
    }
    data_t d(1.0, 10);
    if (d.ring != RINGBUF_BAD_HANDLE) _exit(10);
    for (int i = 0; i < 12; ++i) d.set_current(5.0);
    // No window: mean and variance keep their start values rather than averaging empty storage.
    if (d.average != 0.0 || d.variance != 0.0) _exit(11);
    // The rolling statistics do not need the window.
    if (d.rolling_average != 5.0 || d.current != 5.0) _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  const auto errs = env.take_errors();
  ASSERT_EQ(1u, errs.size());
  EXPECT_STREQ("data_t", errs[0].source);
  EXPECT_EQ(1, errs[0].code);
  EXPECT_EQ(1u, errs[0].count);  // recorded on change, not every sample
}

}  // namespace
