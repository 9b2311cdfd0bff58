// The sample run through the state controller, pass by pass on the fake clock (100 ms a
// pass): its substates for each mix of modules, its valves, its entry checks, the
// pressure counters, a module lost mid-phase, a cancel, its time budget and the UI link.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "function_states.h"
#include "modules_server_watch.h"
#include "idle.h"
#include "run_samples.h"
#include "run_samples_ui_link.h"
#include "ui_cmd_handler.h"
#include "zul_files.h"
#include "test_sample_rig.h"

using namespace MODULE_COMMON;

namespace {

using names_t = std::vector<std::string>;

class RunSamples : public sample_rig::bench {
 protected:
  void start_machine() {
    register_function_states(*sc());
    ASSERT_EQ(sc()->init(), IDLE);
  }
  class RUN_SAMPLES* rs() { return RUN_SAMPLES::getInstance(); }

  // Requests the run once; prev_state is reset so that the end of this run can be seen.
  void request() {
    if (requested_) return;
    sc()->prev_state = IDLE;
    EXPECT_EQ(sc()->try_set_next_state(RUN_SAMPLES), ERR_NONE);
    requested_ = true;
  }
  // Requests the run and drives passes until the machine is back in IDLE after it (or
  // max passes); each pass calls watch (if set). Returns the substate names in order.
  names_t run(int max = 2000) {
    names_t names;
    request();
    bool entered = false;
    for (int i = 0; i < max; ++i) {
      loop_pass();
      if (sc()->cur_state == RUN_SAMPLES) {
        entered = true;
        const std::string n = rs()->get_substate_name();
        if (names.empty() || names.back() != n) names.push_back(n);
        if (watch) watch();
      } else if (entered || sc()->prev_state == RUN_SAMPLES) {
        break;
      }
    }
    return names;
  }
  // Passes while the run is in the named substate or before it; false if it ends first.
  bool run_to(const char* substate, int max = 2000) {
    request();
    for (int i = 0; i < max; ++i) {
      loop_pass();
      if (sc()->cur_state == RUN_SAMPLES && std::string(rs()->get_substate_name()) == substate) return true;
      if (sc()->cur_state != RUN_SAMPLES && sc()->prev_state == RUN_SAMPLES) return false;
    }
    return false;
  }
  // Passes until the machine leaves the run; how many it took (-1 if it did not).
  int passes_to_end(int max = 2000) {
    for (int i = 1; i <= max; ++i) {
      loop_pass();
      if (sc()->cur_state != RUN_SAMPLES) return i;
    }
    return -1;
  }

