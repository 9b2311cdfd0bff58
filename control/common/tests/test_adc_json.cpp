// "adc_cfg.json": what a file must hold to be read, and the round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "adc_common.h"
#include "tav_cfg.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;
using nlohmann::json;

namespace {

// Writes small JSON texts to the ADC configuration file, reads them with TAV_CFG::read_cfg and
// compares the result byte for byte with an expected record. Expected records start from
// fallback_adc_cfg(), changed only where the text names a value. The tests cover missing keys, a
// partly given channel, rejected files that must leave the target as it was, and a write followed
// by a read. They reach the file through file() or the same root_path.
class AdcCfgFile : public zul_test::env_fixture {
 protected:
  std::string file(const std::string& content) {
    env.write_file(zul::ADC_CFG_FILE, content);
    return zul::root_path(zul::ADC_CFG_FILE);
  }
};

using zul_test::same_bytes;

}  // namespace

// A missing key reads, key by key, as a missing file does: the built-in configuration
// (its vessel and bag polynomials and limits), never the plain record defaults.
TEST_F(AdcCfgFile, MissingKeysTakeTheBuiltInValues) {
  struct row {
    const char* text;
    uint32_t nbits;
  };
  const row rows[] = {
      {R"({"nbits": 2, "chan_cfg": [{}, {}, {}, {}]})", 2},
      {R"({"chan_cfg": [{}, {}, {}, {}, {"res_val": "ignored"}]})", 3},  // extra elements are ignored
      {R"({"nbits": 1})", 1},                                            // no array: the built-in channels
      {R"({})", 3},
  };
  for (const row& r : rows) {
    ZUL_ADC_CFG got;  // plain defaults: identity polynomials, limit 2.0 everywhere
    ASSERT_EQ(TAV_CFG::read_cfg(file(r.text), &got), 0) << r.text;
    ZUL_ADC_CFG want = fallback_adc_cfg();
    want.nbits = r.nbits;
    EXPECT_TRUE(same_bytes(got, want)) << r.text;
    // Literal numbers pin the built-in limits themselves; the comparison above would still pass if
    // fallback_adc_cfg() changed.
    EXPECT_EQ(got.chan_cfg[3].press_limit, 1.8) << r.text;
    EXPECT_EQ(got.chan_cfg[1].press_limit, 0.0) << r.text;
  }
}

TEST_F(AdcCfgFile, PartialChannelKeepsTheBuiltInValuesOfTheRest) {
  // Gives one of the polynomial's coefficients, to show that defaults are filled in per
  // coefficient and not per object.
  const std::string path = file(R"({"chan_cfg": [{}, {"res_val": 249.0, "adc_to_pres": {"a0": -30.0}}, {}, {}]})");
  ZUL_ADC_CFG got;
  ASSERT_EQ(TAV_CFG::read_cfg(path, &got), 0);
  ZUL_ADC_CFG want = fallback_adc_cfg();
  want.chan_cfg[1].res_val = 249.0;
  want.chan_cfg[1].adc_to_pres.a0 = -30.0;  // a1 stays the built-in 181.297
  EXPECT_TRUE(same_bytes(got, want));
  EXPECT_EQ(got.chan_cfg[1].adc_to_pres.a1, 181.297);
}

