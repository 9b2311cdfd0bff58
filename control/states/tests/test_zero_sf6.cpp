// The SF6 zero calibration through the state controller, pass by pass on the fake clock
// (100 ms a pass): the new zero sent to each module, its entry checks, the offsets kept
// and sent back when a run does not complete, the refusal of unusable values, the
// history file over several runs, and the UI commands that act on it.
#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <fstream>

#include "check_rig.h"
#include "run_samples_ui_link.h"
#include "ui_cmd_handler.h"
#include "zero_sf6.h"
#include "zero_sf6_ui_link.h"

using namespace MODULE_COMMON;

namespace {

constexpr uint32_t A0 = offsetof(module_sens_cfg_t, a0);

class ZeroSf6 : public check_rig::bench {
 protected:
  class ZERO_SF6* zs() { return ZERO_SF6::getInstance(); }
  // The folder exists on the instrument; here the test makes it.
  std::string history_path() { return env.path(zul::ZERO_SF6_HISTORY_FILE); }
  bool history_exists() {
    struct stat st{};
    return ::stat(history_path().c_str(), &st) == 0;
  }
  nlohmann::json history_doc() { return nlohmann::json::parse(zul_test::read_text(history_path())); }

  // A command from the touch interface (arg of CMD_ZERO_SF6: 1 zero point, 0 adjust), as the
  // controller's UI link carries it out.
  TAV_ERR_T ui_command(int32_t id, uint32_t arg = 0) {
    UI_CMD_HANDLER* ui = UI_CMD_HANDLER::getInstance();
    ui->cmd = UI_CMD{};
    ui->cmd.id = id;
    ui->cmd.arg = arg;
    return ui->process_cmd(sc());
  }

  // The a0 values sent to a slot, in order.
  std::vector<double> a0_sent(unsigned slot) {
    std::vector<double> v;
    for (const auto& r : cfg_requests)
      if (r.slot == slot && r.offset == A0) v.push_back(r.cfg.a0);
    return v;
  }
  // An SF6 module holding a0 = zero.
  void put_sf6(unsigned slot, const std::string& sn, double reading, double psi, double zero = 0.0) {
    put(slot, SF6, sn, reading, psi);
    mods[slot]->cfg_rw().a0 = zero;
    mods[slot]->publish_cfg();
    module_list[slot]->update_module(sc()->cur_state);
  }
};

}  // namespace

TEST(ZeroSf6Formula, PartExample) {
  // 14.5 psi x 68.95 mbar/psi x (99.99 - 99.0) / 1000
  EXPECT_NEAR(ZERO_SF6::new_zero_for(14.5, 68.95, 1000.0, 99.99, 99.0), 0.98977725, 1e-12);
  EXPECT_LT(ZERO_SF6::new_zero_for(14.5, 68.95, 1000.0, 0.0, 0.3), 0.0);
}

TEST_F(ZeroSf6, AdjustRunSendsTheNewZeroWithTheWholeConfiguration) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put_sf6(0, "S-0", 99.0, 14.5, 0.25);
  mods[0]->set_sf6_raw(1234.0);
  const auto names = run(ZERO_SF6);
  const std::vector<std::string> expected = {"ZSF6_INIT",        "ZSF6_OPEN_SOLS", "ZSF6_FLOWING",
                                             "ZSF6_COLLECT_DATA", "ZSF6_VERIFY_DATA", "ZSF6_CLOSING",
                                             "ZSF6_COMPLETE"};
  EXPECT_EQ(names, expected);
  // Reset at entry, then the new zero.
  const std::vector<double> sent = a0_sent(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], 0.0);
  EXPECT_NEAR(sent[1], 0.98977725, 1e-12);
  const check_rig::cfg_request& last = [&]() -> const check_rig::cfg_request& {
    for (auto it = cfg_requests.rbegin(); it != cfg_requests.rend(); ++it)
      if (it->offset == A0) return *it;
    return cfg_requests.front();
  }();
  EXPECT_STREQ(last.cfg.sn, "S-0");
  EXPECT_EQ(last.cfg.module_type, SF6);
  EXPECT_EQ(last.cfg.spec.sf6.pnorm, 1000.0);
  EXPECT_EQ(resets[0], 2u);  // averaging restarted for collection and for verification

  const state_results_t r = results();
  EXPECT_TRUE(r.zero.success);
  EXPECT_EQ(r.zero.err, 0u);
  EXPECT_FALSE(r.zero.cancelled);
  for (unsigned b = 0; b < 8; ++b) EXPECT_EQ(r.bytes[b], 0) << b;
  int32_t cal = 0;
  std::memcpy(&cal, r.bytes + 20, sizeof cal);
  EXPECT_EQ(cal, zs()->cal_time);

  ASSERT_EQ(zs()->history.size(), 1u);
  const auto& run0 = zs()->history.begin()->second;
  EXPECT_EQ(zs()->history.begin()->first, cal);
  ASSERT_EQ(run0.size(), 1u);
  EXPECT_EQ(run0[0].sn, "S-0");
  EXPECT_DOUBLE_EQ(run0[0].old_zero, 0.25);  // the offset before the run, not the reset one
  EXPECT_NEAR(run0[0].new_zero, 0.98977725, 1e-12);
  EXPECT_DOUBLE_EQ(run0[0].initial_psi, 14.5);
  EXPECT_DOUBLE_EQ(run0[0].initial_pcomp, 99.0);
  EXPECT_DOUBLE_EQ(run0[0].initial_raw, 1234.0);
  EXPECT_TRUE(zs()->adjust);
  EXPECT_EQ(mods[0]->local_cfg().a0, sent[1]);  // no restore after a completed run
}