  std::string saved() { return env.root() + zul::SAVED_LOGS_DIR; }
  std::vector<std::string> logs() {
    std::vector<std::string> names;
    if (DIR* d = opendir(saved().c_str())) {
      while (dirent64* e = readdir64(d)) {  // 64-bit inode numbers on 32-bit boards too
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
  nlohmann::json log() {
    return nlohmann::json::parse(zul_test::read_text(saved() + "/" + rs()->sample_results.record().log_name));
  }
  // "Test Result" of each "Results" entry, by its channel.
  std::map<unsigned, std::string> verdicts(const nlohmann::json& doc) {
    std::map<unsigned, std::string> v;
    for (const auto& e : doc.at("Results"))
      v[e.at("Module Channel").get<unsigned>()] = e.at("Test Result").is_null() ? "(null)" : e.at("Test Result");
    return v;
  }

  // A run requested now does not start, and the state error is code.
  bool new_run_refused_with(TAV_ERR_T code) {
    sc()->prev_state = IDLE;
    if (sc()->try_set_next_state(RUN_SAMPLES) != ERR_NONE) return false;
    for (int i = 0; i < 20; ++i) {
      loop_pass();
      if (sc()->cur_state == RUN_SAMPLES) return false;
      if (sc()->prev_state == RUN_SAMPLES) break;
    }
    return sc()->get_state_err() == code;
  }

  std::function<void()> watch;
  bool requested_ = false;
};

}  // namespace

// Substate names for each mix of modules, and every verdict in the log.
struct mix_case {
  const char* name;
  std::function<void(RunSamples*)> setup;
  names_t substates;
  std::map<unsigned, std::string> verdicts;
};

class RunSamplesMix : public RunSamples {
 public:
  void put_module(unsigned slot, module_t type, const char* sn, double reading, double sd) {
    put(slot, type, sn, reading, sd);
  }
  ZUL_CTRL* cfg() { return ctrl(); }
};

TEST_F(RunSamplesMix, SubstatesAndVerdictsForEachMix) {
  const std::string pass = "Sample Passed", fail = "Sample failed to stay within threshold values",
                    contam = "Sample unable to run because contaminants failed";
  const mix_case cases[] = {
      {"one H2O and one SF6 module passing",
       [](RunSamples* t) {
         auto* m = static_cast<RunSamplesMix*>(t);
         m->put_module(0, H2O, "H-0", -40.0, 0.001);
         m->put_module(1, SF6, "S-1", 99.0, 0.01);
       },
       // The contaminant phase's name shows for the one pass before its entry skips it.
       {"SS_RS_INIT", "SS_RS_CONTAMINANTS", "SS_RS_REGULAR", "SS_RUN_SAMPLES_CLOSE", "SS_REPORT_RESULTS"},
       {{0, pass}, {1, pass}}},
      {"a reading outside its limit fails",
       [](RunSamples* t) {
         auto* m = static_cast<RunSamplesMix*>(t);
         m->put_module(0, H2O, "H-0", -30.0, 0.001);
         m->put_module(1, SF6, "S-1", 90.0, 0.01);
       },
       {"SS_RS_INIT", "SS_RS_CONTAMINANTS", "SS_RS_REGULAR", "SS_RUN_SAMPLES_CLOSE", "SS_REPORT_RESULTS"},
       {{0, fail}, {1, fail}}},
      {"an SO2 contaminant phase before the regular phase",
       [](RunSamples* t) {
         auto* m = static_cast<RunSamplesMix*>(t);
         m->put_module(0, H2O, "H-0", -40.0, 0.001);
         m->put_module(2, SO2, "O-2", 1.0, 0.01);
       },
       {"SS_RS_INIT", "SS_RS_CONTAMINANTS", "SS_RUN_SAMPLES_CLOSE_CONTAMINANTS", "SS_RUN_SAMPLES_HEATER_BEFORE",
        "SS_RS_REGULAR", "SS_RUN_SAMPLES_CLOSE", "SS_REPORT_RESULTS"},
       {{0, pass}, {2, pass}}},
      {"failed contaminants: no regular phase",
       [](RunSamples* t) {
         auto* m = static_cast<RunSamplesMix*>(t);
         m->put_module(0, H2O, "H-0", -40.0, 0.001);
         m->put_module(2, SO2, "O-2", 20.0, 0.01);
       },
       {"SS_RS_INIT", "SS_RS_CONTAMINANTS", "SS_RUN_SAMPLES_CLOSE_CONTAMINANTS", "SS_RUN_SAMPLES_HEATER_BEFORE",
        "SS_RUN_SAMPLES_CLOSE", "SS_REPORT_RESULTS"},
       {{0, contam}, {2, fail}}},
      {"first test of the day heats the H2O module first",
       [](RunSamples* t) {
         auto* m = static_cast<RunSamplesMix*>(t);
         m->cfg()->cfg.state_cfg.heat_first_test_day = 1;
         m->cfg()->cfg.state_cfg.heat_bft_tm = 1500;
         m->put_module(0, H2O, "H-0", -40.0, 0.001);
       },
       {"SS_RS_INIT", "SS_RS_CONTAMINANTS", "SS_RUN_SAMPLES_HEATER_BEFORE", "SS_RS_REGULAR",
        "SS_RUN_SAMPLES_CLOSE", "SS_REPORT_RESULTS"},
       {{0, pass}}},
  };
  for (const mix_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh machine: the state singletons live for the process.
    if (sc()->cur_state != IDLE) FAIL() << "machine not idle";
    for (unsigned s = 0; s < SAMPLE_SLOTS; ++s) unplug(s);
    ctrl()->cfg.state_cfg.heat_first_test_day = 0;
    ctrl()->cfg.state_cfg.last_test_heat_tm = 0;
    c.setup(this);
    if (sc()->states[IDLE] == nullptr) {
      ASSERT_NO_FATAL_FAILURE(start_machine());
    }
    requested_ = false;
    testing::internal::CaptureStdout();
    const names_t names = run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names, c.substates);
    const bool heated = std::find(names.begin(), names.end(), "SS_RS_REGULAR") != names.end() &&
                        ctrl()->cfg.state_cfg.heat_first_test_day != 0;
    EXPECT_EQ(out.find("Skipping Heaters, entering new substate SS_RUN_SAMPLES_REGULAR") != std::string::npos, !heated);
    EXPECT_NE(out.find("Run Samples Complete!"), std::string::npos);
    EXPECT_EQ(sc()->cur_state, IDLE);
    EXPECT_EQ(sc()->prev_state, RUN_SAMPLES);
    EXPECT_EQ(sc()->get_state_err(), ERR_NONE);
    EXPECT_TRUE(rs()->sample_results.record().complete);
    ASSERT_STRNE(rs()->sample_results.record().log_name, "");
    EXPECT_EQ(verdicts(log()), c.verdicts);
    clock.advance_ms(1000);  // next run in another second
  }
  // The heated first test of the day was noted as today's.
  EXPECT_NE(ctrl()->cfg.state_cfg.last_test_heat_tm, 0u);
  EXPECT_FALSE(sc()->is_new_day());
  EXPECT_EQ(logs().size(), 5u);
}

TEST_F(RunSamples, EachPhaseOpensOnlyItsOwnModulesAndNeverThePump) {
  put(0, H2O, "H-0", -40.0, 0.001);
  put(2, SO2, "O-2", 1.0, 0.01);
  ASSERT_NO_FATAL_FAILURE(start_machine());
  struct seen {
    bool sa1 = false, sa3 = false, sb3 = false, inlet = false, bag = false, pump = false;
    uint32_t so2_sol_open = 0;  // passes with the SO2 module's own valve open while its path is open
  };
  std::map<std::string, seen> by_substate;
  bool pump_ever = false;
  watch = [&]() {
    if (!rs()->substate_sw.running) return;  // named already, not entered yet
    seen& s = by_substate[rs()->get_substate_name()];
    s.sa1 = s.sa1 || level("SA1") == 1;
    s.sa3 = s.sa3 || level("SA3") == 1;
    s.sb3 = s.sb3 || level("SB3") == 1;
    s.inlet = s.inlet || level("INLET_SOL") == 1;
    s.bag = s.bag || level("BAG_SOL") == 1;
    if (level("SA3") == 1 && level("SB3") == 1 && live[2]->published_cfg().spec.so2.so2_sol == 0) ++s.so2_sol_open;
    pump_ever = pump_ever || level("PP") == 1;
  };
  run();
  const seen& contam = by_substate["SS_RS_CONTAMINANTS"];
  EXPECT_TRUE(contam.sa3 && contam.sb3 && contam.inlet && contam.bag);
  EXPECT_FALSE(contam.sa1);
  EXPECT_EQ(contam.so2_sol_open, 0u);  // closed while sample gas flows through the module
  const seen& regular = by_substate["SS_RS_REGULAR"];
  EXPECT_TRUE(regular.sa1 && regular.inlet && regular.bag);
  EXPECT_FALSE(regular.sa3);
  EXPECT_FALSE(by_substate["SS_RUN_SAMPLES_CLOSE_CONTAMINANTS"].inlet);
  EXPECT_FALSE(pump_ever);
  for (const char* line : {"SA1", "SB1", "SA3", "SB3", "INLET_SOL", "BAG_SOL"}) EXPECT_EQ(level(line), 0) << line;
  // Each module's test LED went on once, for its phase, and off after it.
  for (unsigned slot : {0u, 2u}) {
    const std::vector<bool>& leds = live[slot]->led_changes;
    const auto on = std::find(leds.begin(), leds.end(), true);
    ASSERT_NE(on, leds.end()) << slot;
    EXPECT_EQ(std::count(leds.begin(), leds.end(), true), 1) << slot;
    EXPECT_NE(std::find(on, leds.end(), false), leds.end()) << slot;
  }
}

struct entry_case {
  const char* name;
  std::function<void(sample_rig::bench*)> setup;
  TAV_ERR_T code;
};

class RunSamplesEntry : public RunSamples {
 public:
  void vessel(double psig) { set_vessel(psig); }
  void bag(double psi, bool valid, double limit) { set_bag(psi, valid, limit); }
  void no_vessel_sensor() { set_adc(ADC_VESSEL_CHANNEL, false, 0.0); }
  void unplug_all() {
    for (unsigned s = 0; s < ZUL_MODULE_SLOTS; ++s) {
      live[s]->unplug();
      module_list[s]->update_module(IDLE);
    }
  }
  ZUL_CTRL* cfg() { return ctrl(); }
};

TEST_F(RunSamplesEntry, EntryChecksInOrder) {
  auto self = [](sample_rig::bench* b) { return static_cast<RunSamplesEntry*>(b); };
  const entry_case cases[] = {
      {"all well", [](sample_rig::bench*) {}, ERR_NONE},
      {"one low vessel reading", [&](sample_rig::bench* b) { self(b)->vessel(4.9); }, ERR_LOW_VESSEL_PRESSURE},
      {"vessel at its maximum", [&](sample_rig::bench* b) { self(b)->vessel(400.0); }, ERR_PRESSURE_HIGH},
      {"no vessel sensor", [&](sample_rig::bench* b) { self(b)->no_vessel_sensor(); },
       ERR_NO_VESSEL_SENSOR},
      {"no bag sensor", [&](sample_rig::bench* b) { self(b)->bag(0.05, false, 1.8); }, ERR_NO_BAG_SENSOR},
      {"no bag sensor on a FAKEBAG instrument",
       [&](sample_rig::bench* b) {
         self(b)->bag(0.05, false, 1.8);
         self(b)->cfg()->cfg.ID = "FAKEBAG";
       },
       ERR_NONE},
      {"bag at its limit less 0.1", [&](sample_rig::bench* b) { self(b)->bag(1.7, true, 1.8); }, ERR_BAG_FULL},
      {"bag just below it", [&](sample_rig::bench* b) { self(b)->bag(1.69, true, 1.8); }, ERR_NONE},
      {"small limit used as it is", [&](sample_rig::bench* b) { self(b)->bag(0.2, true, 0.2); }, ERR_BAG_FULL},
      {"below a small limit", [&](sample_rig::bench* b) { self(b)->bag(0.15, true, 0.2); }, ERR_NONE},
      {"limit 0 means no limit", [&](sample_rig::bench* b) { self(b)->bag(0.5, true, 0.0); }, ERR_NONE},
      {"no module to test",
       [&](sample_rig::bench* b) { self(b)->unplug_all(); },
       ERR_NO_DATA},
      {"bag fill unknown", [&](sample_rig::bench* b) { self(b)->cfg()->cfg.state_cfg.bag.bag_fill_unknown = 1; },
       ERR_BAG_FILL_UNKNOWN},
      {"bag would overflow",
       [&](sample_rig::bench* b) {
         // 10 l hold 1140000 ms of flow; the H2O module needs 6000 more.
         self(b)->cfg()->cfg.state_cfg.bag.bag_fill_persistent_ms = 1136000;
       },
       ERR_BAG_FULL},
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sc()->cur_state, IDLE);
    for (int i = 0; i < 10; ++i) loop_pass();  // IDLE settles
    ctrl()->cfg.ID = "DORN";
    ctrl()->cfg.state_cfg.bag.bag_fill_unknown = 0;
    ctrl()->cfg.state_cfg.bag.bag_fill_persistent_ms = 0;
    set_vessel(48.0);
    set_bag(0.05, true, 1.8);
    put(0, H2O, "H-0", -40.0, 0.5);  // unstable: a run that starts is still in its phase
    c.setup(this);
    env.take_errors();
    ASSERT_EQ(sc()->try_set_next_state(RUN_SAMPLES), ERR_NONE);
    bool started = false;
    for (int i = 0; i < 20 && !started; ++i) {
      loop_pass();
      started = sc()->cur_state == RUN_SAMPLES;
      if (sc()->prev_state == RUN_SAMPLES) break;
    }
    if (c.code == ERR_NONE) {
      EXPECT_TRUE(started);
      sc()->cancel();
    } else {
      EXPECT_FALSE(started);
      EXPECT_EQ(sc()->cur_state, IDLE);
      EXPECT_EQ(sc()->get_state_err(), c.code);
      EXPECT_TRUE(has(env.take_errors(), "run_samples", -1, c.code));
    }
    sc()->prev_state = IDLE;
  }
}

TEST_F(RunSamples, LowVesselCountsOnlyInARow) {
  struct row {
    int low_readings;  // consecutive low readings during the phase
    bool fails;
  };
  for (const row r : {row{21, true}, row{20, false}}) {
    SCOPED_TRACE(r.low_readings);
    if (sc()->states[IDLE] == nullptr) {
      ASSERT_NO_FATAL_FAILURE(start_machine());
    }
    requested_ = false;
    set_vessel(48.0);
    put(0, H2O, "H-0", -40.0, 0.5);  // unstable: the phase lasts 6.2 s
    ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
    loop_pass();
    set_vessel(4.0);
    int passes = 0;
    for (; passes < r.low_readings && sc()->cur_state == RUN_SAMPLES; ++passes) loop_pass();
    set_vessel(48.0);
    if (r.fails) {
      EXPECT_EQ(passes, r.low_readings);
      EXPECT_EQ(sc()->cur_state, IDLE);
      EXPECT_EQ(sc()->get_state_err(), ERR_LOW_VESSEL_PRESSURE);
    } else {
      EXPECT_EQ(sc()->cur_state, RUN_SAMPLES);
      EXPECT_GT(passes_to_end(), 0);
      EXPECT_EQ(sc()->get_state_err(), ERR_NONE);
      EXPECT_EQ(RUN_SAMPLES::low_vessel_count, 0u);
    }
  }
}

TEST_F(RunSamples, EleventhFullBagReadingEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
  loop_pass();
  set_bag(1.75, true, 1.8);
  const int passes = passes_to_end();
  EXPECT_EQ(passes, 11);
  EXPECT_EQ(sc()->get_state_err(), ERR_BAG_FULL);
  EXPECT_TRUE(logs().empty());  // a failed run leaves no log
}

// A bag reading the converter marks not valid is no evidence either way: the full-bag
// count neither grows nor restarts on it.
TEST_F(RunSamples, BagReadingsThatAreNotValidDecideNothing) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
  loop_pass();
  set_bag(1.75, true, 1.8);
  for (int i = 0; i < 5; ++i) loop_pass();
  ASSERT_EQ(RUN_SAMPLES::full_bag_count, 5u);
  set_bag(1.75, false, 1.8);
  for (int i = 0; i < 30; ++i) loop_pass();
  EXPECT_EQ(sc()->cur_state, RUN_SAMPLES);
  EXPECT_EQ(RUN_SAMPLES::full_bag_count, 5u);
  set_bag(0.2, false, 1.8);  // an empty-looking bag that is not valid does not restart the count
  loop_pass();
  EXPECT_EQ(RUN_SAMPLES::full_bag_count, 5u);
  set_bag(1.75, true, 1.8);
  EXPECT_EQ(passes_to_end(), 6);  // the eleventh valid full reading
  EXPECT_EQ(sc()->get_state_err(), ERR_BAG_FULL);
}

