// ZUL_GPIO_CHIPS and ZUL_GPIO driven against the simulated chips, whose fault
// injection reaches every failure code.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "gpio_control.h"
#include "gpio_sim.h"
#include "zul_test_env.h"

namespace {

using zul::gpio_sim::FAULT_NONE;
using zul::gpio_sim::FAULT_READ;
using zul::gpio_sim::FAULT_REFUSE;
using zul::gpio_sim::FAULT_SET;
using zul::gpio_sim::FAULT_STUCK0;
using zul::gpio_sim::FAULT_STUCK1;

// An error record cut down to what the tests compare. All three fields must match, so a record
// reported from a different line fails even when its code and value are right.
struct rec {
  int line, code, value;
  bool operator==(const rec& o) const { return line == o.line && code == o.code && value == o.value; }
};

// Has to sit in the namespace of rec, where gtest finds it through argument-dependent lookup;
// without it a failed comparison prints raw bytes instead of the triples.
std::ostream& operator<<(std::ostream& os, const rec& r) {
  return os << "(" << r.line << ", " << r.code << ", " << r.value << ")";
}

// Gives each test two ways to the same simulated chips: sim injects faults and inspects lines
// directly, while the ZUL_GPIO_CHIPS built in a test reaches the state through the environment.
class gpio_lines : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    // The simulator has to be selected before a test builds its ZUL_GPIO_CHIPS, because the
    // constructor already opens the chips.
    path = env.use_gpio_sim("/gpio.state");
    sim = zul::gpio_sim::state::open(path);
    ASSERT_TRUE(sim);
  }

  // The records of "gpio_control" since the last call, in order.
  std::vector<rec> records() {
    std::vector<rec> out;
    for (const auto& r : env.take_errors())
      if (std::string(r.source) == "gpio_control") out.push_back({r.line, r.code, r.value});
    return out;
  }

  // chip and line must be in range: line() gives an empty optional otherwise, and the result is
  // dereferenced here.
  bool held(unsigned chip, unsigned line) { return sim->line(chip, line)->held; }

  std::string path;
  std::unique_ptr<zul::gpio_sim::state> sim;
};

// ---------------------------------------------------------------------------
// Chip set

