// The UI command handler against the state controller, the configuration and the slots.
#include <mqueue.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "function_states.h"
#include "tav_cfg.h"
#include "ui_bench.h"

using ui_test::make_cmd;
using ui_test::recorded_at;
using ui_test::ui_bench;

namespace {

// Fixture for the command handler tests. The state controller receives raw pointers to the
// scripted states, and the vector below keeps each of them alive until the fixture itself is
// destroyed.
class UiHandler : public ui_bench {
 protected:
  // Every test that needs a live controller calls this first. The functions are registered before
  // init(), which has to end in IDLE. A failed ASSERT_EQ here returns only from start(), so the
  // calling test is marked as failed but its body goes on.
  void start() {
    register_function_states(*sc());
    ASSERT_EQ(sc()->init(), IDLE);
  }
  // Puts a scripted state at s and makes it the running one.
  void run_state(ZUL_STATE_T s) {
    // When the vector grows it moves the unique_ptrs and not the states they own, so pointers
    // registered by earlier calls stay valid.
    scripted.push_back(std::make_unique<rig::scripted_state>(2));
    sc()->set_state(s, scripted.back().get());
    // The state is written directly and no transition runs. next_state therefore keeps its old
    // value, and a test can still tell whether a command changed it.
    sc()->cur_state = s;
  }
  // Reads the record back from the file and not from memory, so a test can tell a saved setting
  // from one that was changed only in the running record.
  ZUL_CTRL_CFG file_cfg() {
    ZUL_CTRL_CFG c;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(TAV_CFG::read_cfg(env.path(zul::CTRL_CFG_FILE), &c), 0);
    return c;
  }
  std::vector<std::unique_ptr<rig::scripted_state>> scripted;
};

}  // namespace

// Every command that asks for a state, as the state controller takes it.
TEST_F(UiHandler, StateRequestTable) {
  start();
  struct row {
    int32_t id;
    uint32_t arg;
    ZUL_STATE_T requested;
  } rows[] = {
      {CMD_PUMP_BACK, 0, PUMP_BACK},       {CMD_EVAC_HOSE, 0, EVAC_HOSE}, {CMD_EVAC_BAG, 0, EVAC_BAG},
      {CMD_RUN_SAMPLES, 1, RUN_SAMPLES},   {CMD_LEAK_CHECK, 0, LEAK_CHECK}, {CMD_DRY_SYSTEM, 0, DRY_SYSTEM},
      {CMD_ZERO_SF6, 0, ZERO_SF6},
  };
  // The controller is not stepped between the rows, so a command can only leave a request in
  // next_state. That cur_state is still IDLE after each row shows that the handler does not switch
  // states itself.
  for (const row& r : rows) {
    // Clears the previous row's request. Without this a command that did nothing could pass on
    // what the row before it had left.
    sc()->next_state = IDLE;
    EXPECT_EQ(run_cmd(make_cmd(r.id, r.arg)), ERR_NONE) << ui_cmd_name(r.id);
    EXPECT_EQ(sc()->next_state, r.requested) << ui_cmd_name(r.id);
    EXPECT_EQ(sc()->cur_state, IDLE);
  }
  // The later request replaces the earlier one while IDLE waits.
  run_cmd(make_cmd(CMD_EVAC_HOSE));
  run_cmd(make_cmd(CMD_LEAK_CHECK));
  EXPECT_EQ(sc()->next_state, LEAK_CHECK);
  // With the pressure limit set only the evacuations and the pump-back are taken.
  sc()->next_state = IDLE;
  // Under the limit DRY_SYSTEM is refused and next_state stays IDLE, while EVAC_BAG gets through.
  // The refusal shows in next_state and in the error store, so both are checked.
  sc()->pressure_limit = true;
  run_cmd(make_cmd(CMD_DRY_SYSTEM));
  EXPECT_EQ(sc()->next_state, IDLE);
  run_cmd(make_cmd(CMD_EVAC_BAG));
  EXPECT_EQ(sc()->next_state, EVAC_BAG);
  // has() matches source, line and code. The number is a line of the state controller's source, so
  // an edit there that moves the recording line needs this number changed as well.
  EXPECT_TRUE(has(env.take_errors(), "zul_state_controller", 196, ERR_BAG_FULL));
}

