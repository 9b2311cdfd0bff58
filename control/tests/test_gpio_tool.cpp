// The zul_gpio_sim tool, run as a separate program against the test's state file.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gpio_control.h"
#include "gpio_sim.h"
#include "tool_run.h"
#include "zul_test_env.h"

namespace {

using zul::gpio_sim::state;

using zul_test::run_result;

// Adds the configured emulator and tool path to the shared runner. The tool inherits this
// process's environment, so a setenv or unsetenv made in a test also applies to the next run.
run_result run_tool(const std::vector<std::string>& args) {
  return zul_test::run_tool(ZUL_TOOL_EMULATOR, ZUL_GPIO_SIM_TOOL, args);
}

// Whitespace-separated fields of the first output row whose first field is chip and second is line.
std::vector<std::string> row(const std::string& out, const std::string& chip, unsigned line) {
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    std::istringstream f(l);
    std::vector<std::string> fields;
    for (std::string w; f >> w;) fields.push_back(w);
    // The size check comes first because a blank or one-word line has no second field. The line
    // number is compared as text, and "chip gpio-0-31 missing" never matches since its first field
    // is "chip".
    if (fields.size() >= 2 && fields[0] == chip && fields[1] == std::to_string(line)) return fields;
  }
  // An empty result means the line is not listed; callers test for it with empty(), or use at(),
  // which throws instead of reading past the end.
  return {};
}

// The fixture keeps its own handle on the state file that the tool opens in its own process. Tests
// can therefore change the state on one side and check it on the other, without relying only on
// printed output.
class gpio_tool : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    path = env.use_gpio_sim("/gpio.state");
    sim = state::open(path);
    // A fatal failure in SetUp skips the test body, so the tests can use sim without a null check.
    ASSERT_TRUE(sim);
  }
  std::string path;
  std::unique_ptr<state> sim;
};

