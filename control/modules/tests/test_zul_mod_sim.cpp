// zul_mod as a program against the simulated modules, on a real pseudo-terminal
// behind the simulated select lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ctrl_msg.h"
#include "gpio_sim.h"
#include "module_common.h"
#include "module_notices.h"
#include "sim_module_bank.h"
#include "tav_shm.h"
#include "zul_module_parent.h"
#include "zul_paths.h"
#include "zul_test_env.h"

extern char** environ;

using namespace MODULE_COMMON;
using zul_sim::sim_fault;

namespace {

struct expected_slot {
  unsigned slot;
  const char* type;
  module_t module_type;
  const char* sn;
  double reading;
  double psi;
};

const expected_slot kSlots[] = {
    {0, "H2O", H2O, "H2O-0001", -40.0, 14.5},
    {2, "SF6", SF6, "SF6-0002", 97.5, 30.0},
    {9, "PSI", PSI, "PSI-0009", 88.0, 88.0},
};

zul_sim::sim_scenario scenario() {
  zul_sim::sim_scenario sc;
  for (const auto& e : kSlots) {
    zul_sim::sim_module_spec s;
    s.type = e.type;
    s.sn = e.sn;
    s.version = std::string("v") + e.type;
    s.reading = e.reading;
    s.psi = e.psi;
    s.temp = 20.0 + e.slot;
    sc.slots[e.slot] = s;
  }
  return sc;
}

class zul_mod_process : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    const std::string gpio_path = env.use_gpio_sim("/run/gpio_sim");
    gpio = zul::gpio_sim::state::open(gpio_path);
    ASSERT_TRUE(gpio);
    bank = std::make_unique<zul_sim::sim_module_bank>(scenario());
    ASSERT_EQ(bank->start(), 0);
    ctrl = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 0);
    ASSERT_EQ(ctrl->status, 0);

    ASSERT_NO_FATAL_FAILURE(start_zul_mod("/var/log/zul_mod.log"));
  }
  void TearDown() override {
    if (pid > 0) {
      zul_test::signal_child(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    bank.reset();
  }

  // Notices received since the last call; any other kind is a fault.
  std::vector<int> notices() {
    const std::vector<int> out = zul_test::take_module_notices(*ctrl);
    seen.insert(seen.end(), out.begin(), out.end());
    return out;
  }
  // Starts zul_mod with its output in the log file at log (below the test root).
  void start_zul_mod(const char* log_file) {
    const std::string log = env.path(log_file);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char* argv[] = {const_cast<char*>(ZUL_MOD_BINARY), nullptr};
    ASSERT_EQ(posix_spawn(&pid, ZUL_MOD_BINARY, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // Waits for the notice 15 that ends zul_mod's start-up sweep.
  bool started_up() {
    return zul_test::wait_until(
        [&] {
          notices();
          return !seen.empty() && seen.back() == 15;
        },
        30000);
  }
  bool alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
  module_sens_data_t data(unsigned slot) {
    ZUL_MODULE_PARENT c(static_cast<uint8_t>(slot), true);
    c.copy_shm_to_local_data();
    return c.local_data();
  }
  module_sens_cfg_t cfg(unsigned slot) {
    ZUL_MODULE_PARENT c(static_cast<uint8_t>(slot), true);
    c.copy_shm_to_local_cfg();
    return c.local_cfg();
  }
  // Every published value of a slot is that slot's own (or the slot is empty).
  void expect_own_values(const expected_slot& e) {
    const module_sens_data_t d = data(e.slot);
    const module_sens_cfg_t c = cfg(e.slot);
    if (d.is_connected == 0) return;
    EXPECT_EQ(d.current, e.reading) << "slot " << e.slot;
    EXPECT_EQ(d.rolling_average, e.reading) << "slot " << e.slot;
    EXPECT_EQ(d.psi_rolling_average, e.psi) << "slot " << e.slot;
    if (c.module_type != DC) {
      EXPECT_EQ(c.module_type, e.module_type) << "slot " << e.slot;
      EXPECT_STREQ(c.sn, e.sn) << "slot " << e.slot;
    }
  }
  bool count_index(int index, size_t n) {
    size_t k = 0;
    for (int i : seen) k += i == index;
    return k == n;
  }

  std::unique_ptr<zul::gpio_sim::state> gpio;
  std::unique_ptr<zul_sim::sim_module_bank> bank;
  std::unique_ptr<TAV_QUEUE> ctrl;
  std::vector<int> seen;
  pid_t pid = -1;
};

}  // namespace

TEST_F(zul_mod_process, finds_the_modules_follows_unplugging_and_never_mixes_slots) {
  // Start-up: every slot probed once, then {1, 15}.
  ASSERT_TRUE(started_up()) << "no start-up notice";
  EXPECT_TRUE(count_index(0, 1) && count_index(2, 1) && count_index(9, 1)) << "configurations announced";
  for (const auto& e : kSlots) {
    const module_sens_data_t d = data(e.slot);
    const module_sens_cfg_t c = cfg(e.slot);
    EXPECT_EQ(d.is_connected, 1) << e.slot;
    EXPECT_EQ(c.module_type, e.module_type) << e.slot;
    EXPECT_STREQ(c.sn, e.sn) << e.slot;
    EXPECT_EQ(std::string(c.version), std::string("v") + e.type);
    EXPECT_EQ(d.current, e.reading) << e.slot;
    EXPECT_EQ(d.psi_rolling_average, e.psi) << e.slot;
  }
  EXPECT_DOUBLE_EQ(data(0).temp_rolling_average, 20.0);
  EXPECT_DOUBLE_EQ(data(2).temp_rolling_average, 22.0);
  for (unsigned s : {1u, 3u, 4u, 5u, 6u, 7u, 8u, 10u, 11u}) EXPECT_EQ(data(s).is_connected, 0) << s;

  // Signals change nothing.
  zul_test::signal_child(pid, SIGUSR1);
  zul_test::signal_child(pid, SIGUSR2);

  // Slot 2 pulled out: lost within its next poll, announced.
  bank->set_plugged(2, false);
  ASSERT_TRUE(zul_test::wait_until([&] { return data(2).is_connected == 0; }, 30000)) << "slot 2 not lost";
  ASSERT_TRUE(zul_test::wait_until([&] {
    notices();
    return count_index(2, 2);
  }));
  EXPECT_EQ(cfg(2).module_type, DC);
  EXPECT_EQ(data(0).is_connected, 1);
  EXPECT_TRUE(alive());

  // Plugged back: found again.
  bank->set_plugged(2, true);
  ASSERT_TRUE(zul_test::wait_until([&] { return data(2).is_connected == 1 && cfg(2).module_type == SF6; }, 30000))
      << "slot 2 not found again";

  // Late SF6 replies and replies split across writes on every module.
  auto& in = bank->inputs();
  in.add_fault(2, sim_fault::late, 3, 700);
  for (const auto& e : kSlots) in.add_fault(e.slot, sim_fault::split, 10, 40);
  auto drained = [&] {
    for (const auto& e : kSlots)
      if (in.pending(e.slot, sim_fault::split) != 0) return false;
    return in.pending(2, sim_fault::late) == 0;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!drained() && std::chrono::steady_clock::now() < end) {
    for (const auto& e : kSlots) expect_own_values(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(drained()) << "faults not all used";
  for (const auto& e : kSlots) {
    EXPECT_EQ(data(e.slot).is_connected, 1) << "late and split replies cost slot " << e.slot;
    expect_own_values(e);
  }
  notices();
  EXPECT_TRUE(count_index(15, 1)) << "start-up notice sent more than once";
  EXPECT_TRUE(alive());
}

// The module line's awkward timings, on the simulated modules: an unasked line a few
// milliseconds after each reply, answers that come after the time-out, and SF6 replies
// whose line end comes after the deadline. No value lands in another field or slot,
// and none of it loses a module.

TEST_F(zul_mod_process, late_answers_extra_lines_and_straddling_replies_shift_nothing) {
  // Restart the simulated line with the scenario's faults before zul_mod's first probe
  // reaches slot 0 (start-up probes slot 0 first, so restart zul_mod too).
  zul_test::signal_child(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  bank.reset();
  zul_sim::sim_scenario sc = scenario();
  sc.faults[0].push_back({sim_fault::extra_line, 40, 5});
  bank = std::make_unique<zul_sim::sim_module_bank>(sc);
  ASSERT_EQ(bank->start(), 0);
  auto& in = bank->inputs();
  ASSERT_EQ(in.pending(0, sim_fault::extra_line), 40u);
  zul_test::take_module_notices(*ctrl);
  ASSERT_NO_FATAL_FAILURE(start_zul_mod("/var/log/zul_mod_2.log"));

  ASSERT_TRUE(started_up()) << "no start-up notice";
  // Every key of the connection sweep answered despite the extra lines: connected at once.
  EXPECT_LT(in.pending(0, sim_fault::extra_line), 40u);
  for (const auto& e : kSlots) {
    EXPECT_EQ(data(e.slot).is_connected, 1) << e.slot;
    EXPECT_TRUE(count_index(static_cast<int>(e.slot), 1)) << "slot " << e.slot << " announced more than once";
    expect_own_values(e);
  }

  // Answers 700 ms late on the H2O module; SF6 replies cut in two, the line end 600 ms
  // later, past the 500 ms deadline (the re-read completes them).
  in.add_fault(0, sim_fault::late, 3, 700);
  in.add_fault(2, sim_fault::split, 3, 600);
  auto drained = [&] {
    return in.pending(0, sim_fault::late) == 0 && in.pending(2, sim_fault::split) == 0 &&
           in.pending(0, sim_fault::extra_line) == 0;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!drained() && std::chrono::steady_clock::now() < end) {
    for (const auto& e : kSlots) expect_own_values(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(drained()) << "faults not all used";
  // One more full cycle after the last fault, then the values are still each slot's own.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < settle) {
    for (const auto& e : kSlots) expect_own_values(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  notices();
  for (const auto& e : kSlots) {
    EXPECT_EQ(data(e.slot).is_connected, 1) << e.slot;
    EXPECT_TRUE(count_index(static_cast<int>(e.slot), 1)) << "slot " << e.slot << " was lost and found again";
  }
  EXPECT_TRUE(alive());
}