TEST_F(AdcCfgFile, MalformedFilesAreUnreadableAndLeaveTheTargetAlone) {
  struct row {
    const char* text;
    int result;
  };
  // A wrong JSON type expects -302, null included, so null is not treated as a missing key. A
  // right type with a value out of range expects -406, too few channels -401 and broken syntax
  // -101.
  const row rows[] = {
      {R"({"chan_cfg": [{}, {}, {}]})", -401},  // fewer than four channels
      {R"({"chan_cfg": [{"res_val": "1.0"}, {}, {}, {}]})", -302},
      {R"({"chan_cfg": [{"res_val": true}, {}, {}, {}]})", -302},
      {R"({"chan_cfg": [{}, {}, {"res_val": null}, {}]})", -302},
      {R"([])", -302},
      {R"("adc")", -302},
      {R"({"chan_cfg": {}})", -302},
      {R"({"chan_cfg": [1, {}, {}, {}]})", -302},
      {R"({"nbits": 4})", -406},
      {R"({"nbits": -1})", -406},
      {R"({"nbits": 2.0})", -302},
      {R"({"nbits": true})", -302},
      {R"({"chan_cfg": [{}, {"adc_gain": 7}, {}, {}]})", -406},
      {R"({"chan_cfg": [{"res_val": 0}, {}, {}, {}]})", -406},
      {R"({"chan_cfg": [{"res_val": -2.5}, {}, {}, {}]})", -406},
      {R"({"chan_cfg": [{}, {}, {}, {"press_limit": -1.0}]})", -406},  // would signal a full bag always
      {R"({"chan_cfg": [{"is_guage": 1}, {}, {}, {}]})", -302},
      {R"({"chan_cfg": [{"coefs": [0, 1, 0, 0]}, {}, {}, {}]})", -302},
      {R"({"chan_cfg": [{"coefs": {"a2": false}}, {}, {}, {}]})", -302},
      {R"({"chan_cfg": [{}, {}, {}, {"press_limit": "2"}]})", -302},
      {R"({"nbits": 2,})", -101},
  };
  for (const row& r : rows) {
    const ZUL_ADC_CFG before = fallback_adc_cfg();
    // The target starts as a known record, so a value stored before its check, such as the res_val
    // of -2.5, would show as a difference.
    ZUL_ADC_CFG got = before;
    EXPECT_EQ(TAV_CFG::read_cfg(file(r.text), &got), r.result) << r.text;
    EXPECT_TRUE(same_bytes(got, before)) << r.text;
  }
}

TEST_F(AdcCfgFile, RoundTripOfANonDefaultConfigurationIsIdentical) {
  ZUL_ADC_CFG c = fallback_adc_cfg();
  c.nbits = MCP_RES_14_BIT;
  c.chan_cfg[0].res_val = 249.9;
  c.chan_cfg[0].adc_gain = MCP_GAIN_X8;
  c.chan_cfg[1].coefs = poly_t{0.125, 0.998, -1.5e-4, 3.0e-7};
  c.chan_cfg[2].is_guage = false;
  c.chan_cfg[2].guage_offset = 0.1 + 0.2;  // needs all 17 digits to come back
  // The next double above 1.8. A writer that rounds to 16 digits would give back 1.8, which is the
  // built-in limit of this channel.
  c.chan_cfg[3].press_limit = 1.8000000000000003;
  const std::string path = zul::root_path(zul::ADC_CFG_FILE);
  env.path(zul::ADC_CFG_FILE);  // creates the folder
  ASSERT_EQ(TAV_CFG::write_cfg(path, c, false), 0);

  // Starts from the plain defaults, so a match with c has to come from the file.
  ZUL_ADC_CFG back;
  ASSERT_EQ(TAV_CFG::read_cfg(path, &back), 0);
  EXPECT_TRUE(same_bytes(back, c));

  // Looks at the file without read_cfg, since a key misspelt alike in writer and reader would
  // survive the round trip.
  const json j = json::parse(env.read_file(zul::ADC_CFG_FILE));
  EXPECT_EQ(j.at("chan_cfg").size(), 4u);
  EXPECT_EQ(j.at("chan_cfg").at(2).at("is_guage"), false);
  EXPECT_EQ(j.at("chan_cfg").at(1).at("coefs").at("a3"), 3.0e-7);
  // rfind with position 0 can match only at the start of the text, so this checks the prefix:
  // four-space indentation with chan_cfg first.
  EXPECT_EQ(env.read_file(zul::ADC_CFG_FILE).rfind("{\n    \"chan_cfg\": [\n        {\n", 0), 0u);
}