// The log is written at the end: when it cannot be, the run fails with the write's code
// and is not reported complete, so nobody looks for a log that is not there.
TEST_F(RunSamples, LogThatCannotBeWrittenFailsTheRun) {
  struct unwritable_case {
    const char* what;
    std::function<void(const std::string&)> spoil;  // given the saved folder's path
    TAV_ERR_T code;
  };
  const unwritable_case cases[] = {
      {"a file stands where the folder would go", [](const std::string& p) { std::ofstream(p) << "not a folder"; },
       ERR_LOG_DIR},
      // A folder that takes no new file, not even from root.
      {"the folder takes no file", [](const std::string& p) { ASSERT_EQ(::symlink("/proc/self/fdinfo", p.c_str()), 0); },
       ERR_LOG_FILE},
  };
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.001);
  const std::string parent = saved().substr(0, saved().rfind('/'));
  ASSERT_EQ(zul::make_dirs(parent), 0);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ::unlink(saved().c_str());
    tc.spoil(saved());
    requested_ = false;
    const names_t names = run();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), RUN_SAMPLES::SS_REPORT_RESULTS);
    EXPECT_EQ(sc()->cur_state, IDLE);
    EXPECT_EQ(sc()->get_state_err(), tc.code);
    EXPECT_FALSE(rs()->sample_results.record().complete);  // what the status records carry
    for (int i = 0; i < 40; ++i) loop_pass();  // IDLE settles before the next request
  }
}

