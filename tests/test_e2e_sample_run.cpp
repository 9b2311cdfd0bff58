// End to end: the real zul_ctrl, zul_mod and zul_adc on the simulated instrument.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"
#include "instrument.h"
#include "sim_module_inputs.h"
#include "tav_shm.h"
#include "zul_module_parent.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using zul_e2e::instrument;

namespace {

constexpr uint32_t kBays012 = 0x7;  // the H2O, SF6 and SO2 modules of the shipped scenarios

class E2E : public zul_e2e::fixture {};

// The healthy scenario with its SO2 module reading ppm.
nlohmann::json healthy_on_so2_gas(double ppm) {
  nlohmann::json sc = zul_e2e::shipped_scenario("healthy");
  for (auto& m : sc["modules"])
    if (m["type"] == "SO2") m["reading"] = ppm;
  return sc;
}

}  // namespace

// A healthy compartment passes, and the log holds every module's reading and verdict.
TEST_F(E2E, HealthySampleTestPassesAndLogsEveryModule) {
  const nlohmann::json sc = zul_e2e::shipped_scenario("healthy");
  ASSERT_NO_FATAL_FAILURE(bring_up(sc));
  ASSERT_TRUE(inst->sample_run(kBays012)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, 0) << diagnostics();
  EXPECT_EQ(inst->last().prev_state, 4);
  const auto logs = inst->test_logs();
  ASSERT_EQ(logs.size(), 1u) << diagnostics();
  const nlohmann::json r = zul_e2e::read_log(logs.back());
  struct row {
    const char* channel;
    const char* type;
    double reading;
    double tolerance;
  };
  // The SF6 reading is the compensated percentage, clamped at 100.
  const row rows[] = {{"0", "H2O", -48.0, 0.5}, {"1", "SF6", 99.6, 0.5}, {"2", "SO2", 0.3, 0.05}};
  for (const row& w : rows) {
    ASSERT_TRUE(r.contains(w.channel)) << r.dump();
    EXPECT_EQ(r[w.channel]["Module Type"], w.type);
    EXPECT_NEAR(r[w.channel]["Sensor Reading"].get<double>(), w.reading, w.tolerance) << w.type;
    EXPECT_EQ(r[w.channel]["Test Result"], "Sample Passed") << w.type;
  }
}

// No vessel module in slot 9: the vessel pressure comes from the converter's gauge
// channel, turned into absolute pressure (about 24.5 psia at 10 psig) for the moisture
// calculation, and the dry compartment passes.
TEST_F(E2E, WithoutAVesselModuleThePressureComesFromTheGaugeChannel) {
  nlohmann::json sc = zul_e2e::shipped_scenario("healthy");
  auto& mods = sc["modules"];
  for (auto it = mods.begin(); it != mods.end();) it = (*it)["slot"] == 9 ? mods.erase(it) : it + 1;
  sc["vessel"]["psig"] = 10.0;
  ASSERT_NO_FATAL_FAILURE(bring_up(sc, false));
  EXPECT_EQ(inst->last().vessel_sn[0], '\0');
  EXPECT_NEAR(inst->last().vessel_psi, 10.0, 1.0);  // gauge, as the status record carries it
  ASSERT_TRUE(inst->sample_run(kBays012)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, 0) << diagnostics();
  const auto logs = inst->test_logs();
  ASSERT_EQ(logs.size(), 1u) << diagnostics();
  const nlohmann::json r = zul_e2e::read_log(logs.back());
  EXPECT_EQ(r["0"]["Module Type"], "H2O");
  EXPECT_NEAR(r["0"]["Sensor Reading"].get<double>(), -48.0, 0.5);
  EXPECT_EQ(r["0"]["Test Result"], "Sample Passed");
}

// The wet, contaminated compartment fails on moisture (and purity); SO2 still passes.
TEST_F(E2E, WetSampleTestFailsOnH2O) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("wet")));
  ASSERT_TRUE(inst->sample_run(kBays012)) << diagnostics();
  const auto logs = inst->test_logs();
  ASSERT_EQ(logs.size(), 1u) << diagnostics();
  const nlohmann::json r = zul_e2e::read_log(logs.back());
  EXPECT_EQ(r["0"]["Module Type"], "H2O");
  EXPECT_NE(r["0"]["Test Result"], "Sample Passed");
  EXPECT_NEAR(r["0"]["Sensor Reading"].get<double>(), -18.0, 0.5);
  EXPECT_NE(r["1"]["Test Result"], "Sample Passed");
  EXPECT_EQ(r["2"]["Test Result"], "Sample Passed");
}