TEST_F(gpio_tool, show_lists_requested_lines_with_name_level_and_faults) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO en(chips.get(GPIO_CHIP_32_63), 3, "MUX_EN", true);
  ZUL_GPIO a0(chips.get(GPIO_CHIP_32_63), 0, "MUX_A0", true);
  ASSERT_EQ(en.set_state(GPIO_STATE_ON), 0);
  ASSERT_EQ(a0.open(), 0);
  // The state addresses chips by index where the tool prints names: 1 is gpio-32-63, 4 is 1-0020
  // and 0 is gpio-0-31.
  sim->set_faults(1, 0, zul::gpio_sim::FAULT_READ);
  sim->set_faults(4, 9, zul::gpio_sim::FAULT_STUCK1);
  sim->set_chip_missing(0, true);

  const run_result r = run_tool({"show"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // chip line consumer al level logical faults pid
  const auto pid = std::to_string(getpid());
  // With al at 1, logical is the inverted level: level 1 gives 0 here, and level 0 gives 1 for
  // MUX_A0 below. The pid is the test's own, since it holds the lines, not the tool's.
  EXPECT_EQ(row(r.out, "gpio-32-63", 3),
            (std::vector<std::string>{"gpio-32-63", "3", "MUX_EN", "1", "1", "0", "-", pid}));
  EXPECT_EQ(row(r.out, "gpio-32-63", 0),
            (std::vector<std::string>{"gpio-32-63", "0", "MUX_A0", "1", "0", "1", "read", pid}));
  // Nobody requested this line; its fault alone gets it listed. The stuck1 fault shows as level 1,
  // and columns that need a holder print "-".
  EXPECT_EQ(row(r.out, "1-0020", 9), (std::vector<std::string>{"1-0020", "9", "(free)", "-", "1", "-", "stuck1", "-"}));
  EXPECT_TRUE(row(r.out, "gpio-32-63", 1).empty()) << "free lines without faults are not listed";
  EXPECT_NE(r.out.find("chip gpio-0-31 missing"), std::string::npos) << r.out;
}

// The cases share one state and run in order: setting 0 proves something only after the 1 before
// it, and "none" needs the faults set just above. Chips are given by name or by index, so
// gpio-64-95 and 2 are the same chip.
TEST_F(gpio_tool, commands_change_the_shared_state) {
  struct {
    std::vector<std::string> args;
    std::function<bool(const state&)> check;
  } cases[] = {
      {{"set", "gpio-64-95", "4", "1"}, [](const state& s) { return s.level(2, 4) == 1; }},
      {{"set", "2", "4", "0"}, [](const state& s) { return s.level(2, 4) == 0; }},
      {{"fault", "1-0020", "15", "refuse", "read"},
       [](const state& s) { return s.faults(4, 15) == (zul::gpio_sim::FAULT_REFUSE | zul::gpio_sim::FAULT_READ); }},
      {{"fault", "1-0020", "15", "none"}, [](const state& s) { return s.faults(4, 15) == zul::gpio_sim::FAULT_NONE; }},
      {{"fault", "0", "31", "stuck1"}, [](const state& s) { return s.level(0, 31) == 1; }},
      {{"chip", "gpio-96-127", "missing"}, [](const state& s) { return s.chip_missing(3); }},
      {{"chip", "3", "present"}, [](const state& s) { return !s.chip_missing(3); }},
  };
  for (const auto& c : cases) {
    // Reads three arguments, so a new case needs at least that many.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const run_result r = run_tool(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(c.check(*sim));
  }
  // The opposite direction: the test writes the level and the tool must read it.
  sim->set_level(1, 2, 1);
  const run_result got = run_tool({"get", "gpio-32-63", "2"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, "1\n");
}

// A line by the name show prints: the same line as its chip and number.
TEST_F(gpio_tool, lines_are_named_as_show_prints_them) {
  ZUL_GPIO_CHIPS chips;
  ZUL_GPIO bag(chips.get(GPIO_CHIP_64_95), 7, "BAG_SOL", true);
  // No open() comes first; set_state alone is enough for show to list the line under its name.
  ASSERT_EQ(bag.set_state(GPIO_STATE_OFF), 0);
  const run_result shown = run_tool({"show"});
  ASSERT_EQ(shown.exit_code, 0);
  ASSERT_EQ(row(shown.out, "gpio-64-95", 7).at(2), "BAG_SOL");
  EXPECT_NE(shown.out.find("logical:"), std::string::npos) << "show explains its columns:\n" << shown.out;

  // The tool sets and gets the raw level: the line is active low, yet 0 is stored and printed as
  // 0. Writing both values ensures that one of them is a real change.
  EXPECT_EQ(run_tool({"set", "BAG_SOL", "0"}).exit_code, 0);
  EXPECT_EQ(run_tool({"get", "BAG_SOL"}).out, "0\n");
  EXPECT_EQ(sim->level(2, 7), 0);
  EXPECT_EQ(run_tool({"set", "BAG_SOL", "1"}).exit_code, 0);
  EXPECT_EQ(sim->level(2, 7), 1);
  EXPECT_EQ(run_tool({"get", "BAG_SOL"}).out, "1\n");
  EXPECT_EQ(run_tool({"fault", "BAG_SOL", "read", "refuse"}).exit_code, 0);
  EXPECT_EQ(sim->faults(2, 7), zul::gpio_sim::FAULT_READ | zul::gpio_sim::FAULT_REFUSE);

  // Naming a line replaces two arguments, chip and number, with one. These cases have an unknown
  // name or the wrong argument count for that shorter form.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"get", "NO_SUCH_LINE"},
                                               {"set", "BAG_SOL"}, {"set", "BAG_SOL", "1", "2"},
                                               {"get", "BAG_SOL", "1"}, {"fault", "BAG_SOL"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const run_result r = run_tool(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("usage: zul_gpio_sim"), std::string::npos) << r.err;
  }
}

TEST_F(gpio_tool, state_path_option_and_create) {
  const std::string other = env.root() + "/other.state";
  ASSERT_EQ(run_tool({"--state", other, "create"}).exit_code, 0);
  ASSERT_EQ(run_tool({"--state", other, "set", "gpio-0-31", "5", "1"}).exit_code, 0);
  auto o = state::open(other);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->level(0, 5), 1);
  // sim is still on the file from the environment, so this shows that --state took precedence over
  // it.
  EXPECT_EQ(sim->level(0, 5), 0) << "ZUL_GPIO_SIM's file is untouched";
  // create makes a fresh file: the level set before is gone.
  ASSERT_EQ(run_tool({"--state", other, "create"}).exit_code, 0);
  // Opened again rather than read through o, so the check sees whatever file is at the path now.
  EXPECT_EQ(state::open(other)->level(0, 5), 0);
}

TEST_F(gpio_tool, bad_input_gives_usage_and_a_nonzero_exit) {
  // Includes the first line number past the end of 1-0020, 16, where 15 is accepted in an earlier
  // test, and two stuck faults that contradict each other.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"blink"},
      {"set", "gpio-0-31", "5"},
      {"set", "gpio-0-31", "5", "2"},
      {"set", "gpio-9-9", "5", "1"},
      {"set", "1-0020", "16", "1"},
      {"set", "gpio-0-31", "-1", "1"},
      {"set", "gpio-0-31", "x", "1"},
      {"get", "gpio-0-31"},
      {"fault", "gpio-0-31", "1"},
      {"fault", "gpio-0-31", "1", "melt"},
      {"fault", "gpio-0-31", "1", "stuck0", "stuck1"},
      {"chip", "gpio-0-31", "gone"},
      {"chip", "nochip", "missing"},
      {"show", "extra"},
      {"--state"},
  };
  for (const auto& args : cases) {
    std::string joined;
    // Joins whatever is there, because the first case has no arguments to index.
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const run_result r = run_tool(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("usage: zul_gpio_sim"), std::string::npos) << r.err;
  }
  EXPECT_EQ(sim->generation(), 0u) << "nothing was changed";
}

TEST_F(gpio_tool, without_a_state_path_it_refuses) {
  unsetenv("ZUL_GPIO_SIM");
  const run_result r = run_tool({"show"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("ZUL_GPIO_SIM"), std::string::npos);
  // Here a path is given but its directory does not exist, which exits with 1; exit code 2 is for
  // wrong usage, including no path at all.
  const run_result bad = run_tool({"--state", env.root() + "/no/dir/x.state", "show"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("cannot"), std::string::npos) << bad.err;
}

}  // namespace
