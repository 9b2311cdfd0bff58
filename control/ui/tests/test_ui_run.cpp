// Following one function from the interface's side: typed names, the record sequence
// from the request to the result, and the result line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui_run.h"

namespace {

UI_DATA record(ZUL_STATE_T cur, ZUL_STATE_T prev, int32_t err = 0) {
  UI_DATA d{};
  d.cur_state = cur;
  d.prev_state = prev;
  d.state_err = err;
  return d;
}

}  // namespace

TEST(UiRun, FunctionNames) {
  ASSERT_NE(ui_function_by_name("evac-hose"), nullptr);
  EXPECT_EQ(ui_function_by_name("evac-hose")->cmd, CMD_EVAC_HOSE);
  EXPECT_EQ(ui_function_by_name("evac-bag")->state, EVAC_BAG);
  EXPECT_EQ(ui_function_by_name("pump-back")->cmd, CMD_PUMP_BACK);
  EXPECT_EQ(ui_function_by_name("sample")->state, RUN_SAMPLES);
  EXPECT_EQ(ui_function_by_name("PUMP_BACK")->state, PUMP_BACK);  // the command's own name
  EXPECT_EQ(ui_function_by_name("cancel"), nullptr);              // a command, not a function
  EXPECT_EQ(ui_function_by_name("evac"), nullptr);
  EXPECT_NE(ui_function_names().find("evac-hose evac-bag pump-back sample"), std::string::npos);
}

// The drying goes by both the name ./dorn uses and the longer one; the short one is listed first.
TEST(UiRun, DryingTakesBothNamesAndListsDryFirst) {
  for (const char* name : {"dry", "dry-system", "DRY_SYSTEM"}) {
    ASSERT_NE(ui_function_by_name(name), nullptr) << name;
    EXPECT_EQ(ui_function_by_name(name)->state, DRY_SYSTEM) << name;
    EXPECT_STREQ(ui_function_by_name(name)->name, "dry") << name;
  }
  EXPECT_NE(ui_function_names().find("leak-check dry (or dry-system) zero-sf6"), std::string::npos)
      << ui_function_names();
}

// The report's pressures carry their unit and reference, a leak check its real run time, a
// zero run its calibration time as a date.
TEST(UiRun, ReportLinesCarryUnitsRealRunTimesAndDates) {
  UI_DATA bag = record(IDLE, EVAC_BAG, 0);
  bag.state_results.press.press_start = -0.5;
  bag.state_results.press.press_reading = -11.9;
  bag.state_results.press.press_thresh = -11.5;
  bag.state_results.press.success = true;
  EXPECT_NE(describe_function_result(bag).find(", bag start -0.500 psig, end -11.900 psig, threshold -11.500 psig"),
            std::string::npos)
      << describe_function_result(bag);

  UI_DATA lc = record(IDLE, LEAK_CHECK, 0);
  lc.state_results.module.success = true;
  lc.state_results.module.type[2] = MODULE_COMMON::H2O;
  lc.state_results.module.module_initial_reading[2] = 0.125;
  lc.state_results.module.module_final_reading[2] = 0.25;
  lc.state_results.module.module_result[2] = true;
  const std::string line = describe_function_result(lc, 14200);
  EXPECT_NE(line.find(", run time 14200 ms (as seen from the status records)"), std::string::npos) << line;
  EXPECT_EQ(line.find("0 ms (min 0, max 0)"), std::string::npos) << line;
  const std::vector<std::string> rows = describe_module_rows(lc);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "slot 2 H2O: cell initial 0.1250 psia, final 0.2500 psia, pass");

  UI_DATA z = record(IDLE, ZERO_SF6, 0);
  z.state_results.zero.success = true;
  z.state_results.zero.cal_time = 1799054350;
  EXPECT_NE(describe_function_result(z).find(", calibrated at 2027-01-04 09:19:10 UTC"), std::string::npos)
      << describe_function_result(z);
  z.state_results.zero.success = false;
  z.state_results.zero.cal_time = 0;
  EXPECT_NE(describe_function_result(z).find(", not calibrated"), std::string::npos);
}

