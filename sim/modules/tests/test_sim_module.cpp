// The simulated module answers like a real one: every key of both sweeps,
// settings held and echoed, type change, LEDs, reset, live readings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_module.h"
#include "sim_module_bank.h"
#include "sim_module_inputs.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace zul_sim;

namespace {

// Keys are held without the question mark; the sweep test appends it to form the query.
struct type_keys {
  const char* type;
  std::vector<std::string> cfg;
  std::vector<std::string> data;
};

// The keys the module manager sweeps for each type (configuration, then data).
const std::vector<type_keys> kSweeps = {
    {"H2O",
     {"CALDATE", "FP.avgband", "FP.avgcount", "FP.stable_avg_count", "FP.stable_entry_thresh",
      "FP.stable_exit_thresh", "SN", "VERSION", "RH.a0", "RH.a1", "RH.a2", "RH.a3", "HEATPIN"},
     {"FP.avg", "FP.current", "FP.d", "FP.isstable", "FP.rollingavg", "FP.rollingstddev", "FP.s", "FP.stddev",
      "PSI", "HEATPIN", "RH", "RHRAW", "T"}},
    {"SF6",
     {"CALDATE", "SF6.avgband", "SF6.avgcount", "SF6.stable_avg_count", "SF6.stable_entry_thresh",
      "SF6.stable_exit_thresh", "SN", "VERSION", "SF6.a0", "SF6.a1", "SF6.a2", "SF6.a3", "SF6CFG.PNORM",
      "SF6CFG.PSI2MBAR", "SF6CFG.PTHOUS", "SMARTGAS.PFACTOR"},
     {"PSI", "SF6.avg", "SF6.current", "SF6.d", "SF6.isstable", "SF6.rollingavg", "SF6.rollingstddev", "SF6.s",
      "SF6.stddev", "SF6", "T"}},
    {"SO2",
     {"CALDATE", "SN", "SO2.avgband", "SO2.avgcount", "SO2.stable_avg_count", "SO2.stable_entry_thresh",
      "SO2.stable_exit_thresh", "VERSION", "SO2CFG.a0", "SO2CFG.a1", "SO2CFG.a2", "SO2CFG.a3", "SO2CFG.PPM",
      "SO2SOL"},
     {"PSI", "SO2.avg", "SO2.current", "SO2.d", "SO2.isstable", "SO2.rollingavg", "SO2.rollingstddev", "SO2.s",
      "SO2.stddev"}},
    {"PSI",
     {"CALDATE", "PSI.avgband", "PSI.avgcount", "PSI.stable_avg_count", "PSI.stable_entry_thresh",
      "PSI.stable_exit_thresh", "SN", "VERSION", "PSI.a0", "PSI.a1", "PSI.a2", "PSI.a3", "PSICFG.A0", "PSICFG.A1",
      "PSICFG.HPA2PSI", "PSICFG.OHMS"},
     {"PSI", "PSI.avg", "PSI.current", "PSI.d", "PSI.isstable", "PSI.rollingavg", "PSI.rollingstddev", "PSI.s",
      "PSI.stddev", "ADC.COUNTS"}},
    {"O2",
     {"CALDATE", "O2TEMPCOMP.avgband", "O2TEMPCOMP.avgcount", "O2TEMPCOMP.stable_avg_count",
      "O2TEMPCOMP.stable_entry_thresh", "O2TEMPCOMP.stable_exit_thresh", "SN", "VERSION", "O2TEMPCOMP.a0",
      "O2TEMPCOMP.a1", "O2TEMPCOMP.a2", "O2TEMPCOMP.a3", "O2BATHI", "O2CFG.A0", "O2CFG.A1"},
     {"O2TEMPCOMP.avg", "O2TEMPCOMP.current", "O2TEMPCOMP.d", "O2TEMPCOMP.isstable", "O2TEMPCOMP.rollingavg",
      "O2TEMPCOMP.rollingstddev", "O2TEMPCOMP.s", "O2TEMPCOMP.stddev", "PSI", "O2", "O2RAW", "T"}},
};

// These configuration keys may hold free text, so the sweep asks only for a reply that is not
// empty; the other keys must parse as numbers.
const std::vector<std::string> kTextKeys = {"CALDATE", "SN", "VERSION"};

bool is_number(const std::string& s) {
  // strtod on an empty string stops at once on the terminator, which the check below would take
  // for success.
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // The whole text must be consumed: "1.5e-07" passes, while "ERR" stops at its first letter and
  // fails.
  return *end == '\0';
}

// Later tests rely on these values: the serial number carries the type the module started with,
// and 12.5 is the reading expected when no live input overrides it.
sim_module_spec spec_of(const std::string& type) {
  sim_module_spec s;
  s.type = type;
  s.sn = "SN-" + type;
  s.reading = 12.5;
  return s;
}

}  // namespace