TEST_F(gpio_lines, all_chips_open_by_label) {
  ZUL_GPIO_CHIPS chips;
  EXPECT_FALSE(chips.failed);
  for (unsigned i = 0; i < GPIO_CHIP_COUNT; ++i) {
    EXPECT_EQ(chips.labels[i], ZUL_GPIO_CHIP_LABELS[i]);
    EXPECT_NE(chips.chips[i], nullptr) << i;
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(gpio_lines, a_missing_chip_gives_two_records_and_the_others_still_open) {
  for (unsigned missing = 0; missing < GPIO_CHIP_COUNT; ++missing) {
    SCOPED_TRACE(missing);
    for (unsigned c = 0; c < GPIO_CHIP_COUNT; ++c) sim->set_chip_missing(c, c == missing);
    ZUL_GPIO_CHIPS chips;
    EXPECT_TRUE(chips.failed);
    // One failed open leaves a pair: the cause as an errno value first, then the index of the
    // chip. With missing at 2 that is (34, 5, ENOENT) followed by (21, 5, 2).
    EXPECT_EQ(records(), (std::vector<rec>{{34, 5, ENOENT}, {21, 5, int(missing)}}));
    for (unsigned c = 0; c < GPIO_CHIP_COUNT; ++c) EXPECT_EQ(chips.chips[c] == nullptr, c == missing) << c;
    // The same chip opens once it is back.
    sim->set_chip_missing(missing, false);
    EXPECT_EQ(chips.open(ZUL_GPIO_CHIP(missing)), 0);
    EXPECT_NE(chips.get(ZUL_GPIO_CHIP(missing)), nullptr);
  }
}

TEST_F(gpio_lines, an_unreadable_state_fails_every_chip_with_the_cause) {
  setenv("ZUL_GPIO_SIM", (env.root() + "/no/such/dir/gpio.state").c_str(), 1);
  ZUL_GPIO_CHIPS chips;
  EXPECT_TRUE(chips.failed);
  std::vector<rec> want;
  for (int i = 0; i < 5; ++i) {
    want.push_back({34, 5, ENOENT});
    want.push_back({21, 5, i});
  }
  EXPECT_EQ(records(), want);
}

TEST_F(gpio_lines, close_clears_the_handle_and_releases_its_lines) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO pump(chips.get(GPIO_CHIP_32_63), 16, "PP", true);
  ASSERT_EQ(pump.open(), 0);
  ASSERT_TRUE(held(1, 16));
  chips.close(GPIO_CHIP_32_63);
  EXPECT_EQ(chips.chips[GPIO_CHIP_32_63], nullptr);
  EXPECT_FALSE(held(1, 16));
  chips.close(GPIO_CHIP_32_63);  // not open: nothing happens
  chips.closeAll();
  for (auto* c : chips.chips) EXPECT_EQ(c, nullptr);
  // pump is destroyed before chips, and its destructor releases the line behind gpio_line, so the
  // stale pointer must be cleared before the scope ends.
  pump.gpio_line = nullptr;  // its chip took the line handle with it
}

// ---------------------------------------------------------------------------
// The failure codes of a line, one table

struct code_case {
  const char* what;
  std::function<void(zul::gpio_sim::state&)> before;  // injected before the action
  bool open_first;                                     // open() successfully before injecting
  std::function<int(ZUL_GPIO&)> action;
  int rc;
  std::vector<rec> recs;
  bool held_after;
};

TEST_F(gpio_lines, failure_codes_records_and_whether_the_line_stays_held) {
  // Valve "CV_SOL": chip 2 line 3, active-low as every named line of the controller.
  const auto fault = [](uint32_t f) { return [f](zul::gpio_sim::state& s) { s.set_faults(2, 3, f); }; };
  const auto set1 = [](ZUL_GPIO& g) { return g.set_state(GPIO_STATE_ON); };
  // A failed set or read-back costs the hold on the line, a failed get_state does not. The value
  // in a record is the errno of the failed call, or 0 when the read-back worked but showed the
  // wrong level. Stuck high with ON asked passes, since only a mismatch can be noticed: driven 1,
  // read 1.
  const std::vector<code_case> cases = {
      {"request refused", fault(FAULT_REFUSE), false, [](ZUL_GPIO& g) { return g.open(); }, 9, {{128, 9, EBUSY}}, false},
      {"set fails", fault(FAULT_SET), true, set1, 7, {{153, 7, EIO}}, false},
      {"read-back fails", fault(FAULT_READ), true, set1, 7, {{159, 7, EIO}}, false},
      {"level stuck low", fault(FAULT_STUCK0), true, set1, 7, {{159, 7, 0}}, false},
      {"level stuck high", fault(FAULT_STUCK1), true, [](ZUL_GPIO& g) { return g.set_state(GPIO_STATE_OFF); }, 7,
       {{159, 7, 0}}, false},
      {"stuck at the level driven", fault(FAULT_STUCK1), true, set1, 0, {}, true},
      {"read fails", fault(FAULT_READ), true, [](ZUL_GPIO& g) { int s = 0; return g.get_state(&s); }, 13,
       {{180, 13, EIO}}, true},
      {"set_state cannot take the line", fault(FAULT_REFUSE), false, set1, 8, {{128, 9, EBUSY}}, false},
      {"no fault", fault(FAULT_NONE), true, set1, 0, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults live in the shared state and outlast the objects of the previous row, so they are
    // cleared before open() is tried again.
    sim->set_faults(2, 3, FAULT_NONE);
    {
      ZUL_GPIO_CHIPS chips;
      ZUL_GPIO valve(chips.get(GPIO_CHIP_64_95), 3, "CV_SOL", true);
      if (c.open_first) {
        ASSERT_EQ(valve.open(), 0);
      }
      c.before(*sim);
      records();
      EXPECT_EQ(c.action(valve), c.rc);
      EXPECT_EQ(records(), c.recs);
      EXPECT_EQ(valve.opened, c.held_after);
      EXPECT_EQ(valve.gpio_line != nullptr, c.held_after);
      EXPECT_EQ(held(2, 3), c.held_after);
    }
    EXPECT_FALSE(held(2, 3)) << "the destructor releases the line";
  }
}

// A line retried every pass while it keeps failing is recorded once; once it works
// again, the next failure is news.
TEST_F(gpio_lines, a_fault_that_repeats_is_recorded_once_until_the_line_works) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO valve(chips.get(GPIO_CHIP_64_95), 3, "CV_SOL", true);
  ASSERT_EQ(valve.open(), 0);
  sim->set_faults(2, 3, FAULT_SET);
  records();
  // Each failure drops the line, so every pass takes it anew and fails again at the set. That
  // successful reopening does not count as the line working; otherwise five records would appear.
  for (int pass = 0; pass < 5; ++pass) EXPECT_EQ(valve.set_state(GPIO_STATE_ON), 7);
  EXPECT_EQ(records(), (std::vector<rec>{{153, 7, EIO}}));
  sim->set_faults(2, 3, FAULT_NONE);
  // This success ends the silence: the failure after it has the same code and value as the first,
  // yet is recorded.
  EXPECT_EQ(valve.set_state(GPIO_STATE_ON), 0);
  sim->set_faults(2, 3, FAULT_SET);
  EXPECT_EQ(valve.set_state(GPIO_STATE_OFF), 7);
  EXPECT_EQ(records(), (std::vector<rec>{{153, 7, EIO}}));
}

TEST_F(gpio_lines, line_not_available_gives_6) {
  ZUL_GPIO_CHIPS chips;
  struct {
    const char* what;
    gpiod_chip* chip;
    unsigned char line;
    int value;
  } cases[] = {
      {"chip not open", nullptr, 0, ENODEV},
      {"offset past the expander's 16 lines", chips.get(GPIO_CHIP_1_0020), 16, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZUL_GPIO g(c.chip, c.line, "SA1", true);
    // open() gives 6 for both causes; the value in the record tells them apart, ENODEV for a null
    // chip and EINVAL for offset 16 where 15 is the last.
    EXPECT_EQ(g.open(), 6);
    EXPECT_EQ(records(), (std::vector<rec>{{80, 6, c.value}}));
    EXPECT_FALSE(g.opened);
    // The same fault again (the state machine retries every pass) is not recorded again.
    EXPECT_EQ(g.set_state(GPIO_STATE_ON), 8);
    EXPECT_TRUE(records().empty());
  }
}

TEST_F(gpio_lines, get_state_on_a_line_never_opened_gives_8_and_leaves_state) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO g(chips.get(GPIO_CHIP_32_63), 0, "MUX_A0", true);
  // 42 is no possible level, so a write to state would show. Unlike set_state, get_state does not
  // take the line by itself.
  int state = 42;
  EXPECT_EQ(g.get_state(&state), 8);
  EXPECT_EQ(state, 42);
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(held(1, 0));
}

TEST_F(gpio_lines, after_a_failure_the_next_set_state_requests_the_line_again) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO valve(chips.get(GPIO_CHIP_32_63), 6, "BAG_SOL", true);
  ASSERT_EQ(valve.open(), 0);
  sim->set_faults(1, 6, FAULT_STUCK0);  // hardware holds the line low
  EXPECT_EQ(valve.set_state(GPIO_STATE_ON), 7);
  EXPECT_FALSE(held(1, 6));
  sim->set_faults(1, 6, FAULT_NONE);
  // There is no open() in between: set_state finds the line closed and requests it again under the
  // same name.
  EXPECT_EQ(valve.set_state(GPIO_STATE_ON), 0);
  EXPECT_TRUE(valve.opened);
  const auto info = sim->line(1, 6);
  EXPECT_TRUE(info->held);
  EXPECT_EQ(info->consumer, "BAG_SOL");
  EXPECT_EQ(info->level, 1);
}

