// The controller configuration record: defaults, the file layout, strict reading, round trip.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>

#include "tav_cfg.h"
#include "zul_ctrl_cfg.h"
#include "zul_test_env.h"

using json = nlohmann::json;

namespace {

// The default file as the touch UI and older controllers expect it.
const char* kDefaultFile = R"({
  "H2O": {"one_bar_psi": 14.50377, "sf6_molecular_weight": 146.0554192, "water_molecular_weight": 18.01528},
  "SF6": {"cf4_gain": -0.87850303, "cf4_off": 88.412545, "max": 100.0, "min": 0.0},
  "SYS": {
    "ID": "DORN", "SN": "0123456789", "pump_run_time_s": 0,
    "state_cfg": {
      "bag": {"bag_empty_thresh": 1.6, "bag_fill_persistent_ms": 0, "bag_fill_unknown": 0,
              "external_bag_capacity_l": 52.0, "external_bag_enabled": 0, "internal_bag_capacity_l": 10.0},
      "cool_idle_tm": 0, "ds_hum_reading": -10.0, "ds_max_runtime": 180000, "ds_min_runtime": 90000,
      "ds_sf6_reading": 2.0, "eb_min_runtime_ms": 10000, "eb_pressure_thresh": -2.5, "eb_timeout_ms": 300000,
      "eh_min_runtime_ms": 2000, "eh_pressure_thresh": -2.5, "eh_settle_tm": 25000, "eh_timeout_ms": 20000,
      "heat_bft_tm": 300000, "heat_bt_tm": 300000, "heat_dt_tm": 90000, "heat_first_test_day": 1,
      "heat_idle_tm": 0, "last_test_heat_tm": 0, "lc_min_pressure_thresh": 8.0, "lc_pressure_settle_tm": 10000,
      "lc_pressure_thresh": 2.0, "lc_pump_runtime": 5000,
      "module_cfg": [
        {"avg_max": 0.0, "avg_min": 0.0, "max_gathertm_ms": 0, "maxst_ms": 0, "minst_ms": 0, "stddev_thresh": 0.0},
        {"avg_max": -36.0, "avg_min": 1.7976931348623157e+308, "max_gathertm_ms": 30000, "maxst_ms": 270000, "minst_ms": 270000, "stddev_thresh": 0.005},
        {"avg_max": 1.7976931348623157e+308, "avg_min": 97.0, "max_gathertm_ms": 20000, "maxst_ms": 90000, "minst_ms": 60000, "stddev_thresh": 0.05},
        {"avg_max": 12.0, "avg_min": 1.7976931348623157e+308, "max_gathertm_ms": 20000, "maxst_ms": 90000, "minst_ms": 60000, "stddev_thresh": 0.05},
        {"avg_max": 0.0, "avg_min": 0.0, "max_gathertm_ms": 0, "maxst_ms": 0, "minst_ms": 0, "stddev_thresh": 0.0},
        {"avg_max": 22.0, "avg_min": 1.7976931348623157e+308, "max_gathertm_ms": 30000, "maxst_ms": 60000, "minst_ms": 30000, "stddev_thresh": 0.05}
      ],
      "module_vessel_dc_counts": 1000, "pb_min_runtime_ms": 10000, "pb_pressure_max": 150.0,
      "pb_pressure_max_fudge": 10.0, "pb_pressure_thresh": -2.5, "pb_timeout_ms": 600000, "press_std_dev": 0.02,
      "pressure_equalize_time_ms": 2000, "pump_max_run_time_s": 3600000, "pump_turnoff_time_ms": 1000,
      "rs_min_vessel_psig": 5.0, "sol_close_time_ms": 3000, "sol_open_time_ms": 2000,
      "vessel_connected_reset_thresh": 4.0, "vessel_not_connected_drop_thresh": 4.0,
      "vessel_not_connected_start_thresh": 15.0, "vessel_test_flow_time_ms": 500, "vpress_max": 400.0,
      "zsf6_cfg": {"flow_time_ms": 120000, "max_reference_deviation": 5.0}
    }
  }
})";