TEST(sim_module, answers_every_key_of_both_sweeps_with_a_value) {
  for (const auto& t : kSweeps) {
    // A new module for each type, so settings and samples from one sweep cannot affect the next.
    sim_module m(spec_of(t.type));
    EXPECT_EQ(*m.handle("ID?", 0), t.type);
    for (const auto& key : t.cfg) {
      const auto reply = m.handle(key + "?", 0);
      // Stops here on a missing reply, because the checks below dereference it.
      ASSERT_TRUE(reply.has_value()) << t.type << " " << key;
      bool text = false;
      // The running "or" keeps an earlier match: for "CALDATE" the first pass sets text and the
      // two later ones leave it true.
      for (const auto& k : kTextKeys) text = text || k == key;
      if (text) {
        EXPECT_FALSE(reply->empty()) << t.type << " " << key;
      } else {
        EXPECT_TRUE(is_number(*reply)) << t.type << " " << key << " -> " << *reply;
      }
    }
    for (const auto& key : t.data) {
      const auto reply = m.handle(key + "?", 0);
      ASSERT_TRUE(reply.has_value()) << t.type << " " << key;
      // An unknown key is answered with "ERR", which is not a number, so a data key the module
      // lacks fails here.
      EXPECT_TRUE(is_number(*reply)) << t.type << " " << key << " -> " << *reply;
    }
    // An unknown key gets an answer rather than silence, so a sweep can tell it from an empty
    // slot.
    EXPECT_EQ(*m.handle("NOSUCHKEY?", 0), "ERR") << t.type;
  }
}

// A module answers only for its current type. The keys asked here are valid for SF6 or O2, as the
// sweep table shows, yet an H2O module treats them like unknown ones.
TEST(sim_module, keys_of_another_type_are_not_answered) {
  sim_module m(spec_of("H2O"));
  EXPECT_EQ(*m.handle("SF6.avgband?", 0), "ERR");
  EXPECT_EQ(*m.handle("SF6CFG.PNORM?", 0), "ERR");
  EXPECT_EQ(*m.handle("O2?", 0), "ERR");
}

TEST(sim_module, settings_are_held_and_echoed) {
  struct row {
    const char* command;
    const char* reply;
    const char* query;
  };
  // The rows run in order on one module and build on each other: the last expects 7 because the
  // second row stored it. Replies use the shortest number form, so 0.250000 comes back as 0.25 and
  // 0.000000150 as 1.5e-07.
  const row rows[] = {
      {"FP.avgband=0.250000", "0.25", "FP.avgband?"},
      {"FP.avgcount=7", "7", "FP.avgcount?"},
      {"RH.a3=0.000000150", "1.5e-07", "RH.a3?"},
      {"HEATPIN=1", "1", "HEATPIN?"},
      {"SN=H2O-0042", "H2O-0042", "SN?"},
      {"CALDATE=260315", "260315", "CALDATE?"},
      {"SN=ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO", "SN?"},  // the module holds 15 characters
      {"VERSION=9.9", "1.0.0", "VERSION?"},                   // read-only
      {"FP.avgcount=abc", "7", "FP.avgcount?"},               // unreadable value: unchanged
  };
  sim_module m(spec_of("H2O"));
  for (const auto& r : rows) {
    // The command's reply must be the value in force, not an echo of the text sent: 20 letters
    // sent as SN come back as the 15 that are kept, and a refused VERSION returns the old one.
    EXPECT_EQ(*m.handle(r.command, 0), r.reply) << r.command;
    // Asking again shows that the reply to the command matched what was really stored.
    EXPECT_EQ(*m.handle(r.query, 0), r.reply) << r.query;
  }
}