// The mask carries one bit per slot. 5 is binary 101, so slots 0 and 2 end up selected, and slots
// 1 and 3 to 7 lose the flag if they had it.
TEST_F(UiHandler, RunSamplesSelectsSlotsByMaskAndStoresRunSettings) {
  start();
  for (unsigned s = 0; s < 8; ++s) plug(s, MODULE_COMMON::H2O);  // slot 8 stays empty (DC)
  // Set by hand, as no module is plugged in here. Bit 8 is absent from the mask, so a handler that
  // treated this slot like the others would clear the flag.
  module_list[8]->ready_to_test = true;
  UI_CMD c = make_cmd(CMD_RUN_SAMPLES, 5u | (1u << 20));  // bits above slot 8 are ignored
  // The settings travel in the same command as the mask and must reach the run link together with
  // it. The unit codes 1, 2 and 3 differ from each other, so two swapped fields would show.
  c.h2o_units = MODULE_COMMON::DPVESS;
  c.temp_units = 2;
  c.press_units = 3;
  c.sf6_carrier = MODULE_COMMON::N2;
  EXPECT_EQ(run_cmd(c), ERR_NONE);
  for (unsigned s = 0; s < 8; ++s) EXPECT_EQ(module_list[s]->ready_to_test, s == 0 || s == 2) << "slot " << s;
  EXPECT_TRUE(module_list[8]->ready_to_test);  // a DC slot keeps its flag
  EXPECT_EQ(run.carrier, MODULE_COMMON::N2);
  EXPECT_EQ(run.h2o_units, 1u);
  EXPECT_EQ(run.temp_units, 2u);
  EXPECT_EQ(run.press_units, 3u);
  EXPECT_EQ(sc()->next_state, RUN_SAMPLES);
}

// A request that comes too late is answered with ERR_NONE, so the answer alone does not say
// whether it was taken. The test has to look at the slots, the carrier and next_state.
TEST_F(UiHandler, RunSamplesWhileAFunctionRunsChangesNothing) {
  start();
  for (unsigned s = 0; s < 3; ++s) plug(s, MODULE_COMMON::SF6);
  run_state(LEAK_CHECK);
  // Mask 1 names slot 0 only. Had it been applied, slots 1 and 2 would have lost their flags.
  UI_CMD c = make_cmd(CMD_RUN_SAMPLES, 1);
  c.sf6_carrier = MODULE_COMMON::CF4;
  EXPECT_EQ(run_cmd(c), ERR_NONE);
  EXPECT_TRUE(module_list[1]->ready_to_test);
  EXPECT_TRUE(module_list[2]->ready_to_test);
  EXPECT_EQ(run.carrier, MODULE_COMMON::NONE);
  EXPECT_EQ(sc()->next_state, IDLE);
}

// Each row puts one field out of range and leaves the other three at 0, so a refusal can be traced
// to that field. Temperature code 3 and pressure code 4 lie one above the codes 2 and 3 that the
// mask test gets accepted.
TEST_F(UiHandler, RunSamplesFieldsOutOfRangeAreRefused) {
  start();
  plug(1, MODULE_COMMON::H2O);
  struct row {
    const char* what;
    int32_t h2o, temp, press, carrier;
  } rows[] = {
      {"h2o units", 3, 0, 0, 0},   {"negative h2o", -1, 0, 0, 0}, {"temp units", 0, 3, 0, 0},
      {"press units", 0, 0, 4, 0}, {"carrier", 0, 0, 0, 3},       {"negative carrier", 0, 0, 0, -2},
  };
  for (const row& r : rows) {
    // Mask 1 leaves out slot 1, where the only module sits. A handler that applied the mask before
    // it had checked every field would clear that slot's flag, so the flag shows that a refused
    // command changes nothing.
    UI_CMD c = make_cmd(CMD_RUN_SAMPLES, 1);
    c.h2o_units = r.h2o;
    c.temp_units = r.temp;
    c.press_units = r.press;
    c.sf6_carrier = r.carrier;
    EXPECT_EQ(run_cmd(c), ERR_GENERIC) << r.what;
    EXPECT_TRUE(module_list[1]->ready_to_test) << r.what;
    EXPECT_EQ(sc()->next_state, IDLE) << r.what;
  }
}

