// The test log: its document (against a golden file), its file name, and how it is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <vector>

#include "sample_results.h"
#include "state_test_rig.h"
#include "tav_cfg.h"
#include "test_log.h"

using namespace ZUL_LOG_FILE;
using MODULE_COMMON::module_sens_cfg_t;
using MODULE_COMMON::module_sens_data_t;

namespace {

// 2026-01-01 14:03:09 UTC.
constexpr std::time_t kStart = 1767225600 + 14 * 3600 + 3 * 60 + 9;

// Takes the array by reference so N is deduced from the field. Clearing first pads a short text
// with zeros, so "DORN" in a 16-byte id is followed by 12 of them. A text of N bytes or more is
// cut to N and leaves no terminator, so readers of these fields must be bounded by the size.
template <std::size_t N>
void put(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::strlen(text) < N ? std::strlen(text) : N);
}

// The run the golden file describes: a passed H2O module, a lost SO2 module, an SF6
// module out of its limit, and an unselected slot whose stale entry must not show.
test_results_t golden_run() {
  test_results_t t;
  put(t.id, "DORN");
  put(t.sn, "0123456789");
  t.start_time = kStart;
  t.sf6_carrier = MODULE_COMMON::CF4;
  t.vessel_psi_start = 52.25;
  t.vessel_psi_end = 51.5;
  t.bag_psi_start = 0.125;
  t.bag_psi_end = 0.5;
  t.metadata.h2o_units = 1;
  t.metadata.temp_units = 0;
  t.metadata.press_units = 2;

  module_test_results_t& h2o = t.results[0];
  h2o.selected = true;
  put(h2o.sn, "H2O-0042");
  h2o.module_type = MODULE_COMMON::H2O;
  h2o.state = SAMPLE_PASSED;
  h2o.reading = -40.0;
  h2o.channel = 0;
  module_sens_data_t& hd = h2o.data;
  hd.is_connected = 1;
  hd.current = -40.25;
  hd.average = -40.5;
  hd.rolling_average = -40.0;
  hd.psi_rolling_average = 14.5;
  hd.temp_rolling_average = 21.5;
  hd.rolling_variance = 0.0001;
  hd.rolling_std_dev = 0.01;
  hd.variance = 0.0004;
  hd.std_dev = 0.02;
  hd.derivative = -0.125;
  hd.stability = 0.75;
  hd.isstable = 1;
  hd.spec.h2o.fp_ambient = -40.0;
  hd.spec.h2o.fp_vessel = -20.0;
  hd.spec.h2o.ppmv = 128.0;
  hd.spec.h2o.ppmw = 16.0;
  hd.spec.h2o.rh = 0.5;
  hd.spec.h2o.rhraw = 0.25;
  module_sens_cfg_t& hc = h2o.cfg;
  hc.module_type = MODULE_COMMON::H2O;
  put(hc.sn, "H2O-0042");
  put(hc.version, "2.1.0");
  put(hc.caldate, "260101");
  hc.avg_count = 10;
  hc.avg_band = 0.5;
  hc.a1 = 1.0;
  hc.stable_avg_count = 5;
  hc.stable_entry_thresh = 0.05;
  hc.stable_exit_thresh = 0.1;
  // Only the upper side limits this slot: the reading of -40.0 lies under the maximum of -36.0, in
  // keeping with the passed state.
  h2o.min_threshold = DBL_MAX;
  h2o.max_threshold = -36.0;
  h2o.stddev_threshold = 0.005;
  h2o.runtime = 300000;
  h2o.max_runtime = 600000;
  h2o.progress = 1.0;

  // Looks like a finished, passed slot in all but the selected flag, so it would appear in the
  // document if the state or channel decided what is listed.
  module_test_results_t& stale = t.results[1];
  stale.selected = false;
  stale.state = SAMPLE_PASSED;
  stale.channel = 1;

  module_test_results_t& so2 = t.results[2];
  so2.selected = true;
  put(so2.sn, "SO2-7");
  so2.module_type = MODULE_COMMON::SO2;
  // State and error are set as a pair, because the error is written as a fail reason only in the
  // internal error state.
  so2.state = SAMPLE_INTERNAL_ERROR;
  so2.error = ERR_MODULE_LOST;
  so2.reading = 3.5;
  so2.channel = 2;
  so2.data.rolling_average = 3.5;
  so2.data.spec.so2.so2_raw = 3.5;
  so2.cfg.module_type = MODULE_COMMON::SO2;
  put(so2.cfg.sn, "SO2-7");
  so2.min_threshold = DBL_MAX;
  so2.max_threshold = 12.0;
  so2.stddev_threshold = 0.05;
  so2.runtime = 45000;
  so2.max_runtime = 110000;

  module_test_results_t& sf6 = t.results[4];
  sf6.selected = true;
  put(sf6.sn, "SF6-99");
  sf6.module_type = MODULE_COMMON::SF6;
  sf6.state = SAMPLE_FAILED;
  sf6.reading = 96.5;
  sf6.channel = 4;
  sf6.data.is_connected = 1;
  sf6.data.rolling_average = 96.5;
  sf6.data.spec.sf6.sf6_raw = 96.5;
  sf6.data.spec.sf6.cf4 = 3.25;
  sf6.data.spec.sf6.n2 = 0.25;
  sf6.cfg.module_type = MODULE_COMMON::SF6;
  put(sf6.cfg.sn, "SF6-99");
  // The limit here is a minimum, and 96.5 is half a unit below 97.0, which makes this the failed
  // slot.
  sf6.min_threshold = 97.0;
  sf6.max_threshold = DBL_MAX;
  sf6.stddev_threshold = 0.05;
  sf6.runtime = 110000;
  sf6.max_runtime = 110000;
  return t;
}