TEST(sim_module, type_change_switches_the_key_set_and_keeps_identity) {
  sim_module m(spec_of("H2O"));
  EXPECT_EQ(*m.handle("ID=XYZ", 0), "H2O");  // refused: the type in force is the answer
  EXPECT_EQ(*m.handle("ID=SF6", 0), "SF6");
  EXPECT_EQ(*m.handle("ID?", 0), "SF6");
  EXPECT_TRUE(is_number(*m.handle("SF6.avgband?", 0)));
  EXPECT_EQ(*m.handle("FP.avgband?", 0), "ERR");
  // The serial number still names H2O, the type at construction: changing the type swaps the keys
  // but leaves the identity alone.
  EXPECT_EQ(*m.handle("SN?", 0), "SN-H2O");
}

TEST(sim_module, leds_and_reset) {
  sim_module m(spec_of("SF6"));
  EXPECT_EQ(*m.handle("PIN15=1", 0), "1");
  EXPECT_TRUE(m.test_led());
  EXPECT_FALSE(m.fault_led());
  EXPECT_EQ(*m.handle("PIN14=1", 0), "1");
  // Switching PIN15 off must leave PIN14 lit, which shows that the two LEDs are held separately.
  EXPECT_EQ(*m.handle("PIN15=0", 0), "0");
  EXPECT_FALSE(m.test_led());
  EXPECT_TRUE(m.fault_led());
  EXPECT_EQ(*m.handle("SF6.reset?", 0), "OK");
  EXPECT_EQ(*m.handle("SF6.reset?", 0), "OK");
  // Both resets count, even when they follow each other directly at the same time value.
  EXPECT_EQ(m.resets(), 2u);
  // A prefix of another type and an empty prefix are both refused, and the unchanged count below
  // shows that neither caused a reset.
  EXPECT_EQ(*m.handle("FP.reset?", 0), "ERR");
  EXPECT_EQ(*m.handle(".reset?", 0), "ERR");
  EXPECT_EQ(m.resets(), 2u);
}

TEST(sim_module, steady_reading_settles_and_becomes_stable) {
  sim_module_spec s = spec_of("H2O");
  // Values that differ from each other and from the 12.5 of spec_of, so a reply drawn from the
  // wrong field shows up.
  s.reading = -40;
  s.psi = 15.2;
  s.temp = 23.5;
  sim_module m(s);
  EXPECT_EQ(*m.handle("FP.current?", 0), "-40");
  EXPECT_EQ(*m.handle("FP.rollingavg?", 0), "-40");
  EXPECT_EQ(*m.handle("PSI?", 0), "15.2");
  EXPECT_EQ(*m.handle("T?", 0), "23.5");
  EXPECT_EQ(*m.handle("FP.isstable?", 0), "0");  // one sample is not enough
  // The second argument of handle is the time. Moving it from 0 to 2000 with an unchanged reading
  // is enough for the module to report itself stable.
  EXPECT_EQ(*m.handle("FP.isstable?", 2000), "1");
  // All samples are -40, so their spread is exactly 0 and prints without decimals.
  EXPECT_EQ(*m.handle("FP.stddev?", 2000), "0");
}

