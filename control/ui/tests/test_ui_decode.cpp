// The zul_ui tool's command parsing and record decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ui_decode.h"

namespace {

// Every byte starts as 0xEE, so a field or padding byte that the parser leaves unwritten shows up
// in the checks. When parsing fails the test is marked as failed and the record is still returned.
UI_CMD parse_ok(const std::vector<std::string>& args) {
  UI_CMD c;
  std::memset(&c, 0xEE, sizeof c);
  std::string err;
  EXPECT_TRUE(parse_ui_cmd(args, &c, &err)) << err;
  return c;
}

}  // namespace

// The first word names the command by number or by name, in either case and with or without the
// CMD_ prefix. The words after it set single fields.
TEST(UiDecode, CommandsParseIntoWholeRecords) {
  UI_CMD c = parse_ok({"4", "mask=0x5", "h2o_units=1", "temp_units=2", "press_units=3", "carrier=2"});
  EXPECT_EQ(c.id, CMD_RUN_SAMPLES);
  EXPECT_EQ(c.arg, 5u);
  EXPECT_EQ(c.h2o_units, 1);
  EXPECT_EQ(c.temp_units, 2);
  EXPECT_EQ(c.press_units, 3);
  EXPECT_EQ(c.sf6_carrier, 2);
  // Unnamed fields and the padding are zero.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
  // Bytes 20 to 23 lie between arg and the 8-byte aligned value, and 36 to 39 fill the record up
  // after the carrier. The record goes to another process as raw bytes, so these must not carry
  // leftovers.
  for (size_t i : {20, 21, 22, 23, 36, 37, 38, 39}) EXPECT_EQ(raw[i], 0) << i;
  EXPECT_EQ(c.value, 0.0);

  c = parse_ok({"set_cf4_gain", "value=-0.875"});
  EXPECT_EQ(c.id, CMD_SET_CF4_GAIN);
  EXPECT_DOUBLE_EQ(c.value, -0.875);
  c = parse_ok({"CMD_SET_CF4_OFFSET", "value=nan"});
  EXPECT_TRUE(std::isnan(c.value));  // the controller must refuse it, so the tool can send it
  // A later id= replaces the code taken from the name. This is how the tool can send an unknown
  // code, while 23 as the first word is refused.
  c = parse_ok({"EVAC_HOSE", "id=23"});
  EXPECT_EQ(c.id, 23);
  // arg= sets the same field as mask= does above.
  EXPECT_EQ(parse_ok({"zero_sf6", "arg=1"}).arg, 1u);
}

TEST(UiDecode, BadArgumentsAreRefusedWithAReason) {
  // The numeric rows lie just past the types: 4294967296 is one more than a uint32_t holds,
  // 2147483648 one more than an int32_t, and 1e999 overflows a double. Although nan is accepted as
  // a value, a number that overflows is not.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"0"},
      {"23"},
      {"NO_SUCH"},
      {"4", "mask"},
      {"4", "=5"},
      {"4", "mask=five"},
      {"4", "mask=-1"},
      {"4", "mask=4294967296"},
      {"4", "h2o_units=2147483648"},
      {"17", "value="},
      {"17", "value=1e999"},
      {"4", "colour=3"},
  };
  for (const auto& args : bad) {
    UI_CMD c;
    std::string err;
    // back() on an empty vector is undefined, so the row without arguments gets a text of its own.
    EXPECT_FALSE(parse_ui_cmd(args, &c, &err)) << (args.empty() ? "(none)" : args.back());
    EXPECT_FALSE(err.empty());
  }
}

TEST(UiDecode, StatusLineShowsTheFieldsAPersonLooksFor) {
  UI_DATA d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.cur_state = 3;
  d.prev_state = 2;
  d.state_err = 51;
  // Exactly 32 characters, so no terminator is stored and the decoder has to stop at the field
  // size. The expected text ends in a space, which would not match if bytes of the next field ran
  // on.
  std::memcpy(d.substate_name, "SS_EB_PUMP_DOWN_VERY_LONG_NAME_X", 32);  // fills the field
  std::memcpy(d.ctrl_sn, "ABCDEFGHIJKLMNOP", 16);
  // The control byte must come out as a question mark, so that a damaged record cannot upset the
  // terminal or the line format.
  std::memcpy(d.log_path, "log\x01name", 8);
  d.bag_fill = 0.25;
  d.bag_fill_unknown = true;
  d.vessel_psi = 12.5;
  std::strcpy(d.error.source, "main");
  d.error.line = 459;
  d.error.code = 17;
  d.error.value = 3;
  d.error.count = 2;
  const std::string line = describe_ui_data(d);
  // Codes carry their text beside the number.
  const std::string state_err = std::string("state_err=51 (") + get_err_str(static_cast<TAV_ERR_T>(51)) + ") ";
  const std::string error = std::string("error=main:459 code=17 (") + get_err_str(static_cast<TAV_ERR_T>(17)) +
                            ") value=3 count=2";
  for (const std::string& part : {std::string("cur_state=3(EVAC BAG)"), std::string("prev_state=2(EVAC HOSE)"),
                                 state_err, std::string("substate=SS_EB_PUMP_DOWN_VERY_LONG_NAME_X "),
                                 std::string("ctrl_sn=ABCDEFGHIJKLMNOP "), std::string("log_path=\"log?name\""),
                                 std::string("bag_fill=0.2500"), std::string("bag_fill_unknown=1"),
                                 std::string("vessel_psi=12.500"), error})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  // If both codes gave the same text, the two checks above could not tell whether the right one
  // was looked up.
  EXPECT_STRNE(get_err_str(static_cast<TAV_ERR_T>(51)), get_err_str(static_cast<TAV_ERR_T>(17)));
  // Only the code is cleared. Source and line are still filled, so the code alone decides between
  // none and an error.
  d.error.code = 0;
  d.state_err = 0;
  EXPECT_NE(describe_ui_data(d).find("error=none"), std::string::npos);
  EXPECT_NE(describe_ui_data(d).find("state_err=0 elapsed_ms="), std::string::npos);
}