// Every entry of a folder except "." and "..".
std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  // A folder that can't be opened gives an empty list, the same as an empty folder, so callers can
  // ask before the folder exists.
  if (DIR* d = opendir(dir.c_str())) {
    // The order of entries is whatever the file system returns, so a caller comparing several
    // names has to sort them.
    while (dirent64* e = readdir64(d)) {  // 64-bit inode numbers on 32-bit boards too
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

}  // namespace

TEST(TestLogDocument, MatchesTheGoldenFile) {
  // The zone belongs to the whole process and stays set after the test, so tests that check a log
  // file name choose their own zone first. The call to tzset makes the C library take up the new
  // value.
  setenv("TZ", "UTC0", 1);
  tzset();
  // Both sides are compared as parsed values, which ignores key order and spacing. The layout of
  // the text is checked separately below.
  const nlohmann::json golden = nlohmann::json::parse(zul_test::read_text(TEST_LOG_GOLDEN));
  const nlohmann::json doc = test_log_json(golden_run());
  EXPECT_EQ(doc, golden) << doc.dump(4);
  // Keys are written in byte order, four spaces deep, one newline at the end, and the open
  // side of a limit as the largest double.
  const std::string text = TAV_CFG::dump(doc);
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test. "End" comes before "Start", and "Bag" before "ID", by byte value.
  EXPECT_EQ(text.rfind("{\n    \"Bag PSI End\": 0.5,\n    \"Bag PSI Start\": 0.125,\n    \"ID\"", 0), 0u) << text;
  // A missing final newline or a second one would shift these last three characters, so both are
  // caught.
  EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
  EXPECT_NE(text.find("\"Minimum Threshold\": 1.7976931348623157e+308"), std::string::npos);
}

TEST(TestLogDocument, VerdictTextAndFailReasonFollowTheState) {
  struct row {
    // Kept as a plain integer so the table can also hold 9, a value outside the named states,
    // which must give a null verdict.
    uint32_t state;
    const char* text;  // null: the key holds null
  };
  const row rows[] = {
      {SAMPLE_NOT_TESTED, nullptr},
      {SAMPLE_SELECTED, nullptr},
      {SAMPLE_STABILISING, nullptr},
      {SAMPLE_GATHERING, nullptr},
      {SAMPLE_PASSED, "Sample Passed"},
      {SAMPLE_CONTAM_FAILED, "Sample unable to run because contaminants failed"},
      {SAMPLE_FAILED, "Sample failed to stay within threshold values"},
      {SAMPLE_INTERNAL_ERROR, "Sample failed due to internal error"},
      {9, nullptr},
  };
  for (const row& r : rows) {
    test_results_t t;
    t.results[3].selected = true;
    t.results[3].channel = 3;
    t.results[3].state = static_cast<sample_state_t>(r.state);
    // The error is set for all rows, so a missing fail reason is shown to come from the state and
    // not from an empty error.
    t.results[3].error = ERR_MODULE_LOST;
    // Results are packed: slot 3 is the only one selected, so it comes out at index 0. The entry
    // is copied, since the document it is taken from is a temporary.
    const nlohmann::json entry = test_log_json(t).at("Results").at(0);
    if (r.text == nullptr)
      EXPECT_TRUE(entry.at("Test Result").is_null()) << r.state;
    else
      EXPECT_EQ(entry.at("Test Result"), r.text) << r.state;
    // Unlike the verdict, which is present but null, this key is left out altogether in the other
    // states.
    EXPECT_EQ(entry.contains("Fail Reason"), r.state == SAMPLE_INTERNAL_ERROR) << r.state;
  }
}

TEST(TestLogDocument, NoSelectedSlotMeansNoResultsKey) {
  test_results_t t;
  t.results[0].state = SAMPLE_PASSED;  // left from nothing: not selected
  const nlohmann::json doc = test_log_json(t);
  EXPECT_FALSE(doc.contains("Results"));
  EXPECT_EQ(doc.at("SF6 Carrier"), "None");
}

// Bag pressures that are not a number become 0.0, while a vessel pressure becomes null. The
// document is dumped and parsed again because the JSON library turns such a number into null only
// when it writes the text.
TEST(TestLogDocument, NotANumberRules) {
  test_results_t t;
  t.bag_psi_start = std::nan("");
  t.bag_psi_end = std::nan("");
  t.vessel_psi_start = std::nan("");
  t.vessel_psi_end = 3.0;
  t.sf6_carrier = static_cast<MODULE_COMMON::sf6_carrier_t>(7);
  const nlohmann::json back = nlohmann::json::parse(TAV_CFG::dump(test_log_json(t)));
  EXPECT_EQ(back.at("Bag PSI Start"), 0.0);
  EXPECT_EQ(back.at("Bag PSI End"), 0.0);
  EXPECT_TRUE(back.at("Vessel PSI Start").is_null());
  EXPECT_EQ(back.at("Vessel PSI End"), 3.0);
  EXPECT_EQ(back.at("SF6 Carrier"), "None");
}

TEST(TestLogDocument, FullSixteenByteTextsDoNotRunIntoTheNextField) {
  test_results_t t;
  // Fills all sixteen bytes and leaves no terminator, so a read that looked for one would return
  // more than sixteen characters.
  std::memset(t.id, 'A', sizeof t.id);
  put(t.sn, "XYZ");
  t.results[0].selected = true;
  std::memset(t.results[0].sn, 'M', sizeof t.results[0].sn);
  t.results[0].module_type = static_cast<MODULE_COMMON::module_t>(42);
  const nlohmann::json doc = test_log_json(t);
  EXPECT_EQ(doc.at("ID"), std::string(16, 'A'));
  EXPECT_EQ(doc.at("SN"), "XYZ");
  EXPECT_EQ(doc.at("Results").at(0).at("SN"), std::string(16, 'M'));
  EXPECT_EQ(doc.at("Results").at(0).at("Module Type"), "DC");
}

TEST(TestLogName, SerialPartTable) {
  struct row {
    const char* sn;
    const char* part;
  };
  // The last six bytes are kept, then unsuitable ones each become an underscore: "ab/../cd" is cut
  // to "/../cd" and gives "____cd". Counting is by byte, so the two-byte letter yields two
  // underscores. Its literal is split because "cd" would otherwise be read as more hex digits.
  const row rows[] = {
      {"0123456789", "456789"}, {"123456", "123456"},   {"12345", "12345"},
      {"", ""},                 {"ab/../cd", "____cd"}, {"SN-1_x", "SN-1_x"},
      {"ab\xc3\x84" "cd", "ab__cd"}, {"A\tB C", "A_B_C"},
  };
  for (const row& r : rows) {
    char sn[16];
    put(sn, r.sn);
    EXPECT_EQ(log_name_serial(sn), r.part) << r.sn;
  }
  char full[16];
  std::memcpy(full, "ABCDEFGHIJKLMNOP", 16);  // no terminator
  EXPECT_EQ(log_name_serial(full), "KLMNOP");
}

TEST(TestLogName, LocalTimeInTheNameUtcInTheDocument) {
  setenv("TZ", "EST5", 1);  // five hours behind UTC, no tzdata needed
  tzset();
  test_results_t t;
  put(t.sn, "0123456789");
  t.start_time = kStart;
  // 14:03:09 UTC less five hours is 09:03:09. Attempt 0 adds no suffix, while 2 adds "-2" after
  // the bracket.
  EXPECT_EQ(log_file_name(t, 0), "2026-01-01_09-03-09[456789].log");
  EXPECT_EQ(log_file_name(t, 2), "2026-01-01_09-03-09[456789]-2.log");
  EXPECT_EQ(test_log_json(t).at("Starting Time"), "26/01/01/T14:03:09");
}

// Writing the log through the tracker, with the controller on its bench.
class TestLogWrite : public rig::bench {
 protected:
  void SetUp() override {
    rig::bench::SetUp();
    setenv("TZ", "UTC0", 1);
    tzset();
    // A fixed wall clock makes the file names predictable and puts successive runs in the same
    // second.
    clock.set_wall(kStart);
    set_adc(ADC_VESSEL_CHANNEL, true, 48.0, /*is_guage=*/true);
    set_adc(ADC_BAG_CHANNEL, true, 0.25);
  }
  std::string saved() { return env.root() + zul::SAVED_LOGS_DIR; }
};

TEST_F(TestLogWrite, TwoRunsInOneSecondGiveTwoWholeFilesInANewFolder) {
  ASSERT_TRUE(list_dir(saved()).empty());
  SAMPLE_RESULTS sr(&ctrl()->cfg.state_cfg);
  ASSERT_EQ(sr.init(MODULE_COMMON::N2, false), ERR_NONE);
  ASSERT_EQ(sr.write_test_log(), ERR_NONE);
  // Copied into a string of its own, because the tracker's record will hold the second name after
  // the next run.
  const std::string first = sr.record().log_name;
  ASSERT_EQ(sr.init(MODULE_COMMON::N2, false), ERR_NONE);
  // A different bag pressure marks the second run, so overwriting the first file would show as
  // 1.25 where 0.25 is expected.
  set_adc(ADC_BAG_CHANNEL, true, 1.25);
  ASSERT_EQ(sr.write_test_log(), ERR_NONE);
  const std::string second = sr.record().log_name;

  EXPECT_EQ(first, "2026-01-01_14-03-09[456789].log");
  EXPECT_EQ(second, "2026-01-01_14-03-09[456789]-1.log");
  std::vector<std::string> files = list_dir(saved());
  std::vector<std::string> expected{first, second};
  // Both lists are sorted since a folder has no fixed order, and the "-1" name sorts ahead of the
  // plain one: '-' is a lower byte than '.'.
  std::sort(files.begin(), files.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);  // no temporary file left behind
  const nlohmann::json a = nlohmann::json::parse(zul_test::read_text(saved() + "/" + first));
  const nlohmann::json b = nlohmann::json::parse(zul_test::read_text(saved() + "/" + second));
  EXPECT_EQ(a.at("Bag PSI End"), 0.25);
  EXPECT_EQ(b.at("Bag PSI End"), 1.25);
  EXPECT_EQ(a.at("Vessel PSI End"), 48.0);
  EXPECT_EQ(a.at("SF6 Carrier"), "N2");
  EXPECT_EQ(a.at("ID"), "DORN");
}

TEST_F(TestLogWrite, SerialNumberWithSlashesStaysInsideTheFolder) {
  ctrl()->cfg.SN = "12/../x";
  SAMPLE_RESULTS sr(&ctrl()->cfg.state_cfg);
  sr.init(MODULE_COMMON::NONE, false);
  ASSERT_EQ(sr.write_test_log(), ERR_NONE);
  // The last six characters, "2/../x", become "2____x", so no separator reaches the path. The
  // document itself still carries the serial number unchanged.
  EXPECT_STREQ(sr.record().log_name, "2026-01-01_14-03-09[2____x].log");
  EXPECT_EQ(list_dir(saved()), std::vector<std::string>{sr.record().log_name});
  EXPECT_EQ(nlohmann::json::parse(zul_test::read_text(saved() + "/" + sr.record().log_name)).at("SN"), "12/../x");
}

TEST_F(TestLogWrite, InvalidTextFromAModuleStillGivesALog) {
  SAMPLE_RESULTS sr(&ctrl()->cfg.state_cfg);
  sr.init(MODULE_COMMON::NONE, false);
  sr.test.results[5].selected = true;
  // Neither 0xff nor 0xfe can occur in UTF-8, and each is expected back as one replacement
  // character, three bytes long. The literal is split so that "ab" is not taken as part of the hex
  // escape.
  put(sr.test.results[5].sn, "\xff\xfe" "ab");
  ASSERT_EQ(sr.write_test_log(), ERR_NONE);
  const nlohmann::json doc = nlohmann::json::parse(zul_test::read_text(saved() + "/" + sr.record().log_name));
  EXPECT_EQ(doc.at("Results").at(0).at("SN"), "\xef\xbf\xbd\xef\xbf\xbd" "ab");  // replaced, not lost
}

TEST_F(TestLogWrite, FolderThatCannotBeMadeIsReportedNotThrown) {
  // A plain file where a parent folder belongs.
  env.write_file("/var/opt", "not a folder");
  SAMPLE_RESULTS sr(&ctrl()->cfg.state_cfg);
  sr.init(MODULE_COMMON::NONE, false);
  // The failure shows in three places: the returned code, a log name left empty, and an entry in
  // the error log with the same code.
  EXPECT_EQ(sr.write_test_log(), ERR_LOG_DIR);
  EXPECT_STREQ(sr.record().log_name, "");
  EXPECT_TRUE(has(env.take_errors(), "sample_results", -1, ERR_LOG_DIR));
}