TEST_F(RunSamples, ModuleUnpluggedMidPhaseFailsWithSixtyAndStillLogs) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.001);
  put(1, SF6, "S-1", 99.0, 0.5);  // still stabilising when its neighbour is done
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
  for (int i = 0; i < 40; ++i) loop_pass();  // slot 0 has passed by now
  ASSERT_EQ(rs()->sample_results.record().results[0].state, SAMPLE_PASSED);
  live[1]->unplug();
  EXPECT_EQ(passes_to_end(), 1);
  EXPECT_EQ(sc()->get_state_err(), ERR_MODULE_LOST);
  loop_pass();  // IDLE shuts the gas path
  EXPECT_EQ(level("INLET_SOL"), 0);
  EXPECT_EQ(level("BAG_SOL"), 0);

  ASSERT_EQ(logs().size(), 1u);
  const nlohmann::json doc = log();
  ASSERT_EQ(doc.at("Results").size(), 2u);
  EXPECT_EQ(doc.at("Results").at(0).at("Test Result"), "Sample Passed");
  EXPECT_FALSE(doc.at("Results").at(0).contains("Fail Reason"));
  const nlohmann::json& lost = doc.at("Results").at(1);
  EXPECT_EQ(lost.at("Module Channel"), 1);
  EXPECT_EQ(lost.at("Test Result"), "Sample failed due to internal error");
  EXPECT_EQ(lost.at("Fail Reason"), get_err_str(ERR_MODULE_LOST));
  EXPECT_EQ(lost.at("SN"), "S-1");
  EXPECT_TRUE(rs()->sample_results.record().module_lost);
  EXPECT_FALSE(rs()->sample_results.record().complete);  // the run failed
}

