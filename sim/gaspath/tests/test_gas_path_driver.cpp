// The gas path against the simulated lines, converter inputs and module inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ctrl_gpio.h"
#include "gas_path_driver.h"
#include "gpio_sim.h"
#include "sim_adc_inputs.h"
#include "sim_module_inputs.h"
#include "zul_test_env.h"

using namespace zul_sim;

namespace {

class GasPathDriver : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    const std::string path = env.path("/run/gpio.state");
    gpio = zul::gpio_sim::state::create_fresh(path);
    ASSERT_NE(gpio, nullptr);
    // The controller's own line code on the simulated chips, as zul_ctrl drives them.
    setenv("ZUL_GPIO_SIM", path.c_str(), 1);
    ASSERT_EQ(ZUL_CTRL_GPIO::getInstance()->initGPIO(), 1);
  }

  // Switches a line on or off as the controller does.
  void drive(const std::string& name, bool on) {
    ZUL_GPIO* line = get_ctrl_gpio(name);
    ASSERT_NE(line, nullptr) << name;
    ASSERT_EQ(line->set_state(ZUL_GPIO_STATE(on)), 0) << name;
  }

  std::unique_ptr<zul::gpio_sim::state> gpio;
};

}  // namespace

// A line the controller switched on is energised; one switched off, or one nobody
// holds, is a closed valve.
TEST_F(GasPathDriver, ReadsTheLinesTheControllerSwitchedOn) {
  EXPECT_FALSE(read_valves(*gpio).pp);  // opened off
  drive("PP", true);
  drive("INLET_SOL", true);
  drive("SA3", true);
  drive("SB3", true);
  drive("SA1", true);
  valve_state v = read_valves(*gpio);
  EXPECT_TRUE(v.pp);
  EXPECT_TRUE(v.inlet_sol);
  EXPECT_TRUE(v.sa[2]);
  EXPECT_TRUE(v.sb[2]);
  EXPECT_TRUE(v.sa[0]);
  EXPECT_FALSE(v.sb[0]);
  EXPECT_FALSE(v.bag_sol);
  drive("PP", false);
  v = read_valves(*gpio);
  EXPECT_FALSE(v.pp);
  EXPECT_TRUE(v.inlet_sol);
  // Released (the controller ended), the valve closes whatever level the line keeps.
  const gpio_def_t* d = nullptr;
  for (const gpio_def_t& g : gpio_defs)
    if (g.name == "INLET_SOL") d = &g;
  ASSERT_NE(d, nullptr);
  gpio->release_line(d->chip, d->line);
  EXPECT_EQ(gpio->level(d->chip, d->line), 1);
  EXPECT_FALSE(read_valves(*gpio).inlet_sol);
}

// Each pass steps the model by the time since the last one and publishes what the sensors see.
TEST_F(GasPathDriver, TickStepsTheModelAndDrivesTheSensors) {
  gas_scenario s;
  s.vessel_volume_l = 1e6;
  s.modules[0] = gas_module_t{true, "H2O", -45.0, -20.0, -60.0, 1.0, 21.5, 0.0};
  s.modules[GAS_VESSEL_SLOT].present = true;
  s.modules[GAS_VESSEL_SLOT].type = "PSI";
  gas_path_model model(s);
  sim_adc::inputs adc(env.path("/run/zul_sim/adc_inputs"));
  ASSERT_EQ(adc.status(), 0);
  sim_module_inputs mods;
  ASSERT_EQ(mods.open(env.path("/run/zul_sim/module_inputs")), 0);
  gas_path_driver driver(model, gpio.get(), &adc, &mods);

  for (const char* name : {"INLET_SOL", "BAG_SOL", "SA1", "SB1"}) drive(name, true);
  driver.tick(10000);  // the first pass only publishes
  EXPECT_DOUBLE_EQ(model.bag_litres(), 0.0);
  EXPECT_DOUBLE_EQ(adc.snapshot().ch[GAS_ADC_VESSEL_CHANNEL].value, 50.0);
  EXPECT_EQ(adc.snapshot().ch[GAS_ADC_VESSEL_CHANNEL].kind, sim_adc::INPUT_PSI);
  EXPECT_DOUBLE_EQ(mods.snapshot(0).reading, -20.0);

  for (int t = 10600; t <= 21400; t += 600) driver.tick(t);  // 11.4 s of flow through one bay
  EXPECT_NEAR(model.bag_litres(), 0.1, 1e-6);
  const sim_adc::inputs_area_t a = adc.snapshot();
  EXPECT_NEAR(a.ch[GAS_ADC_BAG_CHANNEL].value, model.bag_psig(), 1e-12);
  EXPECT_NEAR(a.ch[GAS_ADC_VESSEL_CHANNEL].value, model.hose_psig(), 1e-12);
  const sim_input_snapshot h2o = mods.snapshot(0);
  EXPECT_TRUE(h2o.flags & SIM_IN_READING);
  EXPECT_NEAR(h2o.reading, -45.0, 1e-3);
  EXPECT_NEAR(h2o.psi, GAS_ONE_BAR_PSI + model.bag_psig(), 1e-9);
  EXPECT_DOUBLE_EQ(h2o.temp, 21.5);
  EXPECT_NEAR(mods.snapshot(GAS_VESSEL_SLOT).reading, model.hose_psig() + GAS_ONE_BAR_PSI, 1e-9);
  // Empty slots are left to the modules' own scenario.
  EXPECT_EQ(mods.snapshot(1).flags, 0u);
}

// A process that stood still for minutes does not replay the pause in one pass.
TEST_F(GasPathDriver, LongPauseIsCappedAtOneSecond) {
  gas_scenario s;
  s.vessel_volume_l = 1e6;
  gas_path_model model(s);
  gas_path_driver driver(model, gpio.get(), nullptr, nullptr);
  for (const char* name : {"INLET_SOL", "BAG_SOL", "BYPASS_SOL"}) drive(name, true);
  driver.tick(1000);
  driver.tick(1000 + 600000);
  EXPECT_NEAR(model.bag_litres(), 1.0 / 114.0, 1e-9);
  // A clock that did not move steps nothing.
  driver.tick(1000 + 600000);
  EXPECT_NEAR(model.bag_litres(), 1.0 / 114.0, 1e-9);
}

TEST(GasPathStatus, LineNamesTheLinesAndPressures) {
  gas_path_model model{gas_scenario{}};
  valve_state v;
  v.pp = true;
  v.sa[0] = v.sb[0] = true;
  v.sa[4] = true;
  const std::string line = status_line(v, model);
  EXPECT_NE(line.find("PP=1"), std::string::npos) << line;
  EXPECT_NE(line.find("INLET=0"), std::string::npos) << line;
  EXPECT_NE(line.find("bays[O...h....]"), std::string::npos) << line;
  EXPECT_NE(line.find("vessel 50.00"), std::string::npos) << line;
  EXPECT_NE(line.find("bag 0.00 psig 0.00 l"), std::string::npos) << line;
}