TEST_F(ZeroSf6, CalibrationTimeIsTheFinalTimeAndTheBudgetCountsTwoGathers) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put_sf6(0, "S-0", 99.0, 14.5);
  std::time_t verify_done = 0;
  uint32_t budget = 0;
  watch = [&](const std::string& name) {
    budget = sc()->get_max_runtime();
    if (name == ZERO_SF6::ZSF6_CLOSING && verify_done == 0) verify_done = zul::wall_time();
  };
  run(ZERO_SF6);
  EXPECT_EQ(results().zero.cal_time, static_cast<int32_t>(verify_done));
  EXPECT_EQ(budget, 2000u + 2 * 1000u);
}

TEST_F(ZeroSf6, ZeroModeUsesReferenceZeroOnceThenAdjustsAgain) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  install_zero_sf6_ui_link();
  install_run_samples_ui_link();
  put_sf6(0, "S-0", 0.3, 14.5);
  sc()->prev_state = IDLE;
  ASSERT_EQ(ui_command(CMD_ZERO_SF6, 1), ERR_NONE);  // zero point
  EXPECT_FALSE(zs()->adjust);
  run(ZERO_SF6);
  std::vector<double> sent = a0_sent(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NEAR(sent[1], 14.5 * 68.95 * (0.0 - 0.3) / 1000.0, 1e-12);
  EXPECT_TRUE(zs()->adjust);
  // The next run adjusts against 99.99 again.
  cfg_requests.clear();
  mods[0]->set_reading(99.0);
  run(ZERO_SF6);
  sent = a0_sent(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NEAR(sent[1], 0.98977725, 1e-12);
}

TEST_F(ZeroSf6, ResetCommandZeroesEverySf6Module) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  install_zero_sf6_ui_link();
  install_run_samples_ui_link();
  put_sf6(1, "S-1", 99.0, 14.5, 0.5);
  put_sf6(6, "S-6", 99.0, 14.5, -0.2);
  put(2, H2O, "H-2", -40.0);
  ASSERT_EQ(ui_command(CMD_RESET_SF6_ZERO), ERR_NONE);
  serve_requests();
  EXPECT_EQ(a0_sent(1), std::vector<double>{0.0});
  EXPECT_EQ(a0_sent(6), std::vector<double>{0.0});
  EXPECT_TRUE(a0_sent(2).empty());
  EXPECT_EQ(mods[1]->local_cfg().a0, 0.0);
}