// The server pid field of an existing area (mapped again; the area is the test's own).
template <class AREA>
int32_t* server_pid_of(const char* name) {
  void* p = nullptr;
  bool existed = false;
  if (init_shm(&p, &existed, static_cast<int>(sizeof(AREA)), name) != 0 || !existed) return nullptr;
  return &static_cast<AREA*>(p)->server_pid;
}

// zul_mod killed mid-phase: its last records stay in the area, connected, the SO2 cell
// at 0.0 ppm. No module may be judged on them: each one under test is lost (60), the
// log says so, and no new run starts until zul_mod has announced itself again.
TEST_F(RunSamples, ModuleServiceEndedMidPhaseLosesEveryModuleAndRefusesNewRuns) {
  int32_t* server = server_pid_of<ZUL_MODULES_SHM>(zul::MODULES_SHM);
  ASSERT_NE(server, nullptr);
  *server = static_cast<int32_t>(getpid());
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);  // still stabilising
  put(2, SO2, "O-2", 0.0, 0.5);    // stabilising; frozen at 0.0 it would pass
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_CONTAMINANTS));
  loop_pass();
  live[2]->set(0.0, 0.0);  // the last record zul_mod left: stable at 0.0 ppm
  *server = static_cast<int32_t>(zul_test::ended_process());
  ASSERT_FALSE(modules_server_watch().check());
  EXPECT_GE(passes_to_end(), 1);
  EXPECT_EQ(sc()->get_state_err(), ERR_MODULE_LOST);
  ASSERT_EQ(logs().size(), 1u);
  const nlohmann::json doc = log();
  ASSERT_EQ(doc.at("Results").size(), 2u);
  for (const auto& r : doc.at("Results")) EXPECT_NE(r.at("Test Result"), "Sample Passed") << r.at("Module Type");
  // The module under test when it happened is lost; the H2O module was not reached.
  const nlohmann::json& so2 = doc.at("Results").at(1);
  EXPECT_EQ(so2.at("Module Channel"), 2);
  EXPECT_EQ(so2.at("Test Result"), "Sample failed due to internal error");
  EXPECT_EQ(so2.at("Fail Reason"), get_err_str(ERR_MODULE_LOST));
  int service_records = 0;
  for (const _tav_err_t& e : env.take_errors()) service_records += e.code == ERR_MODULE_SERVICE ? 1 : 0;
  EXPECT_EQ(service_records, 1) << "recorded once";

  loop_pass();
  EXPECT_TRUE(new_run_refused_with(ERR_MODULE_SERVICE));

  // Back: a live server that announced its slots.
  *server = static_cast<int32_t>(getpid());
  ASSERT_TRUE(modules_server_watch().notice_started());
  put(0, H2O, "H-0", -40.0, 0.5);
  requested_ = false;
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
  sc()->cancel();
}

