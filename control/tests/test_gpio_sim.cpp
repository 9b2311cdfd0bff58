// The simulated chips' state file: shared between processes, created once, and
// holding lines the way the kernel does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "gpio_control.h"
#include "gpio_sim.h"
#include "zul_test_env.h"

namespace {

using zul::gpio_sim::state;

// SetUp only selects the path; each test opens the state itself, because the first open creates
// the file and one test puts other content there beforehand.
class gpio_sim_state : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    path = env.use_gpio_sim("/gpio.state");
  }
  std::string path;
};

// Blocks until the other end writes one byte (or closes); false on close.
bool wait_byte(int fd) {
  char c = 0;
  ssize_t n;
  // A signal can interrupt read before a byte arrives, and only that case is retried. End of file
  // gives 0 and other errors give -1; both come out as false.
  do n = read(fd, &c, 1);
  while (n < 0 && errno == EINTR);
  return n == 1;
}

void send_byte(int fd) {
  const char c = 1;
  ssize_t n;
  do n = write(fd, &c, 1);
  while (n < 0 && errno == EINTR);
}

using zul_test::wait_child;

TEST_F(gpio_sim_state, a_fresh_state_has_the_five_chips_free_and_low) {
  auto s = state::open(path);
  ASSERT_TRUE(s);
  for (unsigned c = 0; c < zul::gpio_sim::CHIP_COUNT; ++c) {
    EXPECT_EQ(state::label(c), ZUL_GPIO_CHIP_LABELS[c]);
    EXPECT_EQ(state::chip_index(ZUL_GPIO_CHIP_LABELS[c]), int(c));
    EXPECT_FALSE(s->chip_missing(c));
    for (unsigned n = 0; n < state::line_count(c); ++n) EXPECT_EQ(s->level(c, n), 0);
  }
  EXPECT_EQ(state::line_count(4), 16u);
  EXPECT_EQ(state::line_count(0), 32u);
  EXPECT_TRUE(s->held_lines().empty());
  // Out of range is refused, not mapped past the chip.
  EXPECT_EQ(s->level(4, 16), -1);
  EXPECT_EQ(s->level(5, 0), -1);
  EXPECT_EQ(s->level("gpio-1-2", 0), -1);
  EXPECT_FALSE(s->set_level(0, 32, 1));
  EXPECT_FALSE(s->line(4, 16).has_value());
  EXPECT_EQ(state::chip_index("5"), -1);
  EXPECT_EQ(state::chip_index("4"), 4);
}

TEST_F(gpio_sim_state, processes_opening_at_once_share_one_file) {
  // Each child maps the state (the first creates it) and raises its own line; a
  // creator replacing another's file would lose the other levels.
  constexpr int N = 6;
  pid_t kids[N];
  for (int i = 0; i < N; ++i) {
    kids[i] = fork();
    ASSERT_GE(kids[i], 0);
    if (kids[i] == 0) {
      auto s = state::open(path);
      // _exit skips the exit handlers and the fixture's cleanup, which belong to the parent. Code
      // 0 needs both a successful open and a successful set_level.
      _exit(s && s->set_level(1, unsigned(i), 1) ? 0 : 1);
    }
  }
  for (int i = 0; i < N; ++i) EXPECT_EQ(wait_child(kids[i]), 0);
  auto s = state::open(path);
  ASSERT_TRUE(s);
  for (int i = 0; i < N; ++i) EXPECT_EQ(s->level(1, unsigned(i)), 1) << i;
}

TEST_F(gpio_sim_state, a_file_that_is_not_a_state_is_refused_and_left_alone) {
  // The last row has to keep the exact size of a state, 16 + 5 * 2080 = 10416 bytes. If the layout
  // changes and this does not, the row is just another wrong size and the magic goes untested.
  struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"wrong size", std::string(100, 'x')},
      {"right size, no magic", std::string(16 + 5 * 2080, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content; }
    std::string why;
    errno = 0;
    EXPECT_FALSE(state::open(path, &why));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_EQ(env.read_file(path.substr(env.root().size())), c.content);
  }
  // create_fresh replaces it with a valid state.
  auto s = state::create_fresh(path);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->level(0, 0), 0);
  EXPECT_TRUE(state::open(path));
}