TEST_F(gpio_lines, a_line_held_elsewhere_is_refused_and_open_twice_keeps_the_line) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO first(chips.get(GPIO_CHIP_96_127), 19, "SA8", true);
  ZUL_GPIO second(chips.get(GPIO_CHIP_96_127), 19, "SA8_again", true);
  ASSERT_EQ(first.open(), 0);
  EXPECT_EQ(second.open(), 9);
  EXPECT_EQ(records(), (std::vector<rec>{{128, 9, EBUSY}}));
  // The holder keeps its line: neither the refusal nor its own second open drops it.
  EXPECT_EQ(first.open(), 0);
  // A plain repeat of the request would have met EBUSY, which the simulator gives even to the
  // holder, so the 0 above shows that open() on an opened line does not simply ask again.
  EXPECT_EQ(first.set_state(GPIO_STATE_ON), 0);
  EXPECT_EQ(sim->line(3, 19)->consumer, "SA8");
  EXPECT_EQ(sim->level(3, 19), 1);
  first.close();
  EXPECT_FALSE(first.opened);
  EXPECT_EQ(first.gpio_line, nullptr);
  EXPECT_EQ(second.open(), 0);
  EXPECT_EQ(sim->line(3, 19)->consumer, "SA8_again");
}

// ---------------------------------------------------------------------------
// Active-low: the request flag and the XOR cancel, so the physical level is the state.

