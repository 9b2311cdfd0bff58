// The results tracker: selection at the start of a run, the walk of each module through
// stabilising, gathering and verdict, the contaminant rule, and a module lost mid-phase.
// Phase time runs in 100 ms steps; the slot controllers read the test's module records.
#include <cfloat>
#include <string>

#include "sample_results.h"
#include "test_sample_rig.h"

using namespace MODULE_COMMON;

namespace {

class SampleResults : public sample_rig::bench {
 protected:
  SAMPLE_RESULTS& sr() {
    if (!tracker_) tracker_ = std::make_unique<SAMPLE_RESULTS>(&ctrl()->cfg.state_cfg);
    return *tracker_;
  }
  // Starts a run on the current configuration.
  TAV_ERR_T start(sf6_carrier_t carrier = NONE) { return sr().set_cfg(&ctrl()->cfg.state_cfg, carrier, true); }

  // One pass of a phase at phase time `elapsed`: modules refreshed first, as in the loop.
  TAV_ERR_T step(bool contaminant, uint32_t elapsed, bool* done) {
    serve_requests();
    refresh_modules();
    return sr().test_modules(contaminant, elapsed, done);
  }
  sample_state_t state(unsigned slot) { return sr().record().results[slot].state; }

  std::unique_ptr<SAMPLE_RESULTS> tracker_;
};

}  // namespace

TEST_F(SampleResults, StartSelectsOnlyConnectedTypedReadyModules) {
  put(0, H2O, "H-0", -40.0, 0.001);
  put(1, SF6, "S-1", 99.0, 0.01);
  module_list[1]->set_ready_to_test(false);
  live[2]->plug(DC, "", 0.0, 0.0);  // a connected module without a type
  refresh(2);
  put(3, PSI, "P-3", 14.0, 0.0);  // a pressure module in a bay can never pass
  put(4, SO2, "O-4", 2.0, 0.01);
  put(6, O2, "X-6", 5.0, 0.01);
  sr().pending_units[0] = 2;
  sr().pending_units[1] = 1;
  sr().pending_units[2] = 3;

  ASSERT_EQ(start(CF4), ERR_NONE);
  const auto& t = sr().record();
  const bool expected[SAMPLE_SLOTS] = {true, false, false, false, true, false, true, false, false};
  for (unsigned s = 0; s < SAMPLE_SLOTS; ++s) {
    EXPECT_EQ(t.results[s].selected, expected[s]) << "slot " << s;
    EXPECT_EQ(sr().test_modules_of[s] != nullptr, expected[s]) << "slot " << s;
    EXPECT_EQ(t.results[s].state, expected[s] ? SAMPLE_SELECTED : SAMPLE_NOT_TESTED) << "slot " << s;
  }
  EXPECT_EQ(sr().contam_count, 1);
  EXPECT_EQ(sr().regular_count, 2);
  EXPECT_FALSE(sr().contaminants_passed);
  EXPECT_FALSE(sr().regular_passed);
  // The static part comes from the module and the test settings.
  EXPECT_EQ(t.results[0].module_type, H2O);
  EXPECT_EQ(t.results[0].channel, 0);
  EXPECT_STREQ(t.results[0].sn, "H-0");
  EXPECT_EQ(t.results[0].min_threshold, DBL_MAX);
  EXPECT_EQ(t.results[0].max_threshold, -36.0);
  EXPECT_EQ(t.results[0].max_runtime, 6000u);
  EXPECT_EQ(t.results[6].channel, 6);
  EXPECT_EQ(t.results[6].max_threshold, 22.0);
  // The run's own part.
  EXPECT_EQ(std::string(t.id, 4), "DORN");
  EXPECT_EQ(std::string(t.sn, 10), "0123456789");
  EXPECT_EQ(t.vessel_psi_start, 48.0);
  EXPECT_EQ(t.bag_psi_start, 0.05);
  EXPECT_EQ(t.sf6_carrier, CF4);
  EXPECT_EQ(t.start_time, zul::wall_time());
  EXPECT_EQ(t.metadata.h2o_units, 2u);
  EXPECT_EQ(t.metadata.temp_units, 1u);
  EXPECT_EQ(t.metadata.press_units, 3u);
}

TEST_F(SampleResults, StartAnswersTheVesselRead) {
  set_adc(ADC_VESSEL_CHANNEL, false, 0.0);
  EXPECT_EQ(start(), ERR_NO_VESSEL_SENSOR);
}

TEST_F(SampleResults, FreshTrackerHasNoRun) {
  EXPECT_EQ(sr().record().start_time, 0);
  EXPECT_STREQ(sr().record().log_name, "");
}