TEST_F(ZeroSf6, EntryChecks) {
  struct row {
    const char* what;
    bool sf6;
    double bag_psi;
    bool bag_valid;
    TAV_ERR_T code;
  } rows[] = {
      {"no SF6 module", false, 0.05, true, ERR_GENERIC},
      {"bag at the threshold", true, 1.6, true, ERR_BAG_NOT_EMPTY},
      {"no bag sensor", true, 0.0, false, ERR_BAG_NOT_EMPTY},
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    if (w.sf6) put_sf6(0, "S-0", 99.0, 14.5, 0.3);
    put(3, H2O, "H-3", -40.0);
    set_bag(w.bag_psi, w.bag_valid);
    cfg_requests.clear();
    bool flowed = false;
    watch = [&](const std::string& name) { flowed = flowed || name == ZERO_SF6::ZSF6_OPEN_SOLS; };
    env.take_errors();
    run(ZERO_SF6);
    EXPECT_FALSE(flowed);
    EXPECT_EQ(sc()->get_state_err(), w.code);
    EXPECT_EQ(results().zero.err, uint32_t(w.code));
    EXPECT_FALSE(results().zero.success);
    EXPECT_TRUE(has(env.take_errors(), "zero_sf6", -1, w.code));
    EXPECT_TRUE(cfg_requests.empty());  // no offset touched
    EXPECT_FALSE(history_exists());
  }
}

TEST_F(ZeroSf6, TwoModulesMatchedBySerialNumber) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put_sf6(2, "S-A", 99.0, 14.5, 0.1);
  put_sf6(5, "S-B", 98.0, 14.0, 0.2);
  watch = [&](const std::string& name) {
    if (name == ZERO_SF6::ZSF6_VERIFY_DATA) {
      mods[2]->set_reading(99.9);
      mods[2]->set_psi(14.6);
      mods[2]->set_sf6_raw(11.0);
      mods[5]->set_reading(99.8);
      mods[5]->set_psi(14.1);
      mods[5]->set_sf6_raw(22.0);
    }
  };
  run(ZERO_SF6);
  ASSERT_TRUE(results().zero.success);
  ASSERT_EQ(zs()->history.size(), 1u);
  const auto& entries = zs()->history.begin()->second;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].sn, "S-A");
  EXPECT_DOUBLE_EQ(entries[0].final_pcomp, 99.9);
  EXPECT_DOUBLE_EQ(entries[0].final_psi, 14.6);
  EXPECT_DOUBLE_EQ(entries[0].final_raw, 11.0);
  EXPECT_DOUBLE_EQ(entries[0].old_zero, 0.1);
  EXPECT_EQ(entries[1].sn, "S-B");
  EXPECT_DOUBLE_EQ(entries[1].final_pcomp, 99.8);
  EXPECT_DOUBLE_EQ(entries[1].final_psi, 14.1);
  EXPECT_DOUBLE_EQ(entries[1].final_raw, 22.0);
  EXPECT_DOUBLE_EQ(entries[1].initial_pcomp, 98.0);
  EXPECT_DOUBLE_EQ(entries[1].old_zero, 0.2);
  EXPECT_NEAR(entries[1].new_zero, 14.0 * 68.95 * (99.99 - 98.0) / 1000.0, 1e-12);
}

TEST_F(ZeroSf6, HistoryAccumulatesRunsInTheFileInKeyOrder) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  EXPECT_TRUE(zs()->history.empty());
  EXPECT_FALSE(history_exists());
  put_sf6(0, "S-0", 99.0, 14.5);
  std::vector<int32_t> keys;
  for (int i = 0; i < 3; ++i) {
    run(ZERO_SF6);
    ASSERT_TRUE(results().zero.success) << i;
    keys.push_back(results().zero.cal_time);
    const nlohmann::json doc = history_doc();
    ASSERT_TRUE(doc.is_array());
    EXPECT_EQ(doc.size(), size_t(i + 1));
    clock.advance_ms(60000);
  }
  const nlohmann::json doc = history_doc();
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(doc[i].is_array());
    ASSERT_EQ(doc[i].size(), 2u);
    EXPECT_EQ(doc[i][0].get<int64_t>(), keys[i]);
    const nlohmann::json& e = doc[i][1].at(0);
    for (const char* k : {"sn", "initial_psi", "initial_raw", "initial_pcomp", "final_raw", "final_pcomp",
                          "final_psi", "old_zero", "new_zero"})
      EXPECT_TRUE(e.contains(k)) << k;
    EXPECT_EQ(e.at("sn"), "S-0");
  }
  EXPECT_LT(keys[0], keys[1]);
  EXPECT_LT(keys[1], keys[2]);
  // What the file holds reads back as the history in memory.
  zsf6_history_t back;
  ASSERT_EQ(read_zsf6_history_file(history_path(), &back), ERR_NONE);
  EXPECT_EQ(back, zs()->history);
}