// The zero mode belongs to the request that starts a run: one refused while another
// function (a zero run included) goes on leaves the running reference alone.
TEST_F(UiHandler, ZeroModeIsSetOnlyWhenTheRequestIsTaken) {
  start();
  // Starts as the opposite of what the command asks for. Argument 1 would turn it to false, so a
  // value that is still true proves that the refused request did not touch it.
  run.zero_adjust = true;
  for (ZUL_STATE_T busy : {DRY_SYSTEM, ZERO_SF6}) {
    SCOPED_TRACE(state_name(busy));
    run_state(busy);
    EXPECT_EQ(run_cmd(make_cmd(CMD_ZERO_SF6, 1)), ERR_NONE);
    EXPECT_TRUE(run.zero_adjust);
    EXPECT_EQ(sc()->next_state, IDLE);
  }
  // With the controller idle again the same command is taken: argument 1 gives zero_adjust false,
  // and argument 0 further down gives true.
  sc()->cur_state = IDLE;
  EXPECT_EQ(run_cmd(make_cmd(CMD_ZERO_SF6, 1)), ERR_NONE);
  EXPECT_FALSE(run.zero_adjust);  // zero point
  EXPECT_EQ(sc()->next_state, ZERO_SF6);
  // Withdraws the request just taken, so that the last check sees the one made by the second
  // command.
  sc()->next_state = IDLE;
  EXPECT_EQ(run_cmd(make_cmd(CMD_ZERO_SF6, 0)), ERR_NONE);
  EXPECT_TRUE(run.zero_adjust);
  EXPECT_EQ(sc()->next_state, ZERO_SF6);
}

// The refusal is answered with ERR_NONE as well, so the link's clear counter is the evidence: it
// stays at 0 during the unfinished run, then goes to 1 and 2.
TEST_F(UiHandler, ClearTestIsRefusedOnlyDuringAnUnfinishedRun) {
  start();
  run.snapshot.log_name = "run.json";
  run_state(RUN_SAMPLES);
  run.snapshot.complete = false;
  EXPECT_EQ(run_cmd(make_cmd(CMD_CLEAR_TEST)), ERR_NONE);
  EXPECT_EQ(run.clears, 0u);
  // cur_state is still RUN_SAMPLES here. The completion flag alone decides that the clear is now
  // allowed.
  run.snapshot.complete = true;  // the run reports its results
  EXPECT_EQ(run_cmd(make_cmd(CMD_CLEAR_TEST)), ERR_NONE);
  EXPECT_EQ(run.clears, 1u);
  sc()->cur_state = IDLE;
  EXPECT_EQ(run_cmd(make_cmd(CMD_CLEAR_TEST)), ERR_NONE);
  EXPECT_EQ(run.clears, 2u);
}

// Both outputs are switched on by hand while no function is running. Cancel has to drive them off
// even though there is no function to end, and the controller stays in IDLE.
TEST_F(UiHandler, CancelInIdleStillShutsThePumpAndValves) {
  start();
  ASSERT_EQ(get_ctrl_gpio("PP")->set_state(GPIO_STATE_ON), 0);
  ASSERT_EQ(get_ctrl_gpio("INLET_SOL")->set_state(GPIO_STATE_ON), 0);
  EXPECT_EQ(run_cmd(make_cmd(CMD_CANCEL)), ERR_NONE);
  EXPECT_EQ(level("PP"), 0);
  EXPECT_EQ(level("INLET_SOL"), 0);
  EXPECT_EQ(sc()->cur_state, IDLE);
}

TEST_F(UiHandler, UnknownAndModuleSettingCodes) {
  start();
  // Drops whatever start() recorded, so that the empty store checked below speaks for these
  // commands alone.
  env.take_errors();
  // The valid codes run from 1 to 22, so 0 and 23 are the nearest values outside. An unknown code
  // is ignored with ERR_NONE and so does not hold up the commands queued behind it.
  for (int32_t id : {0, 23, -4, 1000}) EXPECT_EQ(run_cmd(make_cmd(id)), ERR_NONE) << id;
  // The loop counts through the codes, so it relies on the module settings being numbered without
  // a gap. These are known but answered with ERR_NOT_HANDLED, unlike the unknown codes above.
  for (int32_t id = CMD_MODULE_AVG_COUNT; id <= CMD_MODULE_STABILITY_THRESH; ++id)
    EXPECT_EQ(run_cmd(make_cmd(id, 3, 1.5)), ERR_NOT_HANDLED) << id;
  EXPECT_TRUE(env.take_errors().empty());  // process_cmd itself records none of these
  // process_cmd() works on the handler's cmd member, which is filled directly here because
  // run_cmd() is not used. Without a controller even a cancel is refused.
  ui->cmd = make_cmd(CMD_CANCEL);
  EXPECT_EQ(ui->process_cmd(nullptr), ERR_BAD_ARG);
}