TEST_F(gpio_sim_state, open_default_follows_the_setting) {
  unsetenv("ZUL_GPIO_SIM");
  std::string why;
  EXPECT_FALSE(state::open_default(&why));
  EXPECT_NE(why.find("ZUL_GPIO_SIM"), std::string::npos);
  setenv("ZUL_GPIO_SIM", path.c_str(), 1);
  auto a = state::open_default();
  auto b = state::open(path);
  ASSERT_TRUE(a && b);
  a->set_level(3, 20, 1);
  // Index 3 and this label are the same chip, and a change through one handle shows in the other
  // without reopening.
  EXPECT_EQ(b->level("gpio-96-127", 20), 1);
}

TEST_F(gpio_sim_state, requests_follow_the_kernel_rules) {
  auto s = state::open(path);
  ASSERT_TRUE(s);
  // Active-low request at value 0 drives the line high; values are inverted both ways.
  ASSERT_EQ(s->request_line(1, 16, "PP", true, 0), 0);
  EXPECT_EQ(s->level(1, 16), 1);
  EXPECT_EQ(s->request_line(1, 16, "PP", true, 0), EBUSY) << "even the holder cannot request twice";
  // The requester's 1 becomes 0 on the pin, and get_value turns it back: v is 1 while level()
  // gives 0.
  EXPECT_EQ(s->set_value(1, 16, 1), 0);
  EXPECT_EQ(s->level(1, 16), 0);
  int v = -1;
  EXPECT_EQ(s->get_value(1, 16, &v), 0);
  EXPECT_EQ(v, 1);
  const auto info = s->find_consumer("PP");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->owner_pid, getpid());
  EXPECT_EQ(info->chip, 1u);
  EXPECT_EQ(info->line, 16u);
  s->release_line(1, 16);
  EXPECT_FALSE(s->find_consumer("PP").has_value());
  // Setting and reading through a request need the hold, so both give EPERM after the release;
  // level() works without one.
  EXPECT_EQ(s->set_value(1, 16, 1), EPERM);
  EXPECT_EQ(s->get_value(1, 16, &v), EPERM);
}

TEST_F(gpio_sim_state, faults_act_and_stuck_levels_exclude_each_other) {
  auto s = state::open(path);
  ASSERT_TRUE(s);
  using namespace zul::gpio_sim;
  ASSERT_EQ(s->request_line(2, 2, "PUMP_SOL", false, 1), 0);
  // Each row starts at 1 and writes 0. FAULT_SET rejects the write and the pin stays at 1;
  // FAULT_READ lets it through and fails just the reading. With FAULT_STUCK1 the write reports
  // success, yet the level remains 1.
  struct {
    uint32_t faults;
    int set_rc, get_rc, level;
  } cases[] = {
      {FAULT_SET, EIO, 0, 1},
      {FAULT_READ, 0, EIO, 0},
      {FAULT_STUCK1, 0, 0, 1},
      {FAULT_STUCK0 | FAULT_READ, 0, EIO, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fault_text(c.faults));
    // Cleared first, since the fault of the previous row could keep the line from returning to 1.
    ASSERT_TRUE(s->set_faults(2, 2, FAULT_NONE));
    ASSERT_EQ(s->set_value(2, 2, 1), 0);
    ASSERT_TRUE(s->set_faults(2, 2, c.faults));
    EXPECT_EQ(s->faults(2, 2), c.faults);
    EXPECT_EQ(s->set_value(2, 2, 0), c.set_rc);
    int v = -1;
    EXPECT_EQ(s->get_value(2, 2, &v), c.get_rc);
    EXPECT_EQ(s->level(2, 2), c.level);
  }
  EXPECT_FALSE(s->set_faults(2, 2, FAULT_STUCK0 | FAULT_STUCK1));
  EXPECT_FALSE(s->set_faults(2, 2, 1u << 7));
  s->set_faults(2, 3, FAULT_REFUSE);
  EXPECT_EQ(s->request_line(2, 3, "CV_SOL", true, 0), EBUSY);
  EXPECT_FALSE(s->line(2, 3)->held);
}