// zul_adc killed mid-phase: the bag pressure freezes below its limit and the limit signal
// is gone. The run must stop with the service's code, not fill the bag unguarded.
TEST_F(RunSamples, AdcServiceEndedMidPhaseFailsTheRunWithItsCode) {
  int32_t* server = server_pid_of<ZUL_ADC_SHM>(zul::ADC_SHM);
  ASSERT_NE(server, nullptr);
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
  loop_pass();
  *server = static_cast<int32_t>(zul_test::ended_process());
  EXPECT_EQ(adc->update_adc_data(), ERR_ADC_SERVICE);
  EXPECT_EQ(passes_to_end(), 1);
  EXPECT_EQ(sc()->get_state_err(), ERR_ADC_SERVICE);
  EXPECT_TRUE(logs().empty());
  loop_pass();
  EXPECT_TRUE(new_run_refused_with(ERR_ADC_SERVICE));
}

TEST_F(RunSamples, CancelDuringTheRegularPhaseSwitchesHeatersOffAndWritesNoLog) {
  ctrl()->cfg.state_cfg.heat_dt_tm = 60000;  // heaters on for the first minute of the phase
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
  for (int i = 0; i < 5; ++i) loop_pass();
  ASSERT_EQ(live[0]->published_cfg().spec.h2o.heatpin, 1u);
  testing::internal::CaptureStdout();
  sc()->cancel();
  serve_requests();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Run samples cancelled"), std::string::npos);
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(live[0]->published_cfg().spec.h2o.heatpin, 0u);
  EXPECT_TRUE(rs()->sample_results.cancelled);
  EXPECT_FALSE(rs()->sample_results.record().complete);
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(level("SA1"), 0);
}

TEST_F(RunSamples, HeatersFollowTheHeatDuringTestTime) {
  ctrl()->cfg.state_cfg.heat_dt_tm = 1000;
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);
  std::vector<std::pair<uint32_t, uint32_t>> pin;  // (phase ms, heat pin) on change
  watch = [&]() {
    if (std::string(rs()->get_substate_name()) != RUN_SAMPLES::SS_RS_REGULAR) return;
    const uint32_t p = module_list[0]->local_cfg().spec.h2o.heatpin;
    if (pin.empty() || pin.back().second != p) pin.push_back({rs()->substate_elapsed_ms(), p});
  };
  run();
  ASSERT_EQ(pin.size(), 2u);
  EXPECT_EQ(pin[0].second, 1u);
  EXPECT_EQ(pin[1].second, 0u);
  EXPECT_EQ(pin[1].first, 1100u);  // off at the first check past heat_dt_tm
}