TEST_F(ZeroSf6, UnusableRawValueStillLeavesAReadableHistory) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put_sf6(0, "S-0", 99.0, 14.5);
  mods[0]->set_sf6_raw(std::nan(""));
  run(ZERO_SF6);
  ASSERT_TRUE(results().zero.success);
  zsf6_history_t back;
  ASSERT_EQ(read_zsf6_history_file(history_path(), &back), ERR_NONE);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.begin()->second.at(0).initial_raw, 0.0);
  EXPECT_EQ(back.begin()->second.at(0).final_raw, 0.0);
}

TEST_F(ZeroSf6, HistoryOnDiskIsReadAtConstructionAndKept) {
  zsf6_history_t earlier;
  zsf6_map_value_t v;
  v.sn = "S-old";
  v.initial_psi = 14.4;
  v.new_zero = 0.5;
  earlier[1700000000] = {v};
  ASSERT_EQ(write_zsf6_history_file(history_path(), earlier), ERR_NONE);
  ASSERT_NO_FATAL_FAILURE(start_machine());
  EXPECT_EQ(zs()->history, earlier);
  put_sf6(0, "S-0", 99.0, 14.5);
  run(ZERO_SF6);
  const nlohmann::json doc = history_doc();
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0][0].get<int64_t>(), 1700000000);
  EXPECT_EQ(doc[0][1][0].at("sn"), "S-old");
}

TEST_F(ZeroSf6, UnreadableHistoryIsMovedAsideAndAFreshFileWritten) {
  env.write_file(zul::ZERO_SF6_HISTORY_FILE, "[[17, [{\"sn\": \"x\"");  // cut short by a power loss
  env.take_errors();
  ASSERT_NO_FATAL_FAILURE(start_machine());
  EXPECT_TRUE(zs()->history.empty());
  EXPECT_TRUE(has(env.take_errors(), "zero_sf6", -1, ERR_CFG_READ));
  EXPECT_EQ(zul_test::read_text(history_path() + ".bad"), "[[17, [{\"sn\": \"x\"");
  put_sf6(0, "S-0", 99.0, 14.5);
  run(ZERO_SF6);
  EXPECT_TRUE(results().zero.success);
  EXPECT_EQ(history_doc().size(), 1u);
}

TEST_F(ZeroSf6, MissingHistoryRecords64AndStartsEmpty) {
  env.take_errors();
  ASSERT_NO_FATAL_FAILURE(start_machine());
  EXPECT_TRUE(zs()->history.empty());
  EXPECT_TRUE(has(env.take_errors(), "zero_sf6", -1, ERR_CFG_READ));
}

// A calibration time is a whole number of seconds: a fraction, a number beyond the
// key's range or a text fails the read instead of wrapping or undefined conversion.
TEST(ZeroSf6History, CalibrationTimeThatIsNotAWholeNumberFailsTheRead) {
  zul_test::test_env env;
  const std::string path = env.path("/h.json");
  const nlohmann::json e = {{"sn", "S"},         {"initial_psi", 1.0}, {"initial_raw", 2.0},
                            {"initial_pcomp", 3.0}, {"final_raw", 4.0},   {"final_pcomp", 5.0},
                            {"final_psi", 6.0},   {"old_zero", 7.0},    {"new_zero", 8.0}};
  for (const char* key : {"1.5", "3.3e44", "18446744073709551615", "\"5\""}) {
    env.write_file("/h.json", std::string("[[") + key + ", [" + e.dump() + "]]]");
    zsf6_history_t h;
    EXPECT_EQ(read_zsf6_history_file(path, &h), ERR_CFG_READ) << key;
    EXPECT_TRUE(h.empty()) << key;
  }
  env.write_file("/h.json", std::string("[[1767225600, [") + e.dump() + "]]]");
  zsf6_history_t h;
  ASSERT_EQ(read_zsf6_history_file(path, &h), ERR_NONE);
  EXPECT_EQ(h.count(1767225600), 1u);
}

TEST(ZeroSf6History, EntryWithoutAKeyFailsTheRead) {
  zul_test::test_env env;
  const std::string path = env.path("/h.json");
  for (const char* missing : {"sn", "initial_psi", "final_psi", "new_zero"}) {
    nlohmann::json e = {{"sn", "S"},         {"initial_psi", 1.0}, {"initial_raw", 2.0},
                        {"initial_pcomp", 3.0}, {"final_raw", 4.0},   {"final_pcomp", 5.0},
                        {"final_psi", 6.0},   {"old_zero", 7.0},    {"new_zero", 8.0}};
    e.erase(missing);
    env.write_file("/h.json", nlohmann::json::array({nlohmann::json::array({5, {e}})}).dump());
    zsf6_history_t h;
    EXPECT_EQ(read_zsf6_history_file(path, &h), ERR_CFG_READ) << missing;
    EXPECT_TRUE(h.empty());
  }
}