TEST_F(gpio_sim_state, fault_names_round_trip) {
  using namespace zul::gpio_sim;
  for (const char* name : {"refuse", "set", "read", "stuck0", "stuck1"}) {
    const auto f = fault_from_text(name);
    ASSERT_TRUE(f.has_value()) << name;
    EXPECT_EQ(fault_text(*f), name);
  }
  // The absence of faults is written differently in each direction: "none" is accepted as input,
  // "-" is the output.
  EXPECT_EQ(fault_from_text("none"), std::optional<uint32_t>(FAULT_NONE));
  EXPECT_EQ(fault_text(FAULT_NONE), "-");
  EXPECT_EQ(fault_text(FAULT_REFUSE | FAULT_READ), "refuse,read");
  EXPECT_FALSE(fault_from_text("stuck").has_value());
}

TEST_F(gpio_sim_state, consumer_names_are_kept_to_31_characters) {
  auto s = state::open(path);
  ASSERT_TRUE(s);
  const std::string long_name(40, 'n');
  ASSERT_EQ(s->request_line(0, 4, long_name, false, 0), 0);
  // The longer name is cut without an error, so names alike in their first 31 characters end up
  // the same.
  EXPECT_EQ(s->line(0, 4)->consumer, long_name.substr(0, 31));
}

// Two processes through ZUL_GPIO: the child drives a line, the parent sees its level,
// is refused the line while the child lives, and takes it once the child is gone.
TEST_F(gpio_sim_state, a_line_driven_in_one_process_is_seen_and_held_against_another) {
  auto s = state::open(path);
  ASSERT_TRUE(s);
  // up carries the child's ready byte, down the parent's permission to end. The two waits fix the
  // order without any sleeping.
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  const pid_t kid = fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    // If the child kept its copy of down[1], it would not see the pipe close when the parent dies
    // and would wait forever.
    close(up[0]);
    close(down[1]);
    // Built after the fork, so the request carries the child's pid as owner. Neither object is
    // deleted, so no destructor hands the line back.
    auto* chips = new ZUL_GPIO_CHIPS();
    auto* pump = new ZUL_GPIO(chips->get(GPIO_CHIP_32_63), 16, "PP", true);
    const int rc = pump->set_state(GPIO_STATE_ON);
    send_byte(up[1]);
    wait_byte(down[0]);
    _exit(rc);  // dies holding the line, as a crashed program would
  }
  // With the parent's copy closed, a child that dies early ends the wait with false instead of
  // blocking it.
  close(up[1]);
  close(down[0]);
  ASSERT_TRUE(wait_byte(up[0]));

  EXPECT_EQ(s->level("gpio-32-63", 16), 1);
  const auto info = s->find_consumer("PP");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->owner_pid, kid);
  EXPECT_TRUE(info->active_low);

  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO mine(chips.get(GPIO_CHIP_32_63), 16, "PP_PARENT", true);
  EXPECT_EQ(mine.open(), 9);
  EXPECT_TRUE(zul_test::test_env::has_error(env.take_errors(), "gpio_control", 128, 9));
  EXPECT_EQ(s->level(1, 16), 1) << "a refused request leaves the holder's level";

  send_byte(down[1]);
  // Must come before the checks below: the hold ends with the process, which may still be running
  // until it has been waited for.
  EXPECT_EQ(wait_child(kid), 0);
  EXPECT_FALSE(s->line(1, 16)->held) << "a dead holder holds nothing";
  EXPECT_EQ(mine.open(), 0);
  EXPECT_EQ(s->line(1, 16)->consumer, "PP_PARENT");
  EXPECT_EQ(s->line(1, 16)->owner_pid, getpid());
  // Opening puts an active-low line at state 0, in place of the 1 the child had driven.
  EXPECT_EQ(s->level(1, 16), 0);
  close(up[0]);
  close(down[1]);
}

TEST_F(gpio_sim_state, changes_raise_the_generation) {
  auto s = state::open(path);
  ASSERT_TRUE(s);
  uint32_t g = s->generation();
  const std::function<void()> changes[] = {
      [&] { s->set_level(0, 1, 1); },
      [&] { s->set_faults(0, 1, zul::gpio_sim::FAULT_SET); },
      [&] { s->set_chip_missing(0, true); },
      [&] { s->request_line(0, 2, "x", false, 0); },
      [&] { s->release_line(0, 2); },
  };
  // The changes run in order and partly build on each other: release_line has a line to free
  // because the entry before it requested one. Comparing with the reading just before shows that
  // each change counts on its own.
  for (const auto& change : changes) {
    change();
    EXPECT_NE(s->generation(), g);
    g = s->generation();
  }
}

}  // namespace