// One H2O module (minst 2000, maxst 5000, gather 1000 ms; limit below -36 degC).
struct walk_case {
  const char* name;
  double std_dev;        // stable below 0.01
  double reading;        // while stabilising and gathering
  double final_reading;  // at the pass of the verdict
  uint32_t gather_from;  // phase time at which gathering starts
  uint32_t verdict_at;   // phase time at which the verdict falls
  sample_state_t verdict;
};

TEST_F(SampleResults, ModuleWalksThroughStabilisingGatheringAndVerdict) {
  const walk_case cases[] = {
      // Stable at once: gathering starts when the minimum time is reached, the verdict once
      // more than the gathering time has passed.
      {"stable and dry", 0.001, -40.0, -40.0, 2000, 3100, SAMPLE_PASSED},
      // Never stable: stabilising ends only after the maximum time.
      {"unstable", 0.5, -40.0, -40.0, 5100, 6200, SAMPLE_PASSED},
      {"stable but wet", 0.001, -30.0, -30.0, 2000, 3100, SAMPLE_FAILED},
      // Within the limit while gathering, out of it when the gathering time runs out.
      {"wet at the end", 0.001, -40.0, -30.0, 2000, 3100, SAMPLE_FAILED},
  };
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.name);
    tracker_.reset();
    put(0, H2O, "H-0", c.reading, c.std_dev);
    ASSERT_EQ(start(), ERR_NONE);
    uint32_t gather_from = 0, verdict_at = 0;
    bool done = false;
    for (uint32_t t = 0; t <= 8000 && !done; t += 100) {
      if (t == c.verdict_at) live[0]->set(c.final_reading, c.std_dev);
      ASSERT_EQ(step(false, t, &done), ERR_NONE);
      if (gather_from == 0 && state(0) == SAMPLE_GATHERING) gather_from = t;
      if (t == 3000 && state(0) != SAMPLE_PASSED && state(0) != SAMPLE_FAILED) {
        EXPECT_DOUBLE_EQ(sr().record().results[0].progress, 0.5);  // 3000 of 6000 ms
      }
      if (done) verdict_at = t;
    }
    EXPECT_EQ(gather_from, c.gather_from);
    EXPECT_EQ(verdict_at, c.verdict_at);
    EXPECT_EQ(state(0), c.verdict);
    const auto& r = sr().record().results[0];
    EXPECT_EQ(r.runtime, c.verdict_at);
    EXPECT_EQ(r.progress, 1.0);
    EXPECT_NEAR(r.reading, c.final_reading, 0.05);  // the dew point at one bar
    EXPECT_EQ(r.data.rolling_average, c.final_reading);
    EXPECT_TRUE(module_list[0]->test_complete);
    EXPECT_EQ(sr().regular_passed, c.verdict == SAMPLE_PASSED);
    module_list[0]->test_complete = false;
  }
}

TEST_F(SampleResults, AveragingResetWhenGatheringStartsOnlyWhenConfigured) {
  for (uint32_t rst : {1u, 0u}) {
    SCOPED_TRACE(rst);
    tracker_.reset();
    live[0]->resets = 0;
    ctrl()->cfg.state_cfg.reset_on_stable = rst;
    put(0, SF6, "S-0", 99.0, 0.01);
    ASSERT_EQ(start(), ERR_NONE);
    bool done = false;
    for (uint32_t t = 0; t <= 2000; t += 100) ASSERT_EQ(step(false, t, &done), ERR_NONE);
    serve_requests();
    EXPECT_EQ(state(0), SAMPLE_GATHERING);
    EXPECT_EQ(live[0]->resets, rst == 1 ? 1 : 0);
  }
}

TEST_F(SampleResults, PhaseIsDoneOnlyWhenEveryModuleOfItsGroupHasFinished) {
  put(0, H2O, "H-0", -40.0, 0.001);
  put(1, SF6, "S-1", 99.0, 0.5);  // unstable: finishes at 6200
  put(2, SO2, "O-2", 1.0, 0.01);  // the other group: not advanced by the regular phase
  ASSERT_EQ(start(), ERR_NONE);
  bool done = false;
  uint32_t t = 0;
  for (; t <= 8000 && !done; t += 100) ASSERT_EQ(step(false, t, &done), ERR_NONE);
  EXPECT_EQ(t - 100, 6200u);
  EXPECT_EQ(state(0), SAMPLE_PASSED);
  EXPECT_EQ(state(1), SAMPLE_PASSED);
  EXPECT_EQ(state(2), SAMPLE_SELECTED);
  EXPECT_TRUE(sr().regular_passed);
}