TEST_F(RunSamples, HeatersGoOffWhenFailedContaminantsSkipTheRegularPhase) {
  ctrl()->cfg.state_cfg.heat_dt_tm = 60000;  // the regular phase would heat for a minute
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.001);
  put(2, SO2, "O-2", 20.0, 0.01);  // above its limit of 12: the contaminants fail
  std::map<std::string, uint32_t> pin_after;  // heat pin as last seen in each substate
  watch = [&]() { pin_after[rs()->get_substate_name()] = module_list[0]->local_cfg().spec.h2o.heatpin; };
  run();
  ASSERT_EQ(rs()->sample_results.record().results[0].state, SAMPLE_CONTAM_FAILED);
  ASSERT_EQ(pin_after.count(RUN_SAMPLES::SS_RUN_SAMPLES_CLOSE), 1u);
  // No phase follows that needs the heat: the pin is off before the run ends.
  EXPECT_EQ(pin_after[RUN_SAMPLES::SS_RUN_SAMPLES_CLOSE], 0u);
  EXPECT_EQ(pin_after[RUN_SAMPLES::SS_REPORT_RESULTS], 0u);
  EXPECT_FALSE(rs()->heaters_on);
}

TEST_F(RunSamples, TimeBudgetAndFlowTime) {
  ctrl()->cfg.state_cfg.heat_first_test_day = 1;
  ctrl()->cfg.state_cfg.heat_bft_tm = 2000;
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);
  put(2, SO2, "O-2", 1.0, 0.01);
  live[2]->set_so2_ppm(20);
  refresh(2);
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_CONTAMINANTS));
  EXPECT_EQ(rs()->heat_before_tm, 2000u);
  // sol_close + SO2 gather + 120 s + H2O maxst + H2O gather + heat-before.
  EXPECT_EQ(sc()->get_max_runtime(), 300u + 1000u + 120000u + 5000u + 1000u + 2000u);
  // H2O 5000 + 1000, SO2 (20 ppm) 120000 + 1000.
  EXPECT_EQ(sc()->get_max_flowtime(), 127000u);
}

TEST_F(RunSamples, HeaterTimeAlreadySpentWhileIdleCounts) {
  struct row {
    uint32_t idle_heated_ms;
    uint32_t expected;
  };
  ctrl()->cfg.state_cfg.heat_first_test_day = 1;
  ctrl()->cfg.state_cfg.heat_bft_tm = 5000;
  ctrl()->cfg.state_cfg.heat_idle_tm = 60000;  // idle heating phases long enough to measure
  ctrl()->cfg.state_cfg.cool_idle_tm = 1000;
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);
  // The run starts one pass (100 ms) after the request.
  for (const row r : {row{2500, 2400}, row{6000, 0}}) {
    SCOPED_TRACE(r.idle_heated_ms);
    for (int i = 0; i < 10; ++i) loop_pass();  // IDLE reaches its heater step
    uint32_t heated = 0;
    ASSERT_EQ(IDLE::getInstance()->get_current_heat_tm(0, &heated), ERR_NONE);
    clock.advance_ms(int64_t(r.idle_heated_ms) - heated);
    requested_ = false;
    ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_INIT));
    EXPECT_EQ(rs()->heat_before_tm, r.expected);
    sc()->cancel();
  }
}

TEST_F(RunSamples, UiLinkCarriesTheStartCommandAndTheProgress) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  UI_RUN_LINK* before = ui_run_link();
  install_run_samples_ui_link();
  UI_RUN_LINK* link = ui_run_link();
  ASSERT_NE(link, before);
  // What command 4 does: select, carrier and units, then the request.
  put(0, H2O, "H-0", -40.0, 0.001);
  put(1, SF6, "S-1", 99.0, 0.01);
  module_list[1]->set_ready_to_test(false);
  link->set_run_carrier(N2);
  link->set_pending_units(1, 2, 3);
  run();
  ui_run_snapshot_t snap;
  link->get_test_progress(&snap);
  EXPECT_TRUE(snap.complete);
  EXPECT_EQ(snap.log_name, rs()->sample_results.record().log_name);
  EXPECT_FALSE(snap.log_name.empty());
  EXPECT_TRUE(snap.slots[0].selected);
  EXPECT_EQ(snap.slots[0].sample_state, SAMPLE_PASSED);
  EXPECT_EQ(snap.slots[0].progress, 1.0);
  EXPECT_FALSE(snap.slots[1].selected);
  const nlohmann::json doc = log();
  EXPECT_EQ(doc.at("SF6 Carrier"), "N2");
  EXPECT_EQ(doc.at("Metadata").at("h2o_units"), 1);
  EXPECT_EQ(doc.at("Metadata").at("temp_units"), 2);
  EXPECT_EQ(doc.at("Metadata").at("press_units"), 3);

  link->clear_test_complete();
  link->get_test_progress(&snap);
  EXPECT_FALSE(snap.complete);
  EXPECT_TRUE(snap.log_name.empty());
  // The SF6 zero's settings still reach the link that held them before.
  link->set_zero_adjust(false);
  EXPECT_FALSE(static_cast<UI_RUN_LINK_STORE*>(before)->zero_adjust);
}

