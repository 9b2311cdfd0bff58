// The composition: set-up, the simulators and the gas path in one process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "ctrl_gpio.h"
#include "gpio_sim.h"
#include "sim_adc_inputs.h"
#include "sim_module_inputs.h"
#include "sim_setup.h"
#include "zul_clock.h"
#include "zul_paths.h"
#include "zul_sim.h"
#include "zul_test_env.h"

using namespace zul_sim;

namespace {

std::string link_target(const std::string& p) {
  char buf[256] = {};
  const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

class SimInstrument : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    gpio_path = env.use_gpio_sim("/run/gpio.state");
    opts.scenario_path = std::string(ZUL_SCENARIO_DIR) + "/healthy.json";
    opts.status_out = nullptr;
    opts.adc_time_scale = 0.1;
  }
  void run_for(sim_instrument& sim, int ms) {
    const int64_t end = zul::mono_ms() + ms;
    while (zul::mono_ms() < end) sim.run_once(10);
  }
  std::string gpio_path;
  instrument_options opts;
};

}  // namespace

// Start-up lays out the tree the programs expect and publishes the scenario's first values.
TEST_F(SimInstrument, StartLaysOutTheInstrument) {
  sim_instrument sim(opts);
  std::string err;
  ASSERT_EQ(sim.start(&err), 0) << err;
  for (const char* port : {zul::MODULES_TTY, zul::CONSOLE_TTY_A, zul::CONSOLE_TTY_B})
    EXPECT_EQ(link_target(env.root() + port).rfind("/dev/pts/", 0), 0u) << port;
  EXPECT_EQ(::access(env.path(zul::CTRL_CFG_FILE).c_str(), R_OK), 0);
  EXPECT_EQ(::access(env.path(zul::ADC_CFG_FILE).c_str(), R_OK), 0);
  EXPECT_EQ(::access(env.path(zul::MCP3424_DIR).c_str(), F_OK), 0);
  EXPECT_EQ(env.read_file(SIM_READY_FILE), std::to_string(getpid()) + "\n");
  EXPECT_EQ(::access(gpio_path.c_str(), R_OK), 0);

  sim_adc::inputs adc;
  EXPECT_DOUBLE_EQ(adc.snapshot().ch[GAS_ADC_VESSEL_CHANNEL].value, 52.0);
  EXPECT_DOUBLE_EQ(adc.snapshot().ch[GAS_ADC_BAG_CHANNEL].value, 0.0);
  sim_module_inputs mods;
  ASSERT_EQ(mods.open(), 0);
  EXPECT_NEAR(mods.snapshot(GAS_VESSEL_SLOT).reading, 52.0 + GAS_ONE_BAR_PSI, 1e-9);
  EXPECT_DOUBLE_EQ(mods.snapshot(0).reading, -22.0);  // the H2O cell holds air at start

  sim.stop();
  EXPECT_NE(::access(env.path(SIM_READY_FILE).c_str(), F_OK), 0);
}

// Lines driven by another holder (here the test, as the controller would) move the gas:
// a sample run through bay 0 fills the bag and settles the H2O reading to the sample's.
TEST_F(SimInstrument, ValvesDriveTheGasPath) {
  sim_instrument sim(opts);
  std::string err;
  ASSERT_EQ(sim.start(&err), 0) << err;
  // The controller's own line code drives the valves, as zul_ctrl would.
  ASSERT_EQ(ZUL_CTRL_GPIO::getInstance()->initGPIO(), 1);
  for (const char* name : {"INLET_SOL", "BAG_SOL", "SA1", "SB1"}) {
    ZUL_GPIO* line = get_ctrl_gpio(name);
    ASSERT_NE(line, nullptr) << name;
    ASSERT_EQ(line->set_state(GPIO_STATE_ON), 0) << name;
  }
  sim_module_inputs mods;
  ASSERT_EQ(mods.open(), 0);
  const bool settled = zul_test::wait_until(
      [&] {
        sim.run_once(10);
        return mods.snapshot(0).reading < -47.0;
      },
      15000);
  EXPECT_TRUE(settled) << mods.snapshot(0).reading;
  EXPECT_GT(sim.model().bag_litres(), 0.0);
  EXPECT_TRUE(sim.model().flowing(0));
  EXPECT_FALSE(sim.model().flowing(1));
  run_for(sim, 1100);
  EXPECT_NE(sim.status().find("INLET=1 BAG=1"), std::string::npos) << sim.status();
  EXPECT_NE(sim.status().find("bays[O........]"), std::string::npos) << sim.status();
}

TEST_F(SimInstrument, RefusesToStartWithoutTheGpioState) {
  unsetenv("ZUL_GPIO_SIM");
  sim_instrument sim(opts);
  std::string err;
  EXPECT_NE(sim.start(&err), 0);
  EXPECT_NE(err.find("ZUL_GPIO_SIM"), std::string::npos) << err;
  EXPECT_NE(::access(env.path(SIM_READY_FILE).c_str(), F_OK), 0);
}

TEST_F(SimInstrument, BadScenarioIsNamed) {
  env.write_file("/bad.json", R"({"vessel": {"hose": "nowhere"}})");
  opts.scenario_path = env.path("/bad.json");
  sim_instrument sim(opts);
  std::string err;
  EXPECT_NE(sim.start(&err), 0);
  EXPECT_NE(err.find("bad.json"), std::string::npos) << err;
  EXPECT_NE(err.find("hose"), std::string::npos) << err;
}

// The operator's hose moves reach the running simulator, which confirms by taking the
// command file; a bad command is refused before it is written, and without a running
// simulator the tool says so.
TEST_F(SimInstrument, GasCommandsReachTheRunningModel) {
  std::string err;
  EXPECT_EQ(send_gas_command("hose capped\n", 200, &err), 1);
  EXPECT_NE(err.find("no simulated instrument"), std::string::npos) << err;

  sim_instrument sim(opts);
  ASSERT_EQ(sim.start(&err), 0) << err;
  EXPECT_EQ(send_gas_command("hose sideways\n", 200, &err), 2);
  EXPECT_NE(::access(env.path(SIM_GAS_COMMAND_FILE).c_str(), F_OK), 0);

  std::atomic<bool> stop{false};
  std::thread runner([&] { sim.run(stop); });
  const int rc = send_gas_command("hose capped\nhose_leak 0.25\n", 3000, &err);
  stop.store(true);
  runner.join();
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ(sim.model().scenario().hose, hose_mode::capped);
  EXPECT_DOUBLE_EQ(sim.model().scenario().hose_leak_psi_s, 0.25);
  EXPECT_DOUBLE_EQ(sim.model().hose_psig(), 0.0);  // off the vessel, holding air
  EXPECT_NE(::access(env.path(SIM_GAS_COMMAND_FILE).c_str(), F_OK), 0);
}
