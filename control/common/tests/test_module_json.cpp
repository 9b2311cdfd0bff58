// "Sensor Data" and "Sensor Config" of the test log.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "module_common.h"
#include "tav_cfg.h"

using namespace MODULE_COMMON;
using nlohmann::json;

namespace {

// A set drops the order of the members, so comparing two results with EXPECT_EQ fails for an extra
// key just as for a missing one. Calling key() on the iterator needs a JSON object; on an array it
// throws.
std::set<std::string> keys_of(const json& j) {
  std::set<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.insert(it.key());
  return out;
}

// Builds a configuration whose texts and coefficients are all non-zero, so a value lost on the way
// through JSON can't pass for a default. The stale flag and both LEDs keep their constructor
// values, and a test that needs them sets them itself.
module_sens_cfg_t sample_cfg(uint32_t type) {
  module_sens_cfg_t c;
  c.module_type = type;
  set_text(c.sn, "SN-0042");
  set_text(c.version, "v1.7.3");
  set_text(c.passthrough_resp, "OK pass\r\n");
  set_text(c.caldate, "2026-03-14");
  c.avg_count = 12;
  c.avg_band = 0.25;
  c.a0 = -1.5;
  c.a1 = 2.0e-3;
  c.a2 = 3.0e-7;
  c.a3 = -4.0e-11;
  c.stable_avg_count = 30;
  c.stable_entry_thresh = 0.05;
  c.stable_exit_thresh = 0.1;
  // The views in spec share the same bytes, so just the one belonging to the type is written. DC
  // and values outside the table take the default branch and leave spec zero.
  switch (type) {
    case H2O: c.spec.h2o.heatpin = 7; break;
    case SO2: c.spec.so2 = {3, 250}; break;
    case SF6: c.spec.sf6 = {1.01, 1000.0, 0.98, 68.9476}; break;
    case PSI: c.spec.psi = {0.0145038, 249.5, -3.25, 0.0012}; break;
    case O2: c.spec.o2 = {0.3, -0.002, 1, 0}; break;
    default: break;
  }
  return c;
}

}  // namespace

TEST(ModuleNames, OutOfTableValuesTakeTheFirstText) {
  // 6 is the first value past the table and 0xffffffff the largest one. Both must give the first
  // text, so the value has to be checked against the table size before it is used as an index.
  const std::pair<uint32_t, const char*> types[] = {{0, "DC"}, {1, "H2O"}, {2, "SF6"}, {3, "SO2"}, {4, "PSI"},
                                                    {5, "O2"}, {6, "DC"}, {9, "DC"}, {0xffffffffu, "DC"}};
  for (const auto& t : types) EXPECT_STREQ(module_type_name(t.first), t.second) << t.first;
  const std::pair<uint32_t, const char*> carriers[] = {{0, "None"}, {1, "CF4"}, {2, "N2"}, {3, "None"}, {7, "None"}};
  for (const auto& c : carriers) EXPECT_STREQ(carrier_name(c.first), c.second) << c.first;
}

TEST(ModuleNames, TextsMapBackAndUnknownTextsAreRefused) {
  for (uint32_t v = 0; v < N_MODULE_TYPES; ++v) {
    // The start value is one that no name maps to. A lookup that returned true without writing its
    // result would therefore fail the comparison below.
    module_t t = N_MODULE_TYPES;
    ASSERT_TRUE(module_type_from_name(module_type_name(v), &t));
    EXPECT_EQ(t, v);
  }
  for (uint32_t v = 0; v < SF6_CARRIER_SIZE; ++v) {
    sf6_carrier_t c = SF6_CARRIER_SIZE;
    ASSERT_TRUE(carrier_from_name(carrier_name(v), &c));
    EXPECT_EQ(c, v);
  }
  // O2 and N2 are chosen because they aren't the first enumerators. A refused lookup that still
  // wrote the fallback value 0 would show in the two checks after the loop.
  module_t t = O2;
  sf6_carrier_t c = N2;
  // Matching is exact: lower case, a trailing blank, an enumerator's own name and the empty text
  // are refused by both lookups. Reading a name is thus stricter than writing one, where unknown
  // values still get a text.
  for (const char* bad : {"", "h2o", "H2O ", "N_MODULE_TYPES", "none"}) {
    EXPECT_FALSE(module_type_from_name(bad, &t)) << bad;
    EXPECT_FALSE(carrier_from_name(bad, &c)) << bad;
  }
  EXPECT_EQ(t, O2);
  EXPECT_EQ(c, N2);
}