TEST_F(ZeroSf6, CancelOrFailureBeforeTheHistorySendsTheKeptOffsetsBack) {
  struct row {
    const char* when;  // substate in which it happens
    bool cancel;       // else the history cannot be written
  } rows[] = {
      {ZERO_SF6::ZSF6_FLOWING, true},       // after the reset
      {ZERO_SF6::ZSF6_VERIFY_DATA, true},   // after the new zeros
      {ZERO_SF6::ZSF6_OPEN_SOLS, false},    // the write fails at the end (63)
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const row& w : rows) {
    SCOPED_TRACE(w.when);
    put_sf6(0, "S-0", 99.0, 14.5, 0.4);
    put_sf6(1, "S-1", 98.5, 14.5, -0.1);
    cfg_requests.clear();
    watch = [&](const std::string& name) {
      if (name != w.when) return;
      if (w.cancel) {
        sc()->cancel();
      } else if (!history_exists()) {
        ASSERT_EQ(::mkdir(history_path().c_str(), 0700), 0);  // nothing can be renamed over it
      }
    };
    const size_t runs_before = zs()->history.size();
    run(ZERO_SF6);
    serve_requests();
    EXPECT_FALSE(results().zero.success);
    if (!w.cancel) {
      EXPECT_EQ(results().zero.err, uint32_t(ERR_CFG_WRITE));
    }
    EXPECT_DOUBLE_EQ(mods[0]->local_cfg().a0, 0.4);
    EXPECT_DOUBLE_EQ(mods[1]->local_cfg().a0, -0.1);
    ASSERT_FALSE(a0_sent(0).empty());
    EXPECT_DOUBLE_EQ(a0_sent(0).back(), 0.4);
    EXPECT_EQ(zs()->history.size(), runs_before);  // a run not in the file is not in memory either
    if (!w.cancel) ::rmdir(history_path().c_str());
  }
}

TEST_F(ZeroSf6, UnusableNewZeroIsRefusedAndNothingSent) {
  struct row {
    const char* what;
    double pnorm;
    double reading;
  } rows[] = {
      {"pnorm 0 (configuration not read)", 0.0, 99.0},
      {"pnorm below 0", -1000.0, 99.0},
      {"reading not finite", 1000.0, std::nan("")},
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    put_sf6(0, "S-0", 99.0, 14.5, 0.4);
    put_sf6(3, "S-3", 99.0, 14.5, 0.2);  // a good module beside it gets nothing either
    watch = [&](const std::string& name) {
      if (name != ZERO_SF6::ZSF6_COLLECT_DATA) return;
      mods[3]->set_reading(w.reading);
      mods[3]->cfg_rw().spec.sf6.pnorm = w.pnorm;
      mods[3]->publish_cfg();
    };
    cfg_requests.clear();
    env.take_errors();
    run(ZERO_SF6);
    serve_requests();
    EXPECT_EQ(results().zero.err, uint32_t(ERR_GENERIC));
    EXPECT_TRUE(has_value(env.take_errors(), "zero_sf6", ERR_GENERIC, 3));
    // Reset at entry, restore at the end: no computed value went out.
    EXPECT_EQ(a0_sent(0), (std::vector<double>{0.0, 0.4}));
    EXPECT_EQ(a0_sent(3), (std::vector<double>{0.0, 0.2}));
    EXPECT_FALSE(history_exists());
  }
}

TEST_F(ZeroSf6, NoSf6ModuleLeftAtCollectionFailsWithoutHistory) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put_sf6(0, "S-0", 99.0, 14.5);
  watch = [&](const std::string& name) {
    if (name == ZERO_SF6::ZSF6_FLOWING) mods[0]->unplug();
  };
  run(ZERO_SF6);
  EXPECT_EQ(results().zero.err, uint32_t(ERR_GENERIC));
  EXPECT_FALSE(results().zero.success);
  EXPECT_FALSE(history_exists());
  EXPECT_TRUE(zs()->history.empty());
}