TEST_F(RunSamples, CommandFourRunsATestAndTheStatusRecordShowsItsLog) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  install_run_samples_ui_link();
  put(0, H2O, "H-0", -40.0, 0.001);
  put(2, SO2, "O-2", 1.0, 0.01);
  put(4, SF6, "S-4", 99.0, 0.01);
  UI_CMD_HANDLER* ui = UI_CMD_HANDLER::getInstance();
  ui->cmd = UI_CMD{};
  ui->cmd.id = CMD_RUN_SAMPLES;
  ui->cmd.arg = (1u << 0) | (1u << 2);  // slot 4 stays out
  ui->cmd.h2o_units = DPVESS;
  ui->cmd.temp_units = 1;
  ui->cmd.press_units = 1;
  ui->cmd.sf6_carrier = CF4;
  ASSERT_EQ(ui->process_cmd(sc()), ERR_NONE);
  requested_ = true;  // the command made the request
  sc()->prev_state = IDLE;
  const names_t names = run();
  EXPECT_EQ(names, (names_t{"SS_RS_INIT", "SS_RS_CONTAMINANTS", "SS_RUN_SAMPLES_CLOSE_CONTAMINANTS",
                            "SS_RUN_SAMPLES_HEATER_BEFORE", "SS_RS_REGULAR", "SS_RUN_SAMPLES_CLOSE",
                            "SS_REPORT_RESULTS"}));
  UI_DATA d{};
  ui->fill_ui_data(&d, sc(), false);
  EXPECT_TRUE(d.test_complete);
  EXPECT_STREQ(d.log_path, rs()->sample_results.record().log_name);
  EXPECT_EQ(d.modules[0].sample_state, SAMPLE_PASSED);
  EXPECT_EQ(d.modules[2].sample_state, SAMPLE_PASSED);
  EXPECT_EQ(d.modules[4].sample_state, SAMPLE_NOT_TESTED);
  const nlohmann::json doc = log();
  EXPECT_EQ(verdicts(doc), (std::map<unsigned, std::string>{{0, "Sample Passed"}, {2, "Sample Passed"}}));
  EXPECT_EQ(doc.at("SF6 Carrier"), "CF4");
  EXPECT_EQ(doc.at("Metadata").at("h2o_units"), 1);
}

// A run with no connected module is refused at entry: no verdict on nothing, no log.
TEST_F(RunSamples, RunWithoutAModuleIsRefusedAndWritesNoLog) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  for (int i = 0; i < 5; ++i) loop_pass();
  env.take_errors();
  ASSERT_EQ(sc()->try_set_next_state(RUN_SAMPLES), ERR_NONE);
  for (int i = 0; i < 20; ++i) loop_pass();
  EXPECT_EQ(sc()->cur_state, IDLE);
  EXPECT_EQ(sc()->get_state_err(), ERR_NO_DATA);
  EXPECT_TRUE(has(env.take_errors(), "run_samples", -1, ERR_NO_DATA));
  EXPECT_FALSE(rs()->sample_results.record().complete);
  EXPECT_TRUE(logs().empty());
}

// zul_adc alive but no longer refreshing its channels (stopped, its locks held): the bag
// and vessel pressures are frozen, so the run stops with the ADC service's code once the
// channels are stale, as for a service that ended.
TEST_F(RunSamples, AdcChannelsStaleMidPhaseFailTheRunWith69) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  put(0, H2O, "H-0", -40.0, 0.5);  // unstable: the phase would go on
  ASSERT_TRUE(run_to(RUN_SAMPLES::SS_RS_REGULAR));
  adc_frozen = true;
  const int passes = passes_to_end();
  EXPECT_GT(passes, 0);
  EXPECT_EQ(sc()->get_state_err(), ERR_ADC_SERVICE);
  EXPECT_TRUE(logs().empty());
}