TEST_F(gpio_lines, physical_level_equals_the_state_whether_or_not_active_low) {
  // drive is the state XOR active_low. For active-low and ON that is 1 ^ 1 = 0; the request flag
  // inverts the 0 again and the pin ends at 1, equal to the state. Each row is followed through
  // drive, logical() and level.
  struct {
    bool active_low;
    ZUL_GPIO_STATE state;
    int drive;  // value handed to the library
  } cases[] = {
      {true, GPIO_STATE_ON, 0},
      {true, GPIO_STATE_OFF, 1},
      {false, GPIO_STATE_ON, 1},
      {false, GPIO_STATE_OFF, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "active_low " << c.active_low << " state " << c.state);
    ZUL_GPIO_CHIPS chips;
    ZUL_GPIO g(chips.get(GPIO_CHIP_0_31), 7, "EXSA", c.active_low);
    EXPECT_EQ(g.get_drive_state(c.state), c.drive);
    ASSERT_EQ(g.open(), 0);
    EXPECT_EQ(g.config.flags, c.active_low ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0);
    EXPECT_EQ(g.config.request_type, GPIOD_LINE_REQUEST_DIRECTION_OUTPUT);
    // For an active-low line this needs a request with value 1, as 0 would put the pin high at the
    // moment of opening.
    EXPECT_EQ(sim->level(0, 7), 0) << "a freshly opened line is at state 0";
    ASSERT_EQ(g.set_state(c.state), 0);
    const auto info = sim->line(0, 7);
    EXPECT_EQ(info->active_low, c.active_low);
    EXPECT_EQ(info->logical(), c.drive) << "the requester's value is what was handed over";
    EXPECT_EQ(info->level, int(c.state));
    int state = -1;
    EXPECT_EQ(g.get_state(&state), 0);
    EXPECT_EQ(state, int(c.state));
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(gpio_lines, drive_state_takes_any_nonzero_state_as_1) {
  ZUL_GPIO low(nullptr, 0, "x", true), high(nullptr, 0, "y", false);
  // The state is reduced to 0 or 1 before the XOR. On the raw number, 5 ^ 1 would give 4 and not
  // the 0 wanted here.
  EXPECT_EQ(low.get_drive_state(ZUL_GPIO_STATE(5)), 0);
  EXPECT_EQ(high.get_drive_state(ZUL_GPIO_STATE(5)), 1);
}

TEST_F(gpio_lines, a_line_forced_from_outside_is_read_as_it_stands) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO g(chips.get(GPIO_CHIP_32_63), 1, "MUX_A1", true);
  ASSERT_EQ(g.set_state(GPIO_STATE_ON), 0);
  // Changes the level behind the holder's back. get_state must ask the chip, because a remembered
  // last state would still say 1.
  sim->set_level(1, 1, 0);
  int state = -1;
  EXPECT_EQ(g.get_state(&state), 0);
  EXPECT_EQ(state, 0);
}

// ---------------------------------------------------------------------------
// The real library: this machine has no GPIO chips, so every label is missing.

TEST(gpio_libgpiod, without_chips_every_label_fails_with_two_records) {
  struct stat st {};
  if (stat("/dev/gpiochip0", &st) == 0) GTEST_SKIP() << "this machine has GPIO chips";
  zul_test::test_env env;  // leaves ZUL_GPIO_SIM unset: libgpiod is used
  ZUL_GPIO_CHIPS chips;
  EXPECT_TRUE(chips.failed);
  int n = 0;
  for (const auto& r : env.take_errors()) {
    EXPECT_STREQ(r.source, "gpio_control");
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.line, n % 2 == 0 ? 34 : 21);
    if (n % 2 == 1) {
      // Each chip leaves two records, so its index is half the position: record 7 is the second of
      // chip 3.
      EXPECT_EQ(r.value, n / 2);
    }
    ++n;
  }
  // Needed besides the loop, which would pass without a single check if no record came: 5 chips
  // with 2 records each.
  EXPECT_EQ(n, 10);
  for (auto* c : chips.chips) EXPECT_EQ(c, nullptr);
}

}  // namespace
