// The controller's GPIO table and the object that opens it, on the simulated chips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "ctrl_gpio.h"
#include "gpio_sim.h"
#include "zul_test_env.h"

namespace {

using zul::gpio_sim::state;

// Checks the controller's table of GPIO lines and the singleton that opens them, using simulated
// chips instead of hardware. The table test reads only the constant definitions, while the fixture
// tests first create a fresh simulator state and then call initGPIO on the shared ZUL_CTRL_GPIO.
// What was opened is read back from both sides: through get_gpio and size, and through the
// simulator by consumer name, chip and line. Faults have to be set in sim before initGPIO runs,
// because they act when lines are requested.
class CtrlGpioTest : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    const std::string path = env.use_gpio_sim("/run/gpio_sim.state");
    sim = state::create_fresh(path);
    ASSERT_NE(sim, nullptr);
  }
  std::unique_ptr<state> sim;
};

}  // namespace

TEST(CtrlGpioTable, ThirtyDistinctActiveLowLines) {
  std::set<std::string> names;
  std::set<std::pair<uint32_t, unsigned>> places;
  for (const gpio_def_t& d : gpio_defs) {
    names.insert(d.name);
    places.insert({d.chip, d.line});
    EXPECT_TRUE(d.active_low) << d.name;
    EXPECT_LT(d.chip, static_cast<uint32_t>(GPIO_CHIP_COUNT)) << d.name;
    EXPECT_LT(d.line, state::line_count(d.chip)) << d.name;
  }
  // Sets drop duplicates, so a size equal to the table's count proves that no name and no chip and
  // line pair occurs twice.
  EXPECT_EQ(names.size(), ZUL_GPIO_DEF_COUNT);
  EXPECT_EQ(places.size(), ZUL_GPIO_DEF_COUNT);
  EXPECT_EQ(gpio_defs[0].name, "SA1");
  EXPECT_EQ(gpio_defs[ZUL_GPIO_DEF_COUNT - 1].name, "SA9_2");
}

TEST_F(CtrlGpioTest, OpensEveryLineUnderItsNameAtState0) {
  ZUL_CTRL_GPIO* g = ZUL_CTRL_GPIO::getInstance();
  EXPECT_EQ(g->initGPIO(), 1);
  EXPECT_EQ(g->size(), ZUL_GPIO_DEF_COUNT);
  // Where the board wires them: the expander's slot 2-7 lines are B first.
  struct where {
    const char* name;
    unsigned chip, line;
  };
  const where cases[] = {{"SA1", 4, 0}, {"SB1", 4, 1}, {"SB2", 4, 2}, {"SA2", 4, 3},  {"SA7", 4, 13},
                         {"SB9", 1, 29}, {"PP", 1, 16}, {"BAG_SOL", 1, 6}, {"INLET_SOL", 2, 5},
                         {"BYPASSB", 4, 15}, {"SA9_2", 3, 18}};
  for (const auto& w : cases) {
    SCOPED_TRACE(w.name);
    auto held = sim->find_consumer(w.name);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->chip, w.chip);
    EXPECT_EQ(held->line, w.line);
    EXPECT_TRUE(held->active_low);
    EXPECT_EQ(held->level, 0);  // state 0 is a low line (the two inversions cancel)
  }
  TAV_ERR_T err = ERR_NONE;
  ZUL_GPIO* pp = g->get_gpio("PP", &err);
  ASSERT_NE(pp, nullptr);
  EXPECT_EQ(err, ERR_NONE);
  // Driving through the found line moves the simulated level (both inversions cancel).
  EXPECT_EQ(pp->set_state(GPIO_STATE_ON), 0);
  EXPECT_EQ(sim->level(1, 16), 1);
  // A second initGPIO changes nothing.
  EXPECT_EQ(g->initGPIO(), 1);
  // The same pointer comes back, so a line looked up before the second call stays usable.
  EXPECT_EQ(g->get_gpio("PP"), pp);
}

TEST_F(CtrlGpioTest, MissingLineIsCode8) {
  ZUL_CTRL_GPIO* g = ZUL_CTRL_GPIO::getInstance();
  g->initGPIO();
  // The look-up is exact and case-sensitive: "pp" is missing although "PP" is in the table.
  for (const char* name : {"NOPE", "pp", ""}) {
    TAV_ERR_T err = ERR_NONE;
    EXPECT_EQ(g->get_gpio(name, &err), nullptr) << name;
    EXPECT_EQ(err, ERR_GPIO_MISSING) << name;
  }
  EXPECT_EQ(get_ctrl_gpio("NOPE"), nullptr);
}

TEST_F(CtrlGpioTest, FirstLineThatFailsLeavesItAndTheRestOut) {
  // "BAG_SOL" (chip 1, line 6) is the 25th entry; the request is refused.
  ASSERT_TRUE(sim->set_faults(1, 6, zul::gpio_sim::FAULT_REFUSE));
  ZUL_CTRL_GPIO* g = ZUL_CTRL_GPIO::getInstance();
  EXPECT_EQ(g->initGPIO(), 0);
  // Lines open in table order and the first failure stops the run, so a refusal at entry 25 leaves
  // 24 open, with "EXSC" among them.
  EXPECT_EQ(g->size(), 24u);
  EXPECT_NE(g->get_gpio("EXSC"), nullptr);
  for (const char* later : {"BAG_SOL", "EXSA", "PP", "BYPASSA", "BYPASSB", "SA9_2"})
    EXPECT_EQ(g->get_gpio(later), nullptr) << later;
  const auto errs = env.take_errors();
  bool found = false;
  for (const auto& e : errs)
    if (std::string(e.source) == "main" && e.line == 231 && e.code == ERR_GPIO_CONFIG && e.value == 6) found = true;
  EXPECT_TRUE(found);
}

TEST_F(CtrlGpioTest, MissingChipOpensNoLine) {
  ASSERT_TRUE(sim->set_chip_missing(GPIO_CHIP_64_95, true));
  ZUL_CTRL_GPIO* g = ZUL_CTRL_GPIO::getInstance();
  EXPECT_EQ(g->initGPIO(), 0);
  // One absent chip keeps the lines of the other chips closed too, and no request may stay held in
  // the simulator.
  EXPECT_EQ(g->size(), 0u);
  EXPECT_TRUE(g->chips()->failed);
  EXPECT_TRUE(sim->held_lines().empty());
}
