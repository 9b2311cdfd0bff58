// The link records byte by byte: every field read back at its fixed offset,
// independently of the structure declarations.
#include <cstring>
#include <string>

#include "function_states.h"
#include "ui_bench.h"

using ui_test::make_cmd;
using ui_test::ui_bench;

namespace {

// Copies the bytes out instead of casting the pointer, which keeps the read valid at any offset
// and for any type.
template <class T>
T at(const void* rec, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(rec) + offset, sizeof v);
  return v;
}
// Takes a fixed count and does not stop at a zero byte, so terminators and padding take part in
// the comparison.
std::string bytes_at(const void* rec, size_t offset, size_t n) {
  return std::string(static_cast<const char*>(rec) + offset, n);
}
// Used for gaps and unused blocks, which must be zero because the record leaves the process as raw
// bytes.
bool all_zero(const void* rec, size_t offset, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(rec) + offset;
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// A slot server that can also publish the texts of its configuration.
class named_module : public rig::fake_module {
 public:
  using rig::fake_module::fake_module;
  // Sends a configuration and a data block through shared memory, as a module would. The first and
  // last byte of each raw block are marked, so a copy that is shifted or too short is noticed at
  // one end or the other.
  void publish(MODULE_COMMON::module_t type, const char* sn, const char* version, const char* caldate) {
    cfg = {};
    cfg.module_type = type;
    MODULE_COMMON::set_text(cfg.sn, sn);
    MODULE_COMMON::set_text(cfg.version, version);
    MODULE_COMMON::set_text(cfg.caldate, caldate);
    cfg.spec.raw[0] = 0xA5;
    cfg.spec.raw[31] = 0x5A;
    copy_local_cfg_to_shm();
    data = {};
    data.is_connected = 1;
    data.spec.raw[0] = 0x11;
    data.spec.raw[47] = 0x22;
    copy_local_data_to_shm();
  }
};

// A running state whose substate has the longest name of the controller.
class long_name_state : public rig::scripted_state {
 public:
  // The name has 33 characters, one more than the record's field. The record must keep the first
  // 32, which drops the final S and leaves no terminator.
  const char* get_substate_name() override { return "SS_RUN_SAMPLES_CLOSE_CONTAMINANTS"; }
};

class UiRecords : public ui_bench {};

}  // namespace

// Five 4-byte fields fill bytes 0 to 19. The double needs 8-byte alignment and moves to 24, the
// carrier follows at 32, and the size is rounded up from 36 to 40.
TEST(UiCmdLayout, FieldsSitAtTheirOffsets) {
  uint8_t raw[40] = {};
  const int32_t id = 4, h2o = 2, temp = 1, press = 3, carrier = 2;
  const uint32_t arg = 0x1FF;
  const double value = -12.625;
  std::memcpy(raw + 0, &id, 4);
  std::memcpy(raw + 4, &h2o, 4);
  std::memcpy(raw + 8, &temp, 4);
  std::memcpy(raw + 12, &press, 4);
  std::memcpy(raw + 16, &arg, 4);
  std::memcpy(raw + 24, &value, 8);
  std::memcpy(raw + 32, &carrier, 4);
  UI_CMD c;
  // The copy below relies on equal sizes, so a field added to the record stops the build here.
  static_assert(sizeof c == sizeof raw, "40 bytes");
  std::memcpy(&c, raw, sizeof c);
  EXPECT_EQ(c.id, CMD_RUN_SAMPLES);
  EXPECT_EQ(c.h2o_units, 2);
  EXPECT_EQ(c.temp_units, 1);
  EXPECT_EQ(c.press_units, 3);
  EXPECT_EQ(c.arg, 0x1FFu);
  EXPECT_DOUBLE_EQ(c.value, -12.625);
  EXPECT_EQ(c.sf6_carrier, 2);
}

TEST(UiCmdNames, CodesAndNamesMatch) {
  struct row {
    int32_t id;
    const char* name;
  } rows[] = {{1, "CMD_PUMP_BACK"},          {4, "CMD_RUN_SAMPLES"},       {9, "CMD_CLEAR_TEST"},
              {14, "CMD_MODULE_STABILITY_THRESH"}, {16, "CMD_STATE_CFG_CHANGED"}, {22, "CMD_REWRITE_SYSTEM_CFGS"}};
  for (const row& r : rows) {
    EXPECT_STREQ(ui_cmd_name(r.id), r.name);
    EXPECT_EQ(ui_cmd_from_name(r.name), r.id);
    // Skips the four characters of the prefix, so each name is also looked up in its short form.
    EXPECT_EQ(ui_cmd_from_name(r.name + 4), r.id);  // without "CMD_"
  }
  EXPECT_EQ(ui_cmd_from_name("evac_hose"), CMD_EVAC_HOSE);
  EXPECT_STREQ(ui_cmd_name(0), "(invalid)");
  EXPECT_STREQ(ui_cmd_name(23), "(invalid)");
  // The prefix alone and a mere part of a name must not match. 0 means not found, and it is no
  // valid code either.
  EXPECT_EQ(ui_cmd_from_name("CMD_"), 0);
  EXPECT_EQ(ui_cmd_from_name("HOSE"), 0);
  EXPECT_EQ(ui_cmd_from_name(nullptr), 0);
}