// Two commands wait. The first call takes the module setting, returns its error and leaves the
// second in the queue, the next call serves EVAC_HOSE, and a third finds nothing. An error thus
// delays the later commands but does not lose them.
TEST_F(UiHandler, ANonzeroAnswerStopsTheBatchUntilTheNextCall) {
  start();
  send(make_cmd(CMD_MODULE_TEST_MIN, 0, 2.0));
  send(make_cmd(CMD_EVAC_HOSE));
  EXPECT_EQ(ui->check_for_cmd(sc()), ERR_NOT_HANDLED);
  // process_cmd() records nothing for this code, as the test above shows, so this record comes
  // from the batch loop around it. The number is a line of the handler's source and moves with it.
  EXPECT_TRUE(has(env.take_errors(), UI_CMD_HANDLER_SRC, 240, ERR_NOT_HANDLED));
  EXPECT_EQ(sc()->next_state, IDLE);
  EXPECT_EQ(ui->check_for_cmd(sc()), ERR_NONE);
  EXPECT_EQ(sc()->next_state, EVAC_HOSE);
  EXPECT_EQ(ui->check_for_cmd(sc()), ERR_NOTHING_WAITING);
}

namespace {
// A run link whose every zero reset makes the interface send one more (a peer that never stops).
class resending_link : public UI_RUN_LINK_STORE {
 public:
  // Keeps a reference only, so the queue has to outlive the link.
  explicit resending_link(TAV_QUEUE& to_ctrl) : to_ctrl_(to_ctrl) {}
  // Runs while the handler is still serving its batch, so the new command lands in the very queue
  // being emptied. The base class is called first because it advances zero_resets, which the limit
  // below reads.
  void reset_sf6_zeros() override {
    UI_RUN_LINK_STORE::reset_sf6_zeros();
    UI_CMD c = make_cmd(CMD_RESET_SF6_ZERO);
    // The limit ends the chain after 100 resets. A handler that served until the queue was empty
    // would then fail on the count and not hang the test.
    if (zero_resets < 100) to_ctrl_.write_queue(&c, sizeof c);
  }

 private:
  TAV_QUEUE& to_ctrl_;
};
}  // namespace

// Each served command puts one back, so the queue never runs empty by itself. A call must stop
// after UI_COMMAND_DEPTH commands, or the peer could keep the control loop inside this function.
// The second total is reached only if twice the depth is not above the link's limit of 100.
TEST_F(UiHandler, ACommandStreamIsServedOneQueueAtATime) {
  start();
  resending_link link(*gui_cmd);
  set_ui_run_link(&link);
  send(make_cmd(CMD_RESET_SF6_ZERO));
  EXPECT_EQ(ui->check_for_cmd(sc()), ERR_NONE);
  EXPECT_EQ(link.zero_resets, zul::UI_COMMAND_DEPTH);
  EXPECT_EQ(gui_cmd->peek(), 1);  // the rest waits for the next call
  EXPECT_EQ(ui->check_for_cmd(sc()), ERR_NONE);
  EXPECT_EQ(link.zero_resets, 2 * zul::UI_COMMAND_DEPTH);
  // The link is a local object and must not stay registered after the test. The checks before this
  // line are EXPECTs, which do not return early, so the fixture's link is put back even when one
  // of them fails.
  set_ui_run_link(&run);
}

TEST_F(UiHandler, CommandsLeftFromBeforeTheStartAreDiscarded) {
  start();
  send(make_cmd(CMD_REWRITE_SYSTEM_CFGS));
  send(make_cmd(CMD_EVAC_BAG));
  send(make_cmd(CMD_PUMP_BACK));
  // The return value is the number of commands dropped. That next_state stays IDLE shows that
  // neither the evacuation nor the pump-back was carried out on the way, and a second call on the
  // empty queue returns 0.
  EXPECT_EQ(ui->discard_waiting_commands(), 3);
  EXPECT_EQ(ui->check_for_cmd(sc()), ERR_NOTHING_WAITING);
  EXPECT_EQ(sc()->next_state, IDLE);
  EXPECT_EQ(ui->discard_waiting_commands(), 0);
}