TEST(sim_module, live_inputs_override_the_scenario) {
  sim_module m(spec_of("SF6"));
  // Filled by hand and passed straight to handle, so this test needs no inputs file.
  sim_input_snapshot live;
  live.flags = SIM_IN_READING | SIM_IN_PSI | SIM_IN_TEMP;
  live.reading = 97.5;
  live.psi = 30;
  live.temp = 5;
  EXPECT_EQ(*m.handle("SF6.current?", 0, &live), "97.5");
  EXPECT_EQ(*m.handle("PSI?", 0, &live), "30");
  EXPECT_EQ(*m.handle("T?", 0, &live), "5");
  // live.reading still holds 97.5, but with its flag cleared the module must ignore it.
  live.flags = SIM_IN_PSI;  // the reading follows the scenario again on the next sample
  // The time moves on so that a new sample is taken; the answer falls back to the 12.5 set by
  // spec_of.
  EXPECT_EQ(*m.handle("SF6.current?", 1000, &live), "12.5");
}

// The zero offset last sent moves what an SF6 module reports; other types ignore theirs.
TEST(sim_module, sf6_reading_follows_its_zero_offset) {
  sim_module sf6(spec_of("SF6"));
  EXPECT_EQ(*sf6.handle("SF6.current?", 0), "12.5");
  ASSERT_TRUE(sf6.handle("SF6.a0=0.75", 0).has_value());
  // 12.5 plus the offset 0.75 gives 13.25, seen once the time has moved on to a new sample.
  EXPECT_EQ(*sf6.handle("SF6.current?", 1000), "13.25");
  EXPECT_EQ(*sf6.handle("SF6?", 1000), "13.25");  // the raw value carries it too
  // A new offset replaces the old one instead of adding to it, so 0 brings the reading back to
  // 12.5.
  ASSERT_TRUE(sf6.handle("SF6.a0=0", 1000).has_value());
  EXPECT_EQ(*sf6.handle("SF6.current?", 2000), "12.5");

  sim_module_spec h = spec_of("H2O");
  h.reading = -40;
  sim_module h2o(h);
  // The H2O module accepts its own offset key, but the reading below stays at -40 instead of
  // moving by 3.
  ASSERT_TRUE(h2o.handle("RH.a0=3", 0).has_value());
  EXPECT_EQ(*h2o.handle("FP.current?", 1000), "-40");
}

TEST(sim_mux_channel, select_line_levels_to_channel) {
  struct row {
    int a0, a1, a2, en, channel;
  };
  // With en at 1 the lines form a binary number, a0 lowest: 1, 0, 1 gives 1 + 4 = 5. With en at 0
  // the channel is 8 + a0 + 2 * a1, so 1, 1, 0 gives 11, the last slot. With en at 0 and a2 at 1
  // no channel is addressed, nor is one when a level reads -1; both give -1.
  const row rows[] = {
      {0, 0, 0, 1, 0},  {1, 0, 0, 1, 1},  {0, 1, 0, 1, 2},  {1, 1, 0, 1, 3},  {0, 0, 1, 1, 4},
      {1, 0, 1, 1, 5},  {0, 1, 1, 1, 6},  {1, 1, 1, 1, 7},  {0, 0, 0, 0, 8},  {1, 0, 0, 0, 9},
      {0, 1, 0, 0, 10}, {1, 1, 0, 0, 11}, {0, 0, 1, 0, -1}, {1, 1, 1, 0, -1}, {-1, 0, 0, 1, -1},
  };
  for (const auto& r : rows) EXPECT_EQ(sim_mux_channel(r.a0, r.a1, r.a2, r.en), r.channel) << r.a0 << r.a1 << r.a2 << r.en;
}