// A record with every member moved off its default (through the offset table).
ZUL_CTRL_CFG all_changed() {
  ZUL_CTRL_CFG c;
  c.ID = "FAKEBAG";
  c.SN = "SN-998877";
  c.pump_run_time_s = 4242;
  c.one_bar_psi = 14.6;
  c.water_molecular_weight = 18.5;
  c.sf6_molecular_weight = 146.5;
  c.min = 1.5;
  c.max = 99.5;
  c.cf4_gain = -0.5;
  c.cf4_off = 80.25;
  // The offsets in the table count from the start of state_cfg, not from the start of the whole
  // record, so the base pointer must be taken there.
  auto* base = reinterpret_cast<unsigned char*>(&c.state_cfg);
  // Walking the table means a field added to it is changed here without touching this test.
  for (size_t i = 0; i < state_cfg_field_count(); ++i) {
    const cfg_field_t& f = state_cfg_field(i);
    if (f.kind == CFG_FIELD_U32) {
      // Adding the index gives each field its own value, so two swapped fields can't cancel out in
      // a round trip. Both series are positive, which keeps them clear of the reader's refusal of
      // negative and zero values.
      const uint32_t v = 7000 + static_cast<uint32_t>(i);
      std::memcpy(base + f.offset, &v, sizeof(v));
    } else {
      const double v = 0.25 + static_cast<double>(i);
      std::memcpy(base + f.offset, &v, sizeof(v));
    }
  }
  // The extreme doubles stand for "no limit" style bounds and are the hardest values to carry
  // through text, so they are set by hand after the loop.
  c.state_cfg.module_cfg[2].avg_max = DBL_MAX;
  c.state_cfg.module_cfg[3].avg_min = -DBL_MAX;
  return c;
}

}  // namespace

TEST(CtrlCfgJson, DefaultRecordWritesTheDefaultFile) {
  const json written = ZUL_CTRL_CFG{};
  // Parsed documents are compared, so spacing and key order don't matter. The library also treats
  // 0 and 0.0 as equal, which is why the number kinds are checked separately below.
  EXPECT_EQ(written, json::parse(kDefaultFile));
  // Exactly the stored keys: 43 in state_cfg, the two run-time-only members never.
  const json& sc = written["SYS"]["state_cfg"];
  EXPECT_EQ(sc.size(), 43u);
  EXPECT_FALSE(sc.contains("reset_on_stable"));
  EXPECT_FALSE(sc.contains("eh_leak_thresh"));
  // u32 members are written as integers, doubles with a fraction.
  const std::string text = TAV_CFG::dump(written);
  // Twelve blanks are three levels of four: the root, SYS and state_cfg. The comma right after
  // 3000 shows that no fraction was written.
  EXPECT_NE(text.find("\n            \"sol_close_time_ms\": 3000,\n"), std::string::npos);
  EXPECT_NE(text.find("\"external_bag_capacity_l\": 52.0,"), std::string::npos);
  EXPECT_NE(text.find("\"avg_min\": 1.7976931348623157e+308"), std::string::npos);
  // A flag by its name, but stored as an integer: writing it as true or false would break the file
  // layout.
  EXPECT_TRUE(sc["bag"]["external_bag_enabled"].is_number_unsigned());
  EXPECT_TRUE(sc["rs_min_vessel_psig"].is_number_float());
}

TEST(CtrlCfgJson, ConstantDefaultsAgreeWithMemberDefaults) {
  // The defaults exist twice, as member initializers and as the constant DEFAULT_STATE_CFG.
  // Whoever changes one has to change the other.
  EXPECT_TRUE(ZUL_STATE_CFG{} == DEFAULT_STATE_CFG);
  EXPECT_TRUE(ZUL_CTRL_CFG{}.state_cfg == DEFAULT_STATE_CFG);
  // reset_on_stable and eh_leak_thresh aren't written to the file, so the comparison with the
  // default document can't notice a change in them. Their values are pinned here instead.
  EXPECT_EQ(DEFAULT_STATE_CFG.reset_on_stable, 1u);
  EXPECT_EQ(DEFAULT_STATE_CFG.eh_leak_thresh, 0.2);
  EXPECT_EQ(DEFAULT_STATE_CFG.module_cfg[1].avg_min, DBL_MAX);
}

// expect turns a default record into the one that doc should produce. An empty function therefore
// says that the document changes nothing.
struct partial_case {
  const char* doc;
  std::function<void(ZUL_CTRL_CFG&)> expect;
};