TEST(SensorConfigJson, KeysTextsAndKinds) {
  module_sens_cfg_t c = sample_cfg(9);  // a type outside the table
  c.stale_cfg = true;
  // Both LEDs are switched on so that their absence from the key set can't be explained by a
  // writer that leaves out zero values.
  c.test_led = 1;
  c.fault_led = 1;
  const json j = c;
  EXPECT_EQ(j.at("module_type"), "DC");
  EXPECT_TRUE(j.at("stale_cfg").is_boolean());
  EXPECT_EQ(j.at("stale_cfg"), true);
  EXPECT_EQ(j.at("sn"), "SN-0042");
  // LEDs are live state, not configuration: never in the log.
  const std::set<std::string> want = {"module_type", "sn",  "version", "passthrough_resp", "caldate",
                                      "avg_count",   "avg_band", "a0", "a1", "a2", "a3", "stale_cfg",
                                      "stable_avg_count", "stable_entry_thresh", "stable_exit_thresh", "spec"};
  EXPECT_EQ(keys_of(j), want);
  EXPECT_EQ(keys_of(j.at("spec")), (std::set<std::string>{"h2o", "so2", "sf6", "psi", "o2"}));
}

TEST(SensorConfigJson, AllViewsComeFromTheSameBytes) {
  const module_sens_cfg_t c = sample_cfg(SF6);
  // All five views are written whatever the type is, so the log keeps the raw bytes readable even
  // if module_type is wrong.
  const json s = json(c).at("spec");
  // In the SF6 sample the first eight bytes hold the double 1.01. The 32-bit views see its two
  // halves: w0 is heatpin and so2_sol, w1 is so2_ppm. Copying with memcpy gets the expected words
  // without reading a double through an integer pointer.
  uint32_t w0, w1;
  std::memcpy(&w0, c.spec.raw, 4);
  std::memcpy(&w1, c.spec.raw + 4, 4);
  EXPECT_EQ(s.at("h2o").at("heatpin"), w0);
  EXPECT_EQ(s.at("so2").at("so2_sol"), w0);
  EXPECT_EQ(s.at("so2").at("so2_ppm"), w1);
  EXPECT_EQ(s.at("sf6").at("pthous"), 1000.0);
  EXPECT_EQ(s.at("psi").at("ohms"), 1000.0);  // psi view aliases the sf6 bytes
  EXPECT_EQ(s.at("o2").at("o2temp_a1"), 1000.0);
  EXPECT_EQ(s.at("psi").at("hpa2psi"), 1.01);
}

TEST(SensorDataJson, NumbersAndAllViewsFromTheSameBytes) {
  module_sens_data_t d;
  d.is_connected = 1;
  d.rolling_average = -12.5;
  d.isstable = 1;
  d.spec.h2o = {-40.25, -20.5, 120.0, 15.0, 3.5, 0.035};
  const json j = d;
  // is_connected stays a number here, while stale_cfg in the configuration is a JSON boolean.
  // Readers of the log depend on that difference.
  EXPECT_TRUE(j.at("is_connected").is_number());
  EXPECT_EQ(j.at("is_connected"), 1);
  EXPECT_EQ(j.at("rolling_average"), -12.5);
  const json& s = j.at("spec");
  EXPECT_EQ(keys_of(s), (std::set<std::string>{"h2o", "so2", "sf6", "psi", "o2"}));
  EXPECT_EQ(s.at("so2").at("so2_raw"), -40.25);
  EXPECT_EQ(s.at("sf6").at("sf6_raw"), -40.25);
  EXPECT_EQ(s.at("sf6").at("cf4"), -20.5);
  EXPECT_EQ(s.at("sf6").at("n2"), 120.0);
  EXPECT_EQ(s.at("o2").at("o2raw"), -20.5);
  uint32_t low;
  // counts is a 32-bit integer lying over the start of fp_ambient, so the expected number is the
  // first four bytes of that double and not its value.
  std::memcpy(&low, &d.spec.h2o.fp_ambient, 4);
  EXPECT_EQ(s.at("psi").at("counts"), low);
  EXPECT_EQ(s.at("h2o").at("rhraw"), 0.035);
}