// The reset leaves a fill time of 10 ms and not 0, and clears the unknown flag. Memory, file and
// published record are each checked, as the new fill has to reach all three.
TEST_F(UiHandler, ResetBagFillMakesTheFillKnownAndSavesIt) {
  start();
  ctrl()->cfg.state_cfg.bag.bag_fill_unknown = 1;
  ctrl()->cfg.state_cfg.bag.bag_fill_persistent_ms = 90000;
  EXPECT_EQ(run_cmd(make_cmd(CMD_RESET_BAG_FILL)), ERR_NONE);
  EXPECT_EQ(ctrl()->cfg.state_cfg.bag.bag_fill_unknown, 0u);
  EXPECT_EQ(ctrl()->cfg.state_cfg.bag.bag_fill_persistent_ms, 10u);
  const ZUL_CTRL_CFG f = file_cfg();
  EXPECT_EQ(f.state_cfg.bag.bag_fill_unknown, 0u);
  EXPECT_EQ(f.state_cfg.bag.bag_fill_persistent_ms, 10u);
  EXPECT_FALSE(build().bag_fill_unknown);
}

TEST_F(UiHandler, ReloadAdoptsTheFileButKeepsTheControllersBookkeeping) {
  start();
  // A reference to the live record, so the checks after the reload see what the command made of
  // it.
  ZUL_CTRL_CFG& running = ctrl()->cfg;
  running.state_cfg.bag.bag_fill_persistent_ms = 500000;
  running.state_cfg.bag.bag_fill_unknown = 1;
  running.state_cfg.last_test_heat_tm = 1767000000;
  running.pump_run_time_s = 7200;
  ASSERT_EQ(ctrl()->write_cfg_to_json(), ERR_NONE);
  // The interface writes its older copy back with a new setting in it.
  ZUL_CTRL_CFG gui = running;
  // These four values belong to the controller and are made stale on purpose. If the reload copied
  // the file as it is, the fill would fall from 500000 to 0 and the pump time from 7200 to 10.
  gui.state_cfg.bag.bag_fill_persistent_ms = 0;
  gui.state_cfg.bag.bag_fill_unknown = 0;
  gui.state_cfg.last_test_heat_tm = 0;
  gui.pump_run_time_s = 10;
  // The two settings below are real changes by the interface and must be taken over from the file.
  gui.state_cfg.eh_timeout_ms = 33333;
  gui.cf4_gain = -0.5;
  ASSERT_EQ(TAV_CFG::write_cfg(env.path(zul::CTRL_CFG_FILE), gui, true), 0);

  EXPECT_EQ(run_cmd(make_cmd(CMD_STATE_CFG_CHANGED)), ERR_NONE);
  EXPECT_EQ(running.state_cfg.eh_timeout_ms, 33333u);
  EXPECT_DOUBLE_EQ(running.cf4_gain, -0.5);
  EXPECT_EQ(running.state_cfg.bag.bag_fill_persistent_ms, 500000u);
  EXPECT_EQ(running.state_cfg.bag.bag_fill_unknown, 1u);
  EXPECT_EQ(running.state_cfg.last_test_heat_tm, 1767000000u);
  EXPECT_EQ(running.pump_run_time_s, 7200u);
  // Compares the whole record. The file held the stale values until the command, so equality means
  // that the merged record was written back and the next reload will not bring them in again.
  EXPECT_EQ(file_cfg(), running);  // and the file says so again
}

TEST_F(UiHandler, ReloadOfABrokenFileKeepsTheRunningConfiguration) {
  start();
  // A copy and not a reference, since it has to keep the old values for the comparison.
  const ZUL_CTRL_CFG before = ctrl()->cfg;
  env.write_file(zul::CTRL_CFG_FILE, "{ not json");
  // The command is answered with ERR_NONE although the file cannot be parsed, so the batch goes
  // on. The failure is reported through the error store instead.
  EXPECT_EQ(run_cmd(make_cmd(CMD_STATE_CFG_CHANGED)), ERR_NONE);
  EXPECT_EQ(ctrl()->cfg, before);
  EXPECT_TRUE(has(env.take_errors(), UI_CMD_HANDLER_SRC, 171, ERR_CFG_READ));
}