// Every source of the status record is given a known value first, then one record is built and
// read back by offset. A field that moves in the structure fails here even when both sides still
// compile.
TEST_F(UiRecords, StatusRecordFieldsSitAtTheirOffsets) {
  register_function_states(*sc());
  long_name_state running;
  rig::scripted_state finished;
  sc()->set_state(LEAK_CHECK, &running);
  sc()->set_state(EVAC_BAG, &finished);
  ASSERT_EQ(sc()->init(), IDLE);

  // The function that finished last, and the one running now.
  finished.result = ERR_NO_BAG_SENSOR;
  clear_state_results(&finished.state_results);
  finished.state_results.press.press_start = 1.25;
  finished.state_results.press.err = ERR_NO_BAG_SENSOR;
  // Written directly, with no transition run. The three states differ, so a mix-up of previous,
  // current and next would show.
  sc()->prev_state = EVAC_BAG;
  sc()->cur_state = LEAK_CHECK;
  sc()->next_state = IDLE;
  // The clock stands still until it is advanced, so the elapsed time has to be exactly 1234 ms.
  stopwatch_start(&sc()->state_clock);
  clock.advance_ms(1234);

  ctrl()->cfg.SN = "0123456789ABCDEF";  // exactly 16: no terminator in the record
  ctrl()->cfg.cf4_gain = -0.5;
  ctrl()->cfg.cf4_off = 77.25;
  ctrl()->cfg.state_cfg.bag.bag_fill_unknown = 0;
  ctrl()->cfg.state_cfg.bag.bag_fill_persistent_ms = 114000;

  named_module vessel(9);
  vessel.publish(MODULE_COMMON::PSI, "VESSEL-0001", "v2.7", "250101");
  refresh(9);
  named_module h2o(1);
  h2o.publish(MODULE_COMMON::H2O, "H2O-SN-12345678", "1.02", "240630");
  refresh(1);

  // Longer than the 256-byte field, so the path is cut and fills it without a terminator.
  run.snapshot.log_name = std::string(300, 'L');
  run.snapshot.complete = true;
  run.snapshot.module_lost = true;
  run.snapshot.slots[2] = {true, 3.5, 0.5, 3};
  run.snapshot.slots[4] = {false, 9.0, 1.0, 6};  // not selected: not shown

  // Leaves the store with the single error raised on the next line, which the record then has to
  // carry.
  env.take_errors();
  tav_err_record("zul_mod", 412, ERR_MODULE_LOST, 6);

  UI_DATA d;
  ui->fill_ui_data(&d, sc(), true);
  const void* p = &d;

  EXPECT_TRUE(all_zero(p, 0, 16));
  EXPECT_EQ(bytes_at(p, 16, 16), "0123456789ABCDEF");
  EXPECT_EQ(at<int32_t>(p, 32), EVAC_BAG);
  EXPECT_EQ(at<int32_t>(p, 36), LEAK_CHECK);
  EXPECT_EQ(at<int32_t>(p, 40), IDLE);
  EXPECT_EQ(bytes_at(p, 44, 32), std::string("SS_RUN_SAMPLES_CLOSE_CONTAMINANTS", 32));
  EXPECT_EQ(at<int32_t>(p, 76), ERR_NO_BAG_SENSOR);
  EXPECT_EQ(bytes_at(p, 80, 256), std::string(256, 'L'));
  EXPECT_DOUBLE_EQ(at<double>(p, 336 + 0), 1.25);
  EXPECT_EQ(at<uint32_t>(p, 336 + 52), static_cast<uint32_t>(ERR_NO_BAG_SENSOR));
  EXPECT_EQ(at<uint32_t>(p, 640), 1234u);
  EXPECT_EQ(at<uint32_t>(p, 644), sc()->get_max_runtime());
  // The expected fill comes from the controller itself. The check that it is above 0 keeps two
  // zero values from passing as a match.
  double fill = 0;
  sc()->get_bag_fill_perc(&fill);
  EXPECT_GT(fill, 0.0);
  EXPECT_DOUBLE_EQ(at<double>(p, 648), fill);
  EXPECT_EQ(at<uint8_t>(p, 656), 0);
  EXPECT_TRUE(all_zero(p, 657, 7));
  double psi = 0;
  sc()->get_vessel_pressure(&psi, true);
  EXPECT_DOUBLE_EQ(at<double>(p, 664), psi);
  // The length is given because the literal contains zero bytes: 11 characters of text and 5 of
  // padding make up the 16 bytes.
  EXPECT_EQ(bytes_at(p, 672, 16), std::string("VESSEL-0001\0\0\0\0\0", 16));
  EXPECT_EQ(bytes_at(p, 688, 16), std::string("v2.7", 4) + std::string(12, '\0'));
  EXPECT_EQ(bytes_at(p, 704, 6), "250101");
  EXPECT_STREQ(static_cast<const char*>(p) + 720, "zul_mod");
  EXPECT_EQ(at<int32_t>(p, 752), 412);
  EXPECT_EQ(at<int32_t>(p, 756), ERR_MODULE_LOST);
  EXPECT_EQ(at<int32_t>(p, 760), 6);
  EXPECT_EQ(at<uint32_t>(p, 764), 1u);
  EXPECT_EQ(at<uint8_t>(p, 768), 1);
  EXPECT_EQ(at<uint8_t>(p, 769), 1);
  EXPECT_TRUE(all_zero(p, 770, 6));
  EXPECT_DOUBLE_EQ(at<double>(p, 776), -0.5);
  EXPECT_DOUBLE_EQ(at<double>(p, 784), 77.25);

  // The slot blocks start at 792 and are 160 bytes long, so slot 1 begins at 952 and slot 2 at
  // 1112.
  const size_t b1 = 792 + 160 * 1;
  EXPECT_EQ(at<uint8_t>(p, b1 + 0), 1);
  EXPECT_EQ(bytes_at(p, b1 + 1, 15), "H2O-SN-12345678");
  EXPECT_EQ(bytes_at(p, b1 + 17, 4), "1.02");
  EXPECT_EQ(bytes_at(p, b1 + 33, 6), "240630");
  EXPECT_TRUE(all_zero(p, b1 + 49, 3));
  EXPECT_EQ(at<int32_t>(p, b1 + 52), MODULE_COMMON::H2O);
  // The module's data fills 48 bytes from 56, and the configuration's 32 bytes follow from 104.
  // The run values take the last 24 from 136.
  EXPECT_EQ(at<uint8_t>(p, b1 + 56), 0x11);
  EXPECT_EQ(at<uint8_t>(p, b1 + 56 + 47), 0x22);
  EXPECT_EQ(at<uint8_t>(p, b1 + 104), 0xA5);
  EXPECT_EQ(at<uint8_t>(p, b1 + 104 + 31), 0x5A);
  EXPECT_TRUE(all_zero(p, b1 + 136, 24));  // slot 1 is not in the run

  const size_t b2 = 792 + 160 * 2;
  EXPECT_DOUBLE_EQ(at<double>(p, b2 + 136), 3.5);
  EXPECT_DOUBLE_EQ(at<double>(p, b2 + 144), 0.5);
  EXPECT_EQ(at<int32_t>(p, b2 + 152), 3);
  EXPECT_TRUE(all_zero(p, b2 + 156, 4));
  // This slot had readings in the snapshot but was not selected, so its run part must stay zero.
  EXPECT_TRUE(all_zero(p, 792 + 160 * 4 + 136, 24));
  EXPECT_EQ(error_count(), 0u);  // the record was moved into the status record
}