TEST_F(SampleResults, FailedContaminantsStopTheRegularModules) {
  put(0, H2O, "H-0", -40.0, 0.001);
  put(1, SF6, "S-1", 99.0, 0.01);
  put(2, SO2, "O-2", 20.0, 0.01);  // above its 12 ppm limit
  ASSERT_EQ(start(), ERR_NONE);
  EXPECT_FALSE(sr().should_we_skip_test(true));
  bool done = false;
  for (uint32_t t = 0; t <= 5000 && !done; t += 100) ASSERT_EQ(step(true, t, &done), ERR_NONE);
  ASSERT_TRUE(done);
  EXPECT_EQ(state(2), SAMPLE_FAILED);
  EXPECT_FALSE(sr().contaminants_passed);

  // The regular modules' valves were open (as the sample run leaves them); they close unsampled.
  for (unsigned s : {0u, 1u}) {
    ASSERT_EQ(module_list[s]->openSA(), ERR_NONE);
    ASSERT_EQ(module_list[s]->openSB(), ERR_NONE);
  }
  EXPECT_TRUE(sr().should_we_skip_test(false));
  EXPECT_FALSE(sr().regular_passed);
  serve_requests();
  for (unsigned s : {0u, 1u}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(state(s), SAMPLE_CONTAM_FAILED);
    EXPECT_EQ(level("SA" + std::to_string(s + 1)), 0);
    EXPECT_EQ(level("SB" + std::to_string(s + 1)), 0);
    ASSERT_FALSE(live[s]->led_changes.empty());
    EXPECT_FALSE(live[s]->led_changes.back());
    EXPECT_EQ(sr().record().results[s].runtime, 0u);
  }
}

TEST_F(SampleResults, SkipRulesForEmptyGroups) {
  struct row {
    bool contaminant_module, regular_module;
    bool skip_contaminants, skip_regular;
    bool contaminants_passed_after, regular_passed_after;
  };
  const row rows[] = {
      // Only regular modules: the contaminant phase is skipped and counts as passed;
      // the regular phase runs and has not passed yet.
      {false, true, true, false, true, false},
      // Only a contaminant module that has not finished: no regular phase, which takes
      // the contaminants' verdict.
      {true, false, false, true, false, false},
      // Nothing selected: both skipped, both passed.
      {false, false, true, true, true, true},
  };
  for (const row& r : rows) {
    tracker_.reset();
    for (unsigned s = 0; s < SAMPLE_SLOTS; ++s) unplug(s);
    if (r.contaminant_module) put(3, SO2, "O-3", 1.0, 0.01);
    if (r.regular_module) put(4, H2O, "H-4", -40.0, 0.001);
    ASSERT_EQ(start(), ERR_NONE);
    if (r.regular_module) {
      EXPECT_FALSE(sr().regular_passed);
    }
    EXPECT_EQ(sr().should_we_skip_test(true), r.skip_contaminants);
    EXPECT_EQ(sr().should_we_skip_test(false), r.skip_regular);
    EXPECT_EQ(sr().contaminants_passed, r.contaminants_passed_after);
    EXPECT_EQ(sr().regular_passed, r.regular_passed_after);
  }
}

TEST_F(SampleResults, LostModuleEndsThePassWithSixty) {
  enum how { UNPLUGGED, SILENT_BUT_TYPED };
  for (how h : {UNPLUGGED, SILENT_BUT_TYPED}) {
    SCOPED_TRACE(h == UNPLUGGED ? "unplugged" : "silent but typed");
    tracker_.reset();
    env.take_errors();
    put(0, SO2, "O-0", 1.0, 0.01);
    put(1, SO2, "O-1", 1.0, 0.01);
    ASSERT_EQ(start(), ERR_NONE);
    for (unsigned s : {0u, 1u}) {
      ASSERT_EQ(module_list[s]->openSA(), ERR_NONE);
      ASSERT_EQ(module_list[s]->openSB(), ERR_NONE);
    }
    bool done = false;
    ASSERT_EQ(step(true, 0, &done), ERR_NONE);
    ASSERT_EQ(step(true, 100, &done), ERR_NONE);
    if (h == UNPLUGGED)
      live[0]->unplug();
    else
      live[0]->drop_connection();
    EXPECT_EQ(step(true, 200, &done), ERR_MODULE_LOST);
    EXPECT_FALSE(done);
    const auto& r = sr().record().results[0];
    EXPECT_EQ(r.state, SAMPLE_INTERNAL_ERROR);
    EXPECT_EQ(r.error, ERR_MODULE_LOST);
    EXPECT_EQ(r.progress, 1.0);
    EXPECT_TRUE(sr().record().module_lost);
    EXPECT_EQ(level("SA1"), 0);
    EXPECT_EQ(level("SB1"), 0);
    EXPECT_EQ(state(1), SAMPLE_STABILISING);  // waits for the next pass
    EXPECT_TRUE(has(env.take_errors(), "sample_results", -1, ERR_MODULE_LOST));
  }
}