// The follower measures the run from the first running record to the first one after it.
TEST(UiRun, FollowerSeesTheRunTime) {
  ui_function_follower f(LEAK_CHECK, 1000);
  EXPECT_EQ(f.seen_run_ms(), -1);
  f.feed(record(IDLE, IDLE), 0);
  f.feed(record(LEAK_CHECK, IDLE), 300);
  f.feed(record(LEAK_CHECK, IDLE), 5000);
  EXPECT_EQ(f.seen_run_ms(), -1);
  f.feed(record(IDLE, LEAK_CHECK), 9300);
  f.feed(record(IDLE, LEAK_CHECK), 9600);
  EXPECT_EQ(f.seen_run_ms(), 9000);
}

// Each sequence of records (cur, prev, err; at 100 ms apart) and what the follower says after each.
TEST(UiRun, FollowerOutcomes) {
  using O = ui_function_follower::outcome;
  struct step {
    ZUL_STATE_T cur, prev;
    int32_t err;
    O want;
  };
  struct follow_case {
    const char* name;
    std::vector<step> steps;
  };
  const follow_case cases[] = {
      {"runs and ends",
       {{IDLE, IDLE, 0, O::waiting}, {EVAC_HOSE, IDLE, 0, O::waiting}, {EVAC_HOSE, IDLE, 0, O::waiting},
        {IDLE, EVAC_HOSE, 65, O::ended}}},
      {"an earlier run of the same function is not its end",
       {{IDLE, EVAC_HOSE, 37, O::waiting}, {EVAC_HOSE, EVAC_HOSE, 37, O::waiting}, {IDLE, EVAC_HOSE, 0, O::ended}}},
  };
  for (const follow_case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_function_follower f(EVAC_HOSE, 5000);
    int64_t t = 0;
    for (const step& s : c.steps) {
      EXPECT_EQ(f.feed(record(s.cur, s.prev, s.err), t), s.want);
      t += 100;
    }
  }
  // Never running: after the start time, refused when the record names the function with a code.
  ui_function_follower refused(PUMP_BACK, 1000);
  EXPECT_EQ(refused.feed(record(IDLE, PUMP_BACK, 62), 0), O::waiting);
  EXPECT_EQ(refused.feed(record(IDLE, PUMP_BACK, 62), 999), O::waiting);
  EXPECT_EQ(refused.feed(record(IDLE, PUMP_BACK, 62), 1000), O::refused);
  ui_function_follower ignored(PUMP_BACK, 1000);
  EXPECT_EQ(ignored.feed(record(IDLE, IDLE, 0), 0), O::waiting);
  EXPECT_EQ(ignored.feed(record(IDLE, IDLE, 0), 1500), O::not_started);
}

TEST(UiRun, ResultLines) {
  UI_DATA d = record(IDLE, EVAC_HOSE, 0);
  press_results_t& p = d.state_results.press;
  p.press_start = -11.5;
  p.press_reading = -11.25;
  p.press_thresh = -2.5;
  p.runtime = 3100;
  p.min_runtime = 1000;
  p.max_runtime = 11000;
  p.success = true;
  EXPECT_TRUE(function_succeeded(d));
  EXPECT_EQ(describe_function_result(d),
            "success, code 0 (" + std::string(get_err_str(ERR_NONE)) +
                "), vessel start -11.500 psig, end -11.250 psig, threshold -2.500 psig, run time 3100 ms (min 1000, max "
                "11000)");
  p.success = false;
  p.err = ERR_HOSE_LEAK;
  d.state_err = ERR_HOSE_LEAK;
  EXPECT_FALSE(function_succeeded(d));
  EXPECT_EQ(describe_function_result(d).rfind("failed, code 65 (", 0), 0u);
  p.cancelled = true;  // a failure ends through the cancel path too: still a failure
  EXPECT_EQ(describe_function_result(d).rfind("failed, code 65 (", 0), 0u);
  p.err = 0;
  d.state_err = 0;
  p.cancelled = true;
  EXPECT_FALSE(function_succeeded(d));
  EXPECT_EQ(describe_function_result(d).rfind("cancelled, code 0", 0), 0u);

  UI_DATA s = record(IDLE, RUN_SAMPLES, 0);
  EXPECT_FALSE(function_succeeded(s));  // no log written
  s.test_complete = true;
  std::strcpy(s.log_path, "/var/opt/x/saved/a.json");
  EXPECT_TRUE(function_succeeded(s));
  EXPECT_NE(describe_function_result(s).find("log \"/var/opt/x/saved/a.json\""), std::string::npos);
}