// A module pulled out during the regular phase ends the run with 60, and the log is written.
TEST_F(E2E, ModuleUnpluggedMidTestGives60AndALog) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("healthy")));
  ASSERT_TRUE(inst->run_samples(kBays012));
  ASSERT_TRUE(inst->wait_status(
      [](const UI_DATA& d) { return d.cur_state == 4 && std::string(d.substate_name) == "SS_RS_REGULAR"; }, 60000))
      << diagnostics();
  zul_sim::sim_module_inputs mods;
  ASSERT_EQ(mods.open(), 0);
  mods.set_plugged(1, false);  // the SF6 module
  ASSERT_TRUE(inst->wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, 60000)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, 60) << diagnostics();
  EXPECT_EQ(inst->test_logs().size(), 1u) << diagnostics();
}

// An SO2 module that answers only noise during the test: its readings keep what they were
// and the module is lost after its failed exchanges, so it can never pass as 0.0 ppm.
TEST_F(E2E, GarbledSo2ModuleNeverPasses) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("healthy")));
  ASSERT_TRUE(inst->run_samples(kBays012));
  ASSERT_TRUE(inst->wait_status(
      [](const UI_DATA& d) {
        const std::string s = d.substate_name;
        return d.cur_state == 4 && (s == "SS_RS_CONTAMINANTS" || s == "SS_RS_REGULAR");
      },
      60000))
      << diagnostics();
  zul_sim::sim_module_inputs mods;
  ASSERT_EQ(mods.open(), 0);
  mods.add_fault(2, zul_sim::sim_fault::garble, 100000);  // the SO2 module
  ASSERT_TRUE(inst->wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, 90000)) << diagnostics();
  EXPECT_NE(inst->last().state_err, 0) << diagnostics();
  expect_never_passed("2");  // the SO2 module
}

// The bag at its pressure limit during a sample run: the ADC service signals the
// controller, which cancels the run hard with 44.
TEST_F(E2E, BagAtItsLimitGivesTheHardCancelWith44) {
  nlohmann::json sc = zul_e2e::shipped_scenario("healthy");
  // A tiny, stiff bag: full after a few seconds of flow, then the pressure climbs at once.
  sc["bag"]["capacity_l"] = 0.02;
  sc["bag"]["stiffness_psi_l"] = 500.0;
  ASSERT_NO_FATAL_FAILURE(bring_up(sc));
  ASSERT_TRUE(inst->sample_run(kBays012)) << diagnostics();
  EXPECT_EQ(inst->last().state_err, 44) << diagnostics();
  EXPECT_NE(inst->log_of("zul_ctrl").find("Hard cancel from adc"), std::string::npos) << diagnostics();
  EXPECT_TRUE(inst->test_logs().empty());
}

// The bag stays at its limit after that cancel, and zul_adc signals on every conversion:
// the controller says so once, and the module line keeps free (no failed queue writes).
TEST_F(E2E, BagHeldAtItsLimitInIdleFloodsNothing) {
  nlohmann::json sc = zul_e2e::shipped_scenario("healthy");
  sc["bag"]["capacity_l"] = 0.02;
  sc["bag"]["stiffness_psi_l"] = 500.0;
  ASSERT_NO_FATAL_FAILURE(bring_up(sc));
  ASSERT_TRUE(inst->sample_run(kBays012)) << diagnostics();
  ASSERT_EQ(inst->last().state_err, 44) << diagnostics();
  auto said = [&] {
    const std::string log = inst->log_of("zul_ctrl");
    size_t n = 0;
    for (size_t at = log.find("Hard cancel from adc"); at != std::string::npos;
         at = log.find("Hard cancel from adc", at + 1))
      ++n;
    return n;
  };
  env.take_errors();
  const size_t said_before = said();
  // Ten seconds in IDLE with the bag held full (status records every 50 ms).
  unsigned seen = 0;
  ASSERT_TRUE(inst->wait_status([&](const UI_DATA& d) { return d.cur_state == 0 && ++seen >= 200; }, 20000))
      << diagnostics();
  EXPECT_LE(said() - said_before, 1u) << diagnostics();
  for (const _tav_err_t& e : env.take_errors())
    EXPECT_NE(e.code, ERR_QUEUE_SOFT_FAIL) << e.source << ":" << e.line << " x" << e.count;
  EXPECT_TRUE(inst->alive("zul_ctrl"));
}