TEST_F(SampleResults, ModuleUnpluggedAfterItsVerdictKeepsIt) {
  put(0, H2O, "H-0", -40.0, 0.001);
  put(1, SF6, "S-1", 99.0, 0.5);  // finishes at 6200
  ASSERT_EQ(start(), ERR_NONE);
  bool done = false;
  uint32_t t = 0;
  for (; t <= 3100; t += 100) ASSERT_EQ(step(false, t, &done), ERR_NONE);
  ASSERT_EQ(state(0), SAMPLE_PASSED);
  live[0]->unplug();
  for (; t <= 8000 && !done; t += 100) ASSERT_EQ(step(false, t, &done), ERR_NONE);
  EXPECT_TRUE(done);
  EXPECT_EQ(state(0), SAMPLE_PASSED);
  EXPECT_FALSE(sr().record().module_lost);
  EXPECT_TRUE(sr().regular_passed);
}

TEST_F(SampleResults, SelectionIsFrozenForTheRun) {
  put(0, H2O, "H-0", -40.0, 0.001);
  ASSERT_EQ(start(), ERR_NONE);
  bool done = false;
  ASSERT_EQ(step(false, 0, &done), ERR_NONE);
  module_list[0]->set_ready_to_test(false);  // e.g. a console DISABLE_MODS mid-run
  uint32_t t = 100;
  for (; t <= 8000 && !done; t += 100) ASSERT_EQ(step(false, t, &done), ERR_NONE);
  EXPECT_TRUE(done);
  EXPECT_EQ(state(0), SAMPLE_PASSED);
}

TEST_F(SampleResults, GatheringStartAfterThePhaseTimeIsATimingFault) {
  put(0, SF6, "S-0", 99.0, 0.01);
  ASSERT_EQ(start(), ERR_NONE);
  bool done = false;
  for (uint32_t t = 0; t <= 2000; t += 100) ASSERT_EQ(step(false, t, &done), ERR_NONE);
  ASSERT_EQ(state(0), SAMPLE_GATHERING);
  env.take_errors();
  EXPECT_EQ(step(false, 1500, &done), ERR_SAMPLE_TIMING);  // phase time went backwards
  EXPECT_FALSE(done);
  EXPECT_TRUE(has(env.take_errors(), "sample_results", -1, ERR_GENERIC));
}

TEST_F(SampleResults, BadSlotsAreRefused) {
  put(0, H2O, "H-0", -40.0, 0.001);
  ASSERT_EQ(start(), ERR_NONE);
  env.take_errors();
  EXPECT_EQ(sr().module_complete(9), ERR_BAD_ARG);
  EXPECT_EQ(sr().module_complete(1), ERR_BAD_ARG);  // no module under test there
  EXPECT_EQ(sr().fill_test_data(9), 0.0);
  EXPECT_TRUE(has(env.take_errors(), "sample_results", -1, ERR_BAD_ARG));
  EXPECT_EQ(sr().get_test_progress(nullptr), ERR_GENERIC);
  bool done = false;
  EXPECT_EQ(sr().test_modules(false, 0, nullptr), ERR_BAD_ARG);
  EXPECT_FALSE(done);
}

TEST(SampleResultsMath, PercentComplete) {
  struct row {
    uint32_t a, b;
    double expected;
  };
  const row rows[] = {{0, 0, 0.0}, {5, 0, 0.0}, {3000, 6000, 0.5}, {6000, 6000, 1.0}, {UINT32_MAX, 1, 4294967295.0}};
  for (const row& r : rows) EXPECT_DOUBLE_EQ(SAMPLE_RESULTS::get_perc_complete(r.a, r.b), r.expected) << r.a << "/" << r.b;
}

// zul_mod stopped (or its data lock held) once the test began: the records keep the
// values they had before the gas came. No verdict is taken on them: the module counts
// as lost when its verdict is due.
TEST_F(SampleResults, ReadingNotRefreshedSinceTheTestBeganDecidesNothing) {
  put(0, H2O, "H-0", -40.0, 0.001);  // would pass
  ASSERT_EQ(start(), ERR_NONE);
  bool done = false;
  ASSERT_EQ(step(false, 0, &done), ERR_NONE);  // the test begins
  modules_frozen = true;
  TAV_ERR_T r = ERR_NONE;
  uint32_t t = 100;
  for (; t <= 8000 && r == ERR_NONE && !done; t += 100) r = step(false, t, &done);
  EXPECT_EQ(r, ERR_MODULE_LOST);
  EXPECT_NE(state(0), SAMPLE_PASSED);
  EXPECT_EQ(sr().record().results[0].error, ERR_MODULE_LOST);
  EXPECT_TRUE(sr().record().module_lost);
  EXPECT_FALSE(sr().regular_passed);
}