TEST_F(UiRecords, BeforeAnyRunAndWithAnEmptyStore) {
  register_function_states(*sc());
  ASSERT_EQ(sc()->init(), IDLE);
  // With the stopwatch stopped the elapsed time must read 0.
  stopwatch_stop(&sc()->state_clock);
  ctrl()->cfg.state_cfg.bag.bag_fill_unknown = 1;
  env.take_errors();
  UI_DATA d;
  ui->fill_ui_data(&d, sc(), true);
  EXPECT_EQ(d.error.code, 0);
  // These 48 bytes are the whole error part. Source, line, value and count must be zero too, not
  // just the code.
  EXPECT_TRUE(all_zero(&d, 720, 48));
  EXPECT_TRUE(all_zero(&d, 80, 256));  // no log
  EXPECT_FALSE(d.test_complete);
  EXPECT_EQ(d.state_elapsed_ms, 0u);
  EXPECT_TRUE(d.bag_fill_unknown);
  // An unknown fill is published as -1 beside the flag, so it cannot be taken for an empty bag.
  EXPECT_DOUBLE_EQ(d.bag_fill, -1.0);
  for (unsigned s = 0; s < UI_MODULE_SLOTS; ++s) {
    EXPECT_TRUE(all_zero(&d.modules[s], 136, 24)) << s;
    EXPECT_FALSE(d.modules[s].connected) << s;
  }
}

TEST_F(UiRecords, MissingSlotControllerGivesAZeroBlockRecordedOnce) {
  register_function_states(*sc());
  ASSERT_EQ(sc()->init(), IDLE);
  named_module m(7);
  m.publish(MODULE_COMMON::SF6, "SF6-1", "1", "240101");
  refresh(7);
  // Removed only after the module has been published and read in, so that there was something to
  // show. The pointer is set to null because that is how the handler recognises a missing
  // controller.
  delete module_list[7];
  module_list[7] = nullptr;
  env.take_errors();
  UI_DATA d = build();
  EXPECT_TRUE(all_zero(&d.modules[7], 0, sizeof d.modules[7]));
  // The second build meets the same missing controller, and the block must stay zero without a
  // second error being recorded.
  d = build();
  const auto errs = env.take_errors();
  int n = 0;
  for (const _tav_err_t& e : errs)
    if (std::string(e.source) == UI_CMD_HANDLER_SRC && e.line == 337 && e.code == ERR_NOT_HANDLED) n += e.count;
  EXPECT_EQ(n, 1);
}