// JSON has no number form for NaN or infinity, so such a coefficient could not be kept in the
// configuration file. The handler must refuse it before it reaches the running record or the disk.
TEST_F(UiHandler, Cf4CoefficientsAreStoredAndSavedButNeverNonFinite) {
  start();
  EXPECT_EQ(run_cmd(make_cmd(CMD_SET_CF4_GAIN, 0, -0.75)), ERR_NONE);
  EXPECT_EQ(run_cmd(make_cmd(CMD_SET_CF4_OFFSET, 0, 90.5)), ERR_NONE);
  EXPECT_DOUBLE_EQ(file_cfg().cf4_gain, -0.75);
  EXPECT_DOUBLE_EQ(file_cfg().cf4_off, 90.5);
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    EXPECT_EQ(run_cmd(make_cmd(CMD_SET_CF4_GAIN, 0, v)), ERR_GENERIC) << v;
    EXPECT_EQ(run_cmd(make_cmd(CMD_SET_CF4_OFFSET, 0, v)), ERR_GENERIC) << v;
  }
  EXPECT_DOUBLE_EQ(ctrl()->cfg.cf4_gain, -0.75);
  EXPECT_DOUBLE_EQ(ctrl()->cfg.cf4_off, 90.5);
  // Read again after the refusals, because the running record could be intact while a bad value
  // had been written to the file.
  EXPECT_DOUBLE_EQ(file_cfg().cf4_gain, -0.75);
  const UI_DATA d = build();
  EXPECT_DOUBLE_EQ(d.cf4_gain, -0.75);
  EXPECT_DOUBLE_EQ(d.cf4_off, 90.5);
}

// Both commands write the same reset file and remove the ADC file. They differ in the running
// record, where only CMD_RESET_SYSTEM restores the default state settings.
TEST_F(UiHandler, SystemResetRewritesTheFilesAndDefaultsTheRunningStateSettings) {
  for (int32_t id : {CMD_RESET_SYSTEM, CMD_REWRITE_SYSTEM_CFGS}) {
    SCOPED_TRACE(ui_cmd_name(id));
    start();
    ZUL_CTRL_CFG& running = ctrl()->cfg;
    running.ID = "FAKEBAG";
    running.SN = "SN-4711";
    running.pump_run_time_s = 3600;
    running.cf4_gain = -0.3;
    running.state_cfg.eh_timeout_ms = 1234;
    running.state_cfg.bag.bag_empty_thresh = 2.5;
    running.state_cfg.bag.bag_fill_persistent_ms = 42000;
    running.state_cfg.bag.external_bag_enabled = 1;
    running.state_cfg.bag.bag_fill_unknown = 1;
    ASSERT_EQ(ctrl()->write_cfg_to_json(), ERR_NONE);
    // The file has to exist beforehand, or its absence after the command would prove nothing.
    env.write_file(zul::ADC_CFG_FILE, "{}");

    EXPECT_EQ(run_cmd(make_cmd(id)), ERR_NONE);

    // Built from a default record, so every field not named here is expected at its default. The
    // gain of -0.3, for example, must be gone from the file although the running record keeps it.
    ZUL_CTRL_CFG expect;
    expect.ID = "DORN";
    expect.SN = "SN-4711";
    expect.pump_run_time_s = 3600;
    // Taken from the running record after the command. The check of the 42000 ms fill further down
    // makes sure that this part was not itself reset.
    expect.state_cfg.bag = running.state_cfg.bag;
    EXPECT_EQ(file_cfg(), expect);
    EXPECT_FALSE(std::ifstream(env.path(zul::ADC_CFG_FILE)).good());
    // Nothing is reloaded: the running record keeps its ID and coefficients.
    EXPECT_EQ(running.ID, "FAKEBAG");
    EXPECT_DOUBLE_EQ(running.cf4_gain, -0.3);
    // Only the full reset puts the running state settings back to defaults (bag part kept).
    EXPECT_EQ(running.state_cfg.eh_timeout_ms, id == CMD_RESET_SYSTEM ? DEFAULT_STATE_CFG.eh_timeout_ms : 1234u);
    EXPECT_EQ(running.state_cfg.bag.bag_fill_persistent_ms, 42000u);
    // The second pass starts again from defaults and does not inherit the values of the first.
    running = ZUL_CTRL_CFG{};
  }
}

// Calls make_reset_cfg() directly, with no controller started and no file involved.
TEST_F(UiHandler, ResetMakeRecordTakesOnlyTheKeptParts) {
  ZUL_CTRL_CFG running;
  running.ID = "FAKEBAG";
  // With 19 characters this is longer than the 16 bytes the status record has for it. The
  // configuration must carry it over uncut.
  running.SN = "ABCDEFGHIJKLMNOPQRS";
  running.pump_run_time_s = 99;
  running.min = 3.0;
  running.state_cfg.vpress_max = 1.0;
  running.state_cfg.bag.internal_bag_capacity_l = 3.0;
  const ZUL_CTRL_CFG r = make_reset_cfg(running);
  EXPECT_EQ(r.ID, "DORN");
  EXPECT_EQ(r.SN, running.SN);
  EXPECT_EQ(r.pump_run_time_s, 99u);
  EXPECT_DOUBLE_EQ(r.min, ZUL_CTRL_CFG{}.min);
  EXPECT_DOUBLE_EQ(r.state_cfg.vpress_max, DEFAULT_STATE_CFG.vpress_max);
  EXPECT_DOUBLE_EQ(r.state_cfg.bag.internal_bag_capacity_l, 3.0);
}