// A module with a garbled serial number must not cost the test log.
TEST(SensorConfigJson, InvalidUtf8TextDumpsWithoutThrowing) {
  module_sens_cfg_t c = sample_cfg(H2O);
  // 0xff can't occur in UTF-8, and 0xc3 opens a two-byte sequence that 0x28, the character '(',
  // doesn't continue. Two bytes are therefore replaced, and the '(' and the Z survive.
  const char garbled[] = {'S', 'N', '\xff', '\xc3', '\x28', 'Z', '\0'};
  set_text(c.sn, garbled);
  std::memset(c.caldate, '\xfe', sizeof c.caldate);  // and no terminator at all
  std::string text;
  // The library's dump() throws on invalid UTF-8 by default, so the records have to go out through
  // TAV_CFG::dump, which puts a replacement character in place of each bad byte.
  ASSERT_NO_THROW(text = TAV_CFG::dump(json(c)));
  const json back = json::parse(text);
  EXPECT_EQ(back.at("sn"), "SN\xEF\xBF\xBD\xEF\xBF\xBD(Z");
  EXPECT_EQ(back.at("caldate").get<std::string>().size(), 16u * 3);  // 16 replacement characters
}

TEST(SensorConfigJson, RoundTripIsByteIdenticalForEveryType) {
  for (uint32_t type = DC; type < N_MODULE_TYPES; ++type) {
    const module_sens_cfg_t c = sample_cfg(type);
    const json j = json::parse(TAV_CFG::dump(json(c)));
    module_sens_cfg_t back;
    // Fills the text with junk first, so the comparison holds only if the assignment replaces the
    // whole field, including the zeros behind "SN-0042".
    std::memset(back.sn, 'q', sizeof back.sn);
    back = j.get<module_sens_cfg_t>();
    // memcmp also compares padding, the tails of the texts and the unused part of spec. For SO2
    // just 8 of the 32 spec bytes carry values, and the other 24 have to come back as zero.
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0) << module_type_name(type);
  }
}

TEST(SensorDataJson, RoundTripIsByteIdentical) {
  module_sens_data_t d;
  d.is_connected = 1;
  d.current = 1.25;
  d.average = 1.5;
  d.rolling_average = 1.75;
  d.psi_rolling_average = 14.7;
  d.temp_rolling_average = 23.4;
  d.rolling_variance = 0.01;
  d.rolling_std_dev = 0.1;
  d.variance = 0.04;
  d.std_dev = 0.2;
  d.derivative = -0.003;
  d.stability = 0.97;
  d.isstable = 1;
  d.spec.psi.counts = 123456;  // only the narrow view is set; the rest stays zero
  const json j = json::parse(TAV_CFG::dump(json(d)));
  const module_sens_data_t back = j.get<module_sens_data_t>();
  EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
  EXPECT_EQ(back.spec.psi.counts, 123456u);
}

TEST(SensorConfigJson, NullMissingAndUnknownTakeDefaults) {
  const json j = json::parse(R"({
      "module_type": "XYZ", "sn": null, "avg_band": null, "a1": 2.5,
      "caldate": "2026-01-01 with a very long tail", "stale_cfg": null,
      "spec": {"h2o": {"heatpin": 3}}
  })");
  const module_sens_cfg_t c = j.get<module_sens_cfg_t>();
  // module_type_from_name refuses "XYZ", but the reader doesn't fail on it: the type falls back to
  // DC. That is also why the h2o view in this document is ignored further down.
  EXPECT_EQ(c.module_type, DC);
  EXPECT_EQ(get_text(c.sn), "");
  EXPECT_EQ(c.avg_band, 0.0);
  EXPECT_EQ(c.a1, 2.5);
  EXPECT_EQ(get_text(c.caldate), "2026-01-01 with");  // 15 characters and the terminator
  EXPECT_FALSE(c.stale_cfg);
  EXPECT_EQ(c.spec.h2o.heatpin, 0u);  // the view of another type is not taken

  const module_sens_data_t d = json::parse(R"({"current": null, "spec": null, "isstable": 1})").get<module_sens_data_t>();
  EXPECT_EQ(d.current, 0.0);
  EXPECT_EQ(d.isstable, 1u);
}

TEST(SensorConfigJson, WrongKindsAreRefused) {
  // Null and missing members take defaults, but a value of the wrong kind throws: an array as the
  // root, a number for a text, and a text for an integer or a double.
  const char* bad[] = {R"([])", R"({"sn": 5})", R"({"avg_count": "many"})", R"({"a0": "x"})"};
  for (const char* text : bad) {
    EXPECT_THROW(json::parse(text).get<module_sens_cfg_t>(), json::exception) << text;
  }
  EXPECT_THROW(json::parse("7").get<module_sens_data_t>(), json::exception);
}