TEST(UiDecode, ModuleRowsForConnectedOrAllSlots) {
  UI_DATA d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.modules[3].connected = true;
  d.modules[3].type = MODULE_COMMON::SO2;
  // The text has 17 characters and the field 16, so the final 1 is dropped and the row must show
  // the first 16 only.
  std::memcpy(d.modules[3].sn, "SO2-0000000000001", 16);
  d.modules[3].sample_state = 4;
  // This slot is not connected, so its bad type appears only when all slots are asked for. It must
  // be printed as invalid and not used to look up a name.
  d.modules[5].type = 99;
  const auto rows = describe_modules(d, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("slot=3 connected=1 type=SO2 sn=SO2-000000000000 "), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("sample_state=4"), std::string::npos);
  const auto all = describe_modules(d, true);
  ASSERT_EQ(all.size(), 9u);
  EXPECT_NE(all[5].find("type=(invalid)"), std::string::npos) << all[5];
}

// A record from another process may hold any byte in a flag; the decoder reads it as a byte
// (loading such a bool is undefined, and the sanitizer build stops on it).
TEST(UiDecode, FlagBytesOtherThanZeroOrOneReadAsSet) {
  UI_DATA d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  const unsigned char odd = 110;
  // Copies the byte in, because assigning 110 to a bool would convert it to true and store an
  // ordinary 1.
  std::memcpy(static_cast<void*>(&d.test_complete), &odd, 1);
  std::memcpy(static_cast<void*>(&d.modules[2].connected), &odd, 1);
  const std::string line = describe_ui_data(d);
  EXPECT_NE(line.find("test_complete=1 "), std::string::npos) << line;
  EXPECT_NE(line.find("module_lost=0 "), std::string::npos) << line;
  const auto rows = describe_modules(d, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("slot=2 connected=1 "), std::string::npos) << rows[0];
}

// The result block has a different layout for each function, and prev_state, the function that
// ended, decides how it is read. The wrong choice would print one function's bytes as another's
// fields.
TEST(UiDecode, FunctionResultsByTheLayoutOfTheStateThatEnded) {
  UI_DATA d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.prev_state = LEAK_CHECK;
  d.state_results.module.type[2] = MODULE_COMMON::H2O;
  d.state_results.module.module_initial_reading[2] = 2.5;
  d.state_results.module.module_final_reading[2] = 4.75;
  d.state_results.module.err = 48;
  auto rows = describe_function_results(d);
  // One summary row and one row for slot 2. The other slots have type 0 and are skipped. The slot
  // reads as fail since its success was never set.
  ASSERT_EQ(rows.size(), 2u);  // slots that took no part are left out
  EXPECT_NE(rows[0].find("results success=0 err=48 cancelled=0"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("slot=2 type=H2O initial=2.5000 final=4.7500 thresh=0.0000 result=fail"), std::string::npos)
      << rows[1];

  // Clears what the leak check left, so that its bytes do not show up in the zero result.
  std::memset(static_cast<void*>(&d.state_results), 0, sizeof d.state_results);
  d.prev_state = ZERO_SF6;
  d.state_results.zero.success = true;
  d.state_results.zero.cal_time = 1767225600;
  rows = describe_function_results(d);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("results success=1 err=0 cancelled=0 cal_time=1767225600"), std::string::npos) << rows[0];

  // The block still holds the zero result. An empty answer shows that the decoder goes by the
  // state and not by whether the block has content.
  d.prev_state = VESSEL_TEST;  // reports through the controller, not the results
  EXPECT_TRUE(describe_function_results(d).empty());
}