TEST(CtrlCfgJson, MissingKeysTakeTheirDefaults) {
  // Defaults apply at each level: a missing section, an empty nested object and a single missing
  // key all keep them. The last row offers values for the two run-time-only members, and they are
  // ignored: the record keeps 1 and 0.2.
  const partial_case cases[] = {
      {"{}", [](ZUL_CTRL_CFG&) {}},
      {R"({"SYS":{"ID":"X"}})", [](ZUL_CTRL_CFG& c) { c.ID = "X"; }},
      {R"({"SYS":{"state_cfg":{}}})", [](ZUL_CTRL_CFG&) {}},
      {R"({"SYS":{"state_cfg":{"bag":{"bag_fill_unknown":1}}}})",
       [](ZUL_CTRL_CFG& c) { c.state_cfg.bag.bag_fill_unknown = 1; }},
      {R"({"SYS":{"state_cfg":{"zsf6_cfg":{}, "heat_idle_tm": 2000}}})",
       [](ZUL_CTRL_CFG& c) { c.state_cfg.heat_idle_tm = 2000; }},
      {R"({"H2O":{"one_bar_psi":14.0},"SF6":{"cf4_off":1.5}})",
       [](ZUL_CTRL_CFG& c) {
         c.one_bar_psi = 14.0;
         c.cf4_off = 1.5;
       }},
      // The other numeric kind is taken: an integer into a double, a float into a u32 (truncated).
      {R"({"SYS":{"pump_run_time_s": 12.9, "state_cfg":{"vpress_max": 300}}})",
       [](ZUL_CTRL_CFG& c) {
         c.pump_run_time_s = 12;
         c.state_cfg.vpress_max = 300.0;
       }},
      {R"({"SYS":{"state_cfg":{"reset_on_stable": 0, "eh_leak_thresh": 5.0}}})", [](ZUL_CTRL_CFG&) {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.doc);
    // The expectation starts from a fresh default record, so a member that the document doesn't
    // mention but the reader changes is caught as well.
    ZUL_CTRL_CFG expected;
    tc.expect(expected);
    const ZUL_CTRL_CFG got = json::parse(tc.doc).get<ZUL_CTRL_CFG>();
    EXPECT_TRUE(got == expected);
  }
}

TEST(CtrlCfgJson, InvalidDocumentsFailTheWholeRead) {
  // 4294967296 is 2^32, one more than a u32 holds. -0.5 would become 0 if it were truncated first,
  // so the sign has to be checked before the conversion. Null is refused here, although the module
  // records read it as a default.
  const char* cases[] = {
      "[]",
      R"({"SYS":"DORN"})",
      R"({"SYS":{"ID":5}})",
      R"({"SYS":{"pump_run_time_s":"12"}})",
      R"({"SYS":{"pump_run_time_s":true}})",
      R"({"SYS":{"pump_run_time_s":-1}})",
      R"({"SYS":{"pump_run_time_s":4294967296}})",
      R"({"SYS":{"pump_run_time_s":1e20}})",
      R"({"SYS":{"state_cfg":[]}})",
      R"({"SYS":{"state_cfg":{"bag":5}}})",
      R"({"SYS":{"state_cfg":{"bag":{"bag_empty_thresh":false}}}})",
      R"({"SYS":{"state_cfg":{"rs_min_vessel_psig":null}}})",
      R"({"SYS":{"state_cfg":{"module_cfg":{}}}})",
      R"({"SYS":{"state_cfg":{"module_cfg":[{},{},{},{},{}]}}})",
      R"({"SYS":{"state_cfg":{"zsf6_cfg":{"flow_time_ms":"x"}}}})",
      R"({"H2O":{"one_bar_psi":"14.5"}})",
      R"({"SF6":[]})",
      // Outside the physical range: a bag without room, a negative deviation or weight.
      R"({"SYS":{"state_cfg":{"bag":{"internal_bag_capacity_l":-10.0}}}})",
      R"({"SYS":{"state_cfg":{"bag":{"internal_bag_capacity_l":0}}}})",
      R"({"SYS":{"state_cfg":{"bag":{"external_bag_capacity_l":-52.0}}}})",
      R"({"SYS":{"state_cfg":{"press_std_dev":-0.02}}})",
      R"({"SYS":{"state_cfg":{"bag":{"bag_fill_persistent_ms":-5}}}})",
      R"({"SYS":{"state_cfg":{"eh_timeout_ms":-0.5}}})",
      // A zero bound would refuse every SF6 zero, even on the reference gas.
      R"({"SYS":{"state_cfg":{"zsf6_cfg":{"max_reference_deviation":0}}}})",
      R"({"SYS":{"state_cfg":{"zsf6_cfg":{"max_reference_deviation":-5.0}}}})",
      R"({"H2O":{"one_bar_psi":0}})",
      R"({"H2O":{"water_molecular_weight":-18.0}})",
  };
  for (const char* doc : cases) {
    SCOPED_TRACE(doc);
    // Each document is well-formed JSON, so the exception has to come from the conversion and not
    // from the parser.
    EXPECT_THROW(json::parse(doc).get<ZUL_CTRL_CFG>(), json::exception);
  }
}

TEST(CtrlCfgJson, ModuleCfgNeedsSixCompleteElements) {
  // The three bad documents are copies of a complete one with a single change each, so the refusal
  // can only be due to that change.
  json doc = ZUL_CTRL_CFG{};
  doc["SYS"]["ID"] = "GIVEN";
  json five = doc;
  // Index 5 is the last of the six elements, so the five that remain are complete and only the
  // count is wrong.
  five["SYS"]["state_cfg"]["module_cfg"].erase(5);
  json seven = doc;
  seven["SYS"]["state_cfg"]["module_cfg"].push_back(doc["SYS"]["state_cfg"]["module_cfg"][0]);
  json missing_key = doc;
  // Elsewhere a missing key takes its default. Inside a module_cfg element it makes the whole read
  // fail, even though the count is right.
  missing_key["SYS"]["state_cfg"]["module_cfg"][3].erase("stddev_thresh");
  zul_test::test_env env;
  for (const json* bad : {&five, &seven, &missing_key}) {
    const std::string path = env.path("/data/cfg/ctrl_cfg.json");
    env.write_file("/data/cfg/ctrl_cfg.json", bad->dump());
    // The target starts with values that differ from the defaults. A failed read that reset it
    // would be noticed just like one that copied part of the file.
    ZUL_CTRL_CFG out = all_changed();
    EXPECT_NE(TAV_CFG::read_cfg(path, &out), 0);
    // Nothing of the file is taken, not even the ID it gave.
    EXPECT_TRUE(out == all_changed());
  }
  // The complete document reads.
  EXPECT_EQ(doc.get<ZUL_CTRL_CFG>().ID, "GIVEN");
}

TEST(CtrlCfgJson, RoundTripKeepsEveryStoredValue) {
  const ZUL_CTRL_CFG original = all_changed();
  zul_test::test_env env;
  const std::string path = env.path("/data/cfg/ctrl_cfg.json");
  ASSERT_EQ(TAV_CFG::write_cfg(path, original, false), 0);
  ZUL_CTRL_CFG back;
  ASSERT_EQ(TAV_CFG::read_cfg(path, &back), 0);
  // The two run-time-only members come back as their defaults, all else as written.
  ZUL_CTRL_CFG expected = original;
  // all_changed gave these two members other values through the offset table. Getting the defaults
  // back shows that they are neither written nor read.
  expected.state_cfg.reset_on_stable = 1;
  expected.state_cfg.eh_leak_thresh = 0.2;
  EXPECT_TRUE(back == expected);
  // The largest double needs its full 17 digits in the file. Rounded up to fewer, such as
  // 1.7977e+308, it would no longer fit a double when read back.
  EXPECT_EQ(back.state_cfg.module_cfg[2].avg_max, DBL_MAX);
  EXPECT_EQ(back.state_cfg.module_cfg[3].avg_min, -DBL_MAX);
  // The file is written with four-space indentation.
  EXPECT_EQ(env.read_file("/data/cfg/ctrl_cfg.json").rfind("{\n    \"H2O\": {\n        \"", 0), 0u);
}

TEST(CtrlCfgJson, OffsetTableNamesEveryNumericMember) {
  struct known {
    uint32_t offset;
    cfg_field_kind_t kind;
    const char* name;
  };
  // The name is that of the innermost member, without a path. The six module elements share their
  // names, so only the offset tells element 1 from element 5. The offset of zsf6_cfg itself finds
  // flow_time_ms, because its first member starts where the struct does.
  const known cases[] = {
      {offsetof(ZUL_STATE_CFG, bag) + offsetof(ZUL_BAG_CFG, bag_fill_unknown), CFG_FIELD_U32, "bag_fill_unknown"},
      {offsetof(ZUL_STATE_CFG, rs_min_vessel_psig), CFG_FIELD_DOUBLE, "rs_min_vessel_psig"},
      {offsetof(ZUL_STATE_CFG, reset_on_stable), CFG_FIELD_U32, "reset_on_stable"},
      {offsetof(ZUL_STATE_CFG, heat_idle_tm), CFG_FIELD_U32, "heat_idle_tm"},
      {offsetof(ZUL_STATE_CFG, vpress_max), CFG_FIELD_DOUBLE, "vpress_max"},
      {module_cfg_offset(1) + MODULE_TEST_CFG_AVG_MAX, CFG_FIELD_DOUBLE, "avg_max"},
      {module_cfg_offset(5) + MODULE_TEST_CFG_MINST, CFG_FIELD_U32, "minst_ms"},
      {offsetof(ZUL_STATE_CFG, zsf6_cfg), CFG_FIELD_U32, "flow_time_ms"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const cfg_field_t* f = find_state_cfg_field(k.offset);
    // An unknown offset gives a null pointer, so the test must stop here before the result is
    // used.
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, k.kind);
    EXPECT_STREQ(f->name, k.name);
  }
  // Offsets inside a member or past the record name nothing.
  EXPECT_EQ(find_state_cfg_field(offsetof(ZUL_STATE_CFG, vpress_max) + 1), nullptr);
  // The record's size is the first offset behind it, so this covers the boundary where a search
  // might run one entry too far.
  EXPECT_EQ(find_state_cfg_field(sizeof(ZUL_STATE_CFG)), nullptr);
  // Every byte of the record's members is covered: 6 bag + 42 plain + 36 module + 1 zero.
  EXPECT_EQ(state_cfg_field_count(), 85u);
}