TEST_F(ZeroSf6, ValvesAndTestLedsOfSf6ModulesOnly) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put_sf6(0, "S-0", 99.0, 14.5);
  put(1, H2O, "H-1", -40.0);
  bool checked = false;
  watch = [&](const std::string& name) {
    if (name != ZERO_SF6::ZSF6_FLOWING) return;
    checked = true;
    EXPECT_EQ(level("SA1"), 1);
    EXPECT_EQ(level("SB1"), 1);
    EXPECT_EQ(level("SA2"), 0);
    EXPECT_EQ(level("SB2"), 0);
    EXPECT_EQ(level("INLET_SOL"), 1);
    EXPECT_EQ(level("BAG_SOL"), 1);
    EXPECT_EQ(level("PP"), 0);
    EXPECT_EQ(mods[0]->local_cfg().test_led, 1);
    EXPECT_EQ(mods[1]->local_cfg().test_led, 0);
  };
  run(ZERO_SF6);
  EXPECT_TRUE(checked);
  EXPECT_EQ(level("SA1"), 0);
}

// The compensated reading before the new offset must lie near the run's own reference:
// far from it the gas is not the reference gas (air in an adjustment, SF6 in a zero),
// and an offset computed on it would force any gas onto the reference. Such a slot is
// refused (1 recorded), nothing computed is sent, the kept offset goes back, the run
// fails with 1 and writes no history. The bound is max_reference_deviation (5 %).
TEST_F(ZeroSf6, ReadingFarFromTheRunsReferenceIsRefused) {
  struct gas_case {
    const char* what;
    bool adjust;
    double reading;
    bool accepted;
  } cases[] = {
      {"adjust on SF6", true, 99.0, true},
      {"adjust just inside the bound", true, 95.0, true},
      {"adjust just outside the bound", true, 94.9, false},
      {"adjust on air", true, 0.0, false},
      {"zero on air", false, 0.3, true},
      {"zero on nitrogen", false, 0.0, true},
      {"zero on SF6", false, 99.0, false},
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const gas_case& c : cases) {
    SCOPED_TRACE(c.what);
    put_sf6(0, "S-0", c.reading, 14.5, 0.4);
    cfg_requests.clear();
    env.take_errors();
    const bool had_history = history_exists();
    const size_t runs_before = had_history ? history_doc().size() : 0;
    zs()->adjust = c.adjust;
    run(ZERO_SF6);
    serve_requests();
    const std::vector<double> sent = a0_sent(0);
    if (c.accepted) {
      EXPECT_EQ(results().zero.err, 0u);
      ASSERT_EQ(sent.size(), 2u);
      EXPECT_NE(sent[1], 0.4);
      ASSERT_TRUE(history_exists());
      EXPECT_EQ(history_doc().size(), runs_before + 1);
    } else {
      EXPECT_EQ(results().zero.err, uint32_t(ERR_GENERIC));
      EXPECT_FALSE(results().zero.success);
      EXPECT_TRUE(has_value(env.take_errors(), "zero_sf6", ERR_GENERIC, 0));
      EXPECT_EQ(sent, (std::vector<double>{0.0, 0.4}));  // reset at entry, the kept offset back
      EXPECT_EQ(history_exists(), had_history);
      if (had_history) {
        EXPECT_EQ(history_doc().size(), runs_before);
      }
    }
  }
}

// A zero command while a zero run goes on is refused by the state machine; it must not
// change the running run's reference either.
TEST_F(ZeroSf6, ZeroCommandDuringARunLeavesItsReferenceAlone) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  install_zero_sf6_ui_link();
  install_run_samples_ui_link();
  put_sf6(0, "S-0", 0.3, 14.5);
  sc()->prev_state = IDLE;
  ASSERT_EQ(ui_command(CMD_ZERO_SF6, 1), ERR_NONE);  // zero point
  bool sent_again = false;
  watch = [&](const std::string& name) {
    if (name != ZERO_SF6::ZSF6_FLOWING || sent_again) return;
    sent_again = true;
    ASSERT_EQ(ui_command(CMD_ZERO_SF6, 0), ERR_NONE);  // adjust
  };
  run(ZERO_SF6);
  ASSERT_TRUE(sent_again);
  const std::vector<double> sent = a0_sent(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NEAR(sent[1], 14.5 * 68.95 * (0.0 - 0.3) / 1000.0, 1e-12);
}