// With the module manager killed, the controller keeps running and keeps reporting.
TEST_F(E2E, KillingZulModLeavesZulCtrlReporting) {
  ASSERT_NO_FATAL_FAILURE(bring_up(zul_e2e::shipped_scenario("healthy")));
  ASSERT_TRUE(inst->kill_program("zul_mod", SIGKILL)) << diagnostics();
  ASSERT_FALSE(inst->alive("zul_mod"));
  const unsigned before = inst->records();
  unsigned seen = 0;
  EXPECT_TRUE(inst->wait_status([&](const UI_DATA&) { return ++seen >= 40; }, 20000)) << diagnostics();
  EXPECT_GE(inst->records(), before + 40);
  EXPECT_TRUE(inst->alive("zul_ctrl")) << diagnostics();
}

// zul_mod stopped (alive, frozen) shortly after a run began, on gas with 80 ppm SO2: its
// records hold what they held before the gas came. The run must never pass on them.
TEST_F(E2E, SampleRunWithZulModStoppedNeverPasses) {
  ASSERT_NO_FATAL_FAILURE(bring_up(healthy_on_so2_gas(80.0)));
  ASSERT_TRUE(inst->begin_sample_run(kBays012)) << diagnostics();
  ASSERT_TRUE(inst->signal_program("zul_mod", SIGSTOP));
  const bool ended = inst->wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, 90000);
  ASSERT_TRUE(inst->signal_program("zul_mod", SIGCONT));
  ASSERT_TRUE(ended) << diagnostics();
  EXPECT_NE(inst->last().state_err, 0) << diagnostics();
  expect_never_passed("2");  // the SO2 module
}

// An empty run (no module connected) is refused at entry and writes no log.
TEST_F(E2E, SampleRunWithoutAModuleIsRefused) {
  nlohmann::json sc = zul_e2e::shipped_scenario("healthy");
  nlohmann::json kept = nlohmann::json::array();
  for (const auto& m : sc["modules"])
    if (m["slot"] == 9) kept.push_back(m);
  sc["modules"] = kept;
  inst = std::make_unique<instrument>(env, sc.dump(2));
  ASSERT_TRUE(inst->start({}, 30000, true)) << diagnostics();
  ASSERT_TRUE(inst->run_samples(kBays012));
  ASSERT_TRUE(inst->wait_status([](const UI_DATA& d) { return d.state_err == ERR_NO_DATA && d.cur_state == 0; },
                                15000))
      << diagnostics();
  EXPECT_TRUE(inst->test_logs().empty());
}

// A live process holds the data locks of bays 0 to 2 once the run has begun: the
// controller cannot take their readings, so none of them may pass (80 ppm SO2 gas).
TEST_F(E2E, SampleRunWithTheModuleLocksHeldNeverPasses) {
  ASSERT_NO_FATAL_FAILURE(bring_up(healthy_on_so2_gas(80.0)));
  ASSERT_TRUE(inst->begin_sample_run(kBays012)) << diagnostics();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    void* addr = nullptr;
    bool existed = false;
    char ok = 0;
    if (init_shm(&addr, &existed, ZUL_MODULE_PARENT::SHM_SIZE, zul::MODULES_SHM) == 0) {
      auto* area = static_cast<ZUL_MODULES_SHM*>(addr);
      ok = 1;
      for (unsigned slot = 0; slot < 3; ++slot) {
        static TAV_SEM* held[3];
        held[slot] = new TAV_SEM(&area->data_sem[slot], false);
        if (held[slot]->tav_sem_pend() != 0) ok = 0;
      }
    }
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  const bool got = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  const bool ended = got && ok == 1 && inst->wait_status([](const UI_DATA& d) { return d.cur_state == 0; }, 90000);
  ASSERT_GT(holder, 1);
  ASSERT_TRUE(zul_test::signal_child(holder, SIGKILL));
  zul_test::wait_child(holder);
  ASSERT_TRUE(got && ok == 1) << "the locks could not be taken";
  ASSERT_TRUE(ended) << diagnostics();
  EXPECT_NE(inst->last().state_err, 0) << diagnostics();
  for (const char* ch : {"0", "1", "2"}) expect_never_passed(ch);
}