// Despite its name CMD_TOGGLE_SF6_LIMITS does not toggle: the second command leaves the limits
// lifted. It covers the slots the interface shows, and those from UI_MODULE_SLOTS upward stay
// limited.
TEST_F(UiHandler, ResetSf6ZeroAndAdvancedLimits) {
  start();
  EXPECT_EQ(run_cmd(make_cmd(CMD_RESET_SF6_ZERO)), ERR_NONE);
  EXPECT_EQ(run.zero_resets, 1u);
  // Raised twice (admin, then debug): the limits stay lifted.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(run_cmd(make_cmd(CMD_TOGGLE_SF6_LIMITS)), ERR_NONE);
    for (unsigned s = 0; s < UI_MODULE_SLOTS; ++s) EXPECT_TRUE(module_list[s]->sf6_unclamped) << s;
  }
  for (unsigned s = UI_MODULE_SLOTS; s < ZUL_MODULE_SLOTS; ++s) EXPECT_FALSE(module_list[s]->sf6_unclamped) << s;
}

TEST_F(UiHandler, ModuleLimitHelpersWriteTheTypesEntry) {
  start();
  EXPECT_EQ(ui->set_pass_min(MODULE_COMMON::SO2, -1.5), ERR_NONE);
  EXPECT_EQ(ui->set_pass_max(MODULE_COMMON::SO2, 12.0), ERR_NONE);
  EXPECT_EQ(ui->set_stability_thresh(MODULE_COMMON::H2O, 0.25), ERR_NONE);
  // Binding a const reference to a member of the returned temporary keeps the whole temporary
  // alive for the scope of the reference.
  const ZUL_STATE_CFG& s = file_cfg().state_cfg;
  EXPECT_DOUBLE_EQ(s.module_cfg[MODULE_COMMON::SO2].avg_min, -1.5);
  EXPECT_DOUBLE_EQ(s.module_cfg[MODULE_COMMON::SO2].avg_max, 12.0);
  EXPECT_DOUBLE_EQ(s.module_cfg[MODULE_COMMON::H2O].stddev_thresh, 0.25);
  // 9 is outside the module types and must be refused, since the type serves as the index into
  // module_cfg.
  EXPECT_EQ(ui->set_pass_min(static_cast<MODULE_COMMON::module_t>(9), 1.0), ERR_BAD_ARG);
  plug(0, MODULE_COMMON::SO2);
  plug(1, MODULE_COMMON::H2O);
  // Selects by module type and not by slot number: slot 0 holds the SO2 module and loses its flag,
  // slot 1 holds H2O and keeps it.
  ui->set_module_selected(MODULE_COMMON::SO2, false);
  EXPECT_FALSE(module_list[0]->ready_to_test);
  EXPECT_TRUE(module_list[1]->ready_to_test);
}

// A line that is off, an unknown name and a null name all read as false, so false does not prove
// that the line exists.
TEST_F(UiHandler, GpioReadByName) {
  start();
  ASSERT_EQ(get_ctrl_gpio("BAG_SOL")->set_state(GPIO_STATE_ON), 0);
  EXPECT_TRUE(get_gpio("BAG_SOL"));
  EXPECT_FALSE(get_gpio("ATM_SOL"));
  EXPECT_FALSE(get_gpio("NO_SUCH_LINE"));
  EXPECT_FALSE(get_gpio(nullptr));
}

// ---- publication ------------------------------------------------------------------

TEST_F(UiHandler, PublishingStopsAtTenUnreadRecordsAndResumes) {
  start();
  // Two calls more than the queue takes. Calls 11 and 12 drop their records and still return
  // ERR_NONE, because an interface that does not read is no fault of the controller.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ui->gather_data(), ERR_NONE);
  EXPECT_EQ(gui_data->peek(), 10);
  UI_DATA d;
  // One read makes room for one record, and the next call fills the queue to ten again.
  ASSERT_EQ(gui_data->read_queue(&d, sizeof d), 0);
  EXPECT_EQ(ui->gather_data(), ERR_NONE);
  EXPECT_EQ(gui_data->peek(), 10);
  EXPECT_FALSE(recorded_at(env.take_errors(), UI_CMD_HANDLER_SRC, 379));
}