TEST(sim_scenario, parses_modules_and_refuses_bad_entries) {
  sim_scenario sc;
  std::string error;
  // Slots 0 and 9 are filled and the rest left out, so the checks below cover given values as well
  // as defaults. The extra "vessel" part must not make the parser refuse the text.
  ASSERT_EQ(parse_sim_scenario(R"({"vessel": {"psi": 80},
      "modules": [{"slot": 0, "type": "H2O", "sn": "H-1", "reading": -41.5, "settings": {"HEATPIN": 1},
                   "faults": {"late": {"count": 3, "ms": 700}, "extra_line": {"count": 2},
                              "split": {"count": 1, "gap_ms": 600}, "garble": {"count": 4}}},
                  {"slot": 9, "type": "PSI", "reading": 88.0, "plugged": false}]})",
                               &sc, &error),
            0)
      << error;
  ASSERT_TRUE(sc.slots[0].has_value());
  EXPECT_EQ(sc.slots[0]->sn, "H-1");
  EXPECT_EQ(sc.slots[0]->reading, -41.5);
  // The JSON number 1 is kept as the text "1", since settings are stored as strings.
  EXPECT_EQ(sc.slots[0]->settings.at("HEATPIN"), "1");
  ASSERT_TRUE(sc.slots[9].has_value());
  EXPECT_EQ(sc.slots[9]->psi, 88.0);  // a pressure module reads its own reading as PSI
  EXPECT_FALSE(sc.slots[9]->plugged);
  // A slot the text does not mention stays empty rather than getting a default module.
  EXPECT_FALSE(sc.slots[1].has_value());
  ASSERT_EQ(sc.faults[0].size(), 4u);
  // Looks a fault up by kind, so the checks do not depend on the order in which the parser lists
  // them; a kind that is absent gives 0 and 0.
  auto plan = [&](sim_fault k) {
    for (const auto& f : sc.faults[0])
      if (f.kind == k) return std::make_pair(f.count, f.param);
    return std::make_pair(0u, 0u);
  };
  EXPECT_EQ(plan(sim_fault::late), std::make_pair(3u, 700u));
  // No gap was given, so the parameter stays 0, the value add_fault documents as its default gap.
  EXPECT_EQ(plan(sim_fault::extra_line), std::make_pair(2u, 0u));
  EXPECT_EQ(plan(sim_fault::split), std::make_pair(1u, 600u));
  EXPECT_EQ(plan(sim_fault::garble), std::make_pair(4u, 0u));
  EXPECT_TRUE(sc.faults[9].empty());

  // Covers wrong JSON shapes, a missing, repeated or too high slot, an unknown type or fault kind,
  // and values of the wrong kind or sign. Slot 12 is one past the end, as slots run from 0 to 11.
  const char* bad[] = {
      "[]",
      R"({"modules": {}})",
      R"({"modules": [{"type": "H2O"}]})",
      R"({"modules": [{"slot": 12, "type": "H2O"}]})",
      R"({"modules": [{"slot": 1, "type": "CO2"}]})",
      R"({"modules": [{"slot": 1}, {"slot": 1}]})",
      R"({"modules": [{"slot": 1, "reading": "high"}]})",
      R"({"modules": [{"slot": 1, "faults": {"slow": {"count": 1}}}]})",
      R"({"modules": [{"slot": 1, "faults": {"late": {"count": -1}}}]})",
      R"({"modules": [{"slot": 1, "faults": {"late": {"count": 1, "ms": "long"}}}]})",
      R"({"modules": [{"slot": 1, "faults": []}]})",
      "{not json",
  };
  for (const char* text : bad) {
    sim_scenario out;
    // Cleared for each text, so a message left by the previous one cannot satisfy the check below.
    error.clear();
    EXPECT_NE(parse_sim_scenario(text, &out, &error), 0) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// A writer killed inside a change leaves a slot's sequence word odd; readers and the
// next writer go on instead of waiting for ever.
TEST(sim_module_inputs, a_change_left_half_done_by_a_dead_writer_blocks_nobody) {
  zul_test::test_env env;
  sim_module_inputs reader;
  // Opened first because it creates the file at full size; the raw open below and the child's open
  // with create false both need it to exist.
  ASSERT_EQ(reader.open(), 0);
  const int fd = ::open(zul::root_path(SIM_MODULE_INPUTS_FILE).c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const uint32_t odd = 5;
  // seq is the first member of a slot, so slot 2 and its sequence word share an offset: 16 header
  // bytes + 2 * 80 = 176.
  const off_t at = offsetof(sim_module_inputs_t, slot) + 2 * sizeof(sim_module_input_t);
  ASSERT_EQ(::pwrite(fd, &odd, sizeof odd, at), static_cast<ssize_t>(sizeof odd));
  // In a child, so a wait for ever fails the test instead of hanging it.
  const pid_t pid = fork();
  if (pid == 0) {
    sim_module_inputs w;
    // The child maps the file for itself, as a separate process would, and reports failure through
    // its exit status.
    if (w.open("", false) != 0) _exit(1);
    (void)w.snapshot(2);
    // Has to get past the odd word left above; the snapshot on the next line then shows that the
    // change took effect.
    w.set_plugged(2, false);
    // _exit skips the exit handlers and stream flushing inherited from the parent, so the child
    // cannot repeat the test program's output.
    _exit(w.snapshot(2).plugged ? 1 : 0);
  }
  int st = 0;
  const bool ended = zul_test::wait_child_for(pid, 10000, &st);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // The parent's older mapping must see what the child wrote.
  EXPECT_FALSE(reader.snapshot(2).plugged);
  // Starts odd, so the even check below can pass only on the value read from the file.
  uint32_t seq = 1;
  ASSERT_EQ(::pread(fd, &seq, sizeof seq, at), static_cast<ssize_t>(sizeof seq));
  EXPECT_EQ(seq % 2, 0u);  // free again for the next writer
  ::close(fd);
}

TEST(sim_module_inputs, values_and_faults_cross_mappings) {
  zul_test::test_env env;
  sim_module_inputs writer, reader;
  ASSERT_EQ(writer.open(), 0);
  // With create false this works only because the writer's open has already made the file and
  // given it its size.
  ASSERT_EQ(reader.open("", false), 0);
  writer.set_readings(3, 1.5, 20.0, 30.0);
  writer.set_plugged(4, false);
  writer.add_fault(3, sim_fault::late, 2, 700);
  const sim_input_snapshot s3 = reader.snapshot(3);
  // Exactly these three flags: set_readings leaves SIM_IN_PLUG alone, which is why slot 3 still
  // counts as plugged below.
  EXPECT_EQ(s3.flags, SIM_IN_READING | SIM_IN_PSI | SIM_IN_TEMP);
  EXPECT_EQ(s3.reading, 1.5);
  EXPECT_EQ(s3.psi, 20.0);
  EXPECT_TRUE(s3.plugged);
  EXPECT_FALSE(reader.snapshot(4).plugged);
  unsigned param = 0;
  // The fault is taken through the other mapping, so the count goes from 2 to 1 for both; the
  // third attempt finds 0 and fails.
  EXPECT_TRUE(reader.take_fault(3, sim_fault::late, &param));
  EXPECT_EQ(param, 700u);
  EXPECT_TRUE(reader.take_fault(3, sim_fault::late, &param));
  EXPECT_FALSE(reader.take_fault(3, sim_fault::late, &param));
  EXPECT_FALSE(reader.take_fault(3, sim_fault::garble, &param));
  writer.clear(4);
  // Clearing also drops SIM_IN_PLUG, so the slot returns to plugged although its stored plugged
  // field is now 0.
  EXPECT_TRUE(reader.snapshot(4).plugged);
  EXPECT_EQ(reader.snapshot(4).flags, 0u);
  EXPECT_EQ(reader.snapshot(99).flags, 0u);  // out of range reads as no overrides
}