// An error leaves the store to travel in a status record. If that record cannot be sent, the error
// has to go back, or it would be lost without a trace.
TEST_F(UiHandler, ErrorRecordsTravelOneByOneAndSurviveAFullQueue) {
  start();
  env.take_errors();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ui->gather_data(), ERR_NONE);  // the interface reads nothing
  tav_err_record("zul_mod", 77, ERR_MODULE_LOST, 4);
  tav_err_record("mux_control", 12, ERR_TIMEOUT, 1);
  EXPECT_EQ(ui->inform_ui_of_main_screen_data(), ERR_NONE);  // full: dropped, not an error
  EXPECT_EQ(error_count(), 2u);                               // and nothing is lost

  // These ten were built before the errors were raised, so none of them may carry one.
  for (UI_DATA& r : take_records()) EXPECT_EQ(r.error.code, 0);
  // Three calls for two errors: each record carries at most one, and the third shows that the
  // store has run empty.
  ASSERT_EQ(ui->gather_data(), ERR_NONE);
  ASSERT_EQ(ui->gather_data(), ERR_NONE);
  ASSERT_EQ(ui->gather_data(), ERR_NONE);
  const std::vector<UI_DATA> recs = take_records();
  ASSERT_EQ(recs.size(), 3u);
  std::vector<std::string> got;
  for (const UI_DATA& r : recs)
    if (r.error.code != 0) got.push_back(std::string(r.error.source) + ":" + std::to_string(r.error.line));
  // The record that went back comes first again, as it was the oldest.
  EXPECT_EQ(got, (std::vector<std::string>{"zul_mod:77", "mux_control:12"}));
  EXPECT_EQ(recs[2].error.code, 0);
}

namespace {
// Built on rig::bench and not on ui_bench, because the test creates the data queue itself and
// decides when it has the right size.
class UiHandlerQueues : public rig::bench {};
}  // namespace

TEST_F(UiHandlerQueues, DataQueueThatCannotOpenIsReportedOnceAndRetried) {
  register_function_states(*sc());
  ASSERT_EQ(sc()->init(), IDLE);
  // Something else holds the name with another record size.
  auto squatter = std::make_unique<TAV_QUEUE>(zul::UI_DATA_QUEUE, 100, zul::UI_DATA_DEPTH, 0);
  ASSERT_EQ(squatter->status, 0);
  env.take_errors();
  UI_CMD_HANDLER* ui = UI_CMD_HANDLER::getInstance();
  // Repeated calls fail each time but may record the failed open only once, or a lasting fault
  // would flood the error store.
  for (int i = 0; i < 5; ++i) EXPECT_NE(ui->gather_data(), ERR_NONE);
  tav_err_record("zul_adc", 1, ERR_TIMEOUT, 0);
  EXPECT_NE(ui->gather_data(), ERR_NONE);
  auto errs = env.take_errors();
  int opens = 0;
  // Adds up the counts and not the entries, since one entry can stand for several occurrences.
  for (const _tav_err_t& e : errs)
    if (std::string(e.source) == UI_CMD_HANDLER_SRC && e.line == 370) opens += static_cast<int>(e.count);
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(has(errs, "zul_adc", 1, ERR_TIMEOUT));  // not taken by a record that went nowhere
  EXPECT_FALSE(recorded_at(errs, UI_CMD_HANDLER_SRC, 379));

  squatter.reset();
  // A POSIX queue keeps its name and record size until it is unlinked, so closing it is not enough
  // to let a queue of the right size take the name.
  mq_unlink(zul::ipc_name(zul::UI_DATA_QUEUE).c_str());
  TAV_QUEUE gui(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
  ASSERT_EQ(gui.status, 0);
  EXPECT_NE(ui->gather_data(), ERR_NONE);  // not retried before the retry period
  // Moves the test clock by exactly the retry period, from which point the open must be tried
  // again. One record is then waiting, as the failed calls before left nothing behind.
  clock.advance_ms(UI_QUEUE_RETRY_MS);
  EXPECT_EQ(ui->gather_data(), ERR_NONE);
  EXPECT_EQ(gui.peek(), 1);
}
