// Layouts, default bytes and small helpers of the shared records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "adc_common.h"
#include "ctrl_msg.h"
#include "module_common.h"

using namespace MODULE_COMMON;
using namespace ADC_COMMON;

namespace {

// One row of the layout table. field serves only to name the row in a failure message, since the
// two numbers alone wouldn't tell which member moved.
struct layout_case {
  const char* field;
  std::size_t actual;
  std::size_t expected;
};

// Builds T inside a buffer full of 0xAA, so bytes the constructor leaves alone show up.
template <class T>
std::vector<unsigned char> bytes_of_default() {
  // Placement new needs storage aligned for T, which a plain byte array doesn't promise.
  alignas(T) unsigned char buf[sizeof(T)];
  std::memset(buf, 0xAA, sizeof buf);
  // There are deliberately no parentheses after T. With them, a type without a constructor of its
  // own would be zeroed before construction, and bytes left unset would go unnoticed.
  T* t = new (buf) T;
  // The bytes are copied out while the object is still alive. The explicit destructor call that
  // follows is needed because placement new has no matching delete.
  std::vector<unsigned char> out(buf, buf + sizeof(T));
  t->~T();
  return out;
}

// Gives the record's raw image, padding included, so comparing two images is stricter than
// comparing members.
template <class T>
std::vector<unsigned char> bytes_of(const T& t) {
  const auto* p = reinterpret_cast<const unsigned char*>(&t);
  return std::vector<unsigned char>(p, p + sizeof(T));
}

// Places the value's bytes at offset of an all-zero image.
template <class V>
void put(std::vector<unsigned char>& image, std::size_t offset, V v) {
  // The type of v decides how many bytes are written, which is why callers spell out uint8_t{1} or
  // uint32_t{3}. The offset isn't checked: offset plus sizeof v must fit in the image.
  std::memcpy(image.data() + offset, &v, sizeof v);
}

}  // namespace

TEST(RecordLayout, SizesAndOffsetsMatchTheWireFormat) {
  // The offsets build on each other, so one changed member moves all that follow. In
  // ZUL_MODULE_REQ, cfg starts at 8 and takes 416 bytes, field_offset follows at 424, passthrough
  // at 428 with 256 bytes, and led at 684, which ends the record at 688. Likewise chan_cfg[3] lies
  // at 8 + 3 * 104 = 320.
  const layout_case cases[] = {
      {"ctrl_msg_t", sizeof(ctrl_msg_t), 8},
      {"ctrl_msg_t.index", offsetof(ctrl_msg_t, index), 4},
      {"module_sens_data_t", sizeof(module_sens_data_t), 152},
      {"data.current", offsetof(module_sens_data_t, current), 8},
      {"data.stability", offsetof(module_sens_data_t, stability), 88},
      {"data.isstable", offsetof(module_sens_data_t, isstable), 96},
      {"data.spec", offsetof(module_sens_data_t, spec), 104},
      {"data.spec.h2o.rhraw", offsetof(module_sens_data_t, spec) + offsetof(h2o_data_t, rhraw), 144},
      {"module_sens_cfg_t", sizeof(module_sens_cfg_t), 416},
      {"cfg.sn", offsetof(module_sens_cfg_t, sn), 4},
      {"cfg.passthrough_resp", offsetof(module_sens_cfg_t, passthrough_resp), 36},
      {"cfg.caldate", offsetof(module_sens_cfg_t, caldate), 292},
      {"cfg.avg_band", offsetof(module_sens_cfg_t, avg_band), 312},
      {"cfg.a3", offsetof(module_sens_cfg_t, a3), 344},
      {"cfg.stale_cfg", offsetof(module_sens_cfg_t, stale_cfg), 352},
      {"cfg.stable_avg_count", offsetof(module_sens_cfg_t, stable_avg_count), 356},
      {"cfg.fault_led", offsetof(module_sens_cfg_t, fault_led), 377},
      {"cfg.spec", offsetof(module_sens_cfg_t, spec), 384},
      {"cfg.spec.o2.battery_good", offsetof(module_sens_cfg_t, spec) + offsetof(o2_cfg_t, battery_good), 400},
      {"ZUL_MODULE_REQ", sizeof(ZUL_MODULE_REQ), 688},
      {"req.kind", offsetof(ZUL_MODULE_REQ, kind), 4},
      {"req.cfg", offsetof(ZUL_MODULE_REQ, cfg), 8},
      {"req.field_offset", offsetof(ZUL_MODULE_REQ, field_offset), 424},
      {"req.passthrough", offsetof(ZUL_MODULE_REQ, passthrough), 428},
      {"req.led", offsetof(ZUL_MODULE_REQ, led), 684},
      {"ZUL_ADC_CHAN_CFG", sizeof(ZUL_ADC_CHAN_CFG), 104},
      {"chan.press_limit", offsetof(ZUL_ADC_CHAN_CFG, press_limit), 16},
      {"chan.coefs", offsetof(ZUL_ADC_CHAN_CFG, coefs), 56},
      {"chan.is_guage", offsetof(ZUL_ADC_CHAN_CFG, is_guage), 88},
      {"chan.guage_offset", offsetof(ZUL_ADC_CHAN_CFG, guage_offset), 96},
      {"ZUL_ADC_CFG", sizeof(ZUL_ADC_CFG), 424},
      {"adc.chan_cfg[3]", offsetof(ZUL_ADC_CFG, chan_cfg) + 3 * sizeof(ZUL_ADC_CHAN_CFG), 320},
      {"ZUL_ADC_CHAN_DATA", sizeof(ZUL_ADC_CHAN_DATA), 360},
      {"chan_data.amps", offsetof(ZUL_ADC_CHAN_DATA, amps), 264},
      {"chan_data.valid", offsetof(ZUL_ADC_CHAN_DATA, valid), 352},
      {"ZUL_ADC_MSG", sizeof(ZUL_ADC_MSG), 136},
      {"msg.resolution", offsetof(ZUL_ADC_MSG, resolution), 8},
      {"msg.cfg", offsetof(ZUL_ADC_MSG, cfg), 16},
      {"msg.avg_count", offsetof(ZUL_ADC_MSG, avg_count), 120},
      {"msg.avg_band", offsetof(ZUL_ADC_MSG, avg_band), 128},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.field;
}

TEST(RecordLayout, EnumerationValues) {
  // These numbers are what ends up in the records, so a new enumerator may only go at the end,
  // before the size entry where there is one. Inserted earlier, it would change the meaning of the
  // values after it.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {DC, 0},          {H2O, 1},          {SF6, 2},        {SO2, 3},
      {PSI, 4},         {O2, 5},           {N_MODULE_TYPES, 6}, {NONE, 0},
      {CF4, 1},         {N2, 2},           {SF6_CARRIER_SIZE, 3}, {DPATM, 0},
      {DPVESS, 1},      {PPMV, 2},         {H2OUnitsSize, 3}, {QUEUE_REQ_CFG_UPDATE, 0},
      {QUEUE_REQ_PASSTHROUGH, 1}, {QUEUE_REQ_RESET_AVG, 2}, {QUEUE_REQ_TEST_LED, 3}, {QUEUE_REQ_FAULT_LED, 4},
      {ADC_MSG_UPDATE_CFG, 0}, {ADC_MSG_UPDATE_RESOLUTION, 1}, {ADC_MSG_UPDATE_AVG_COUNT, 2},
      {ADC_MSG_UPDATE_AVG_BAND, 3}, {ADC_MSG_RESET_CHAN, 4}, {MCP_RES_12_BIT, 0}, {MCP_RES_18_BIT, 3},
      {MCP_GAIN_X1, 0}, {MCP_GAIN_X8, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, c.second);
  EXPECT_EQ(CTRL_MSG_ADC, 0);
  EXPECT_EQ(CTRL_MSG_MODULES, 1);
  EXPECT_EQ(CTRL_MSG_ALL_SLOTS, 15);
}

// Records go byte for byte into queues and shared areas: no stale byte may ride along.
TEST(RecordDefaults, ModuleRecordsAreAllZeroBytes) {
  const std::vector<std::vector<unsigned char>> images = {
      bytes_of_default<module_sens_data_t>(),
      bytes_of_default<module_sens_cfg_t>(),
      bytes_of_default<ZUL_MODULE_REQ>(),
      bytes_of_default<ctrl_msg_t>(),
  };
  for (const auto& img : images) {
    // ASSERT stops at the first stray byte instead of reporting hundreds of them. A byte the
    // constructor didn't touch shows up as 170, the 0xAA fill.
    for (std::size_t i = 0; i < img.size(); ++i) ASSERT_EQ(img[i], 0u) << "byte " << i << " of a " << img.size() << "-byte record";
  }
}

TEST(RecordDefaults, AdcChannelDefaultsWithZeroPadding) {
  // The image a default channel must have: the table's defaults, every other byte zero.
  std::vector<unsigned char> expected(sizeof(ZUL_ADC_CHAN_CFG), 0);
  put(expected, 0, 1.0);
  put(expected, 16, 2.0);
  put(expected, 32, 1.0);  // adc_to_pres.a1
  put(expected, 64, 1.0);  // coefs.a1
  // is_guage takes a single byte at 88. Bytes 89 to 95, ahead of guage_offset at 96, stay zero in
  // the expected image, so the constructor has to clear them too.
  put(expected, 88, uint8_t{1});
  put(expected, 96, 14.503);
  EXPECT_EQ(bytes_of_default<ZUL_ADC_CHAN_CFG>(), expected);

  std::vector<unsigned char> cfg(sizeof(ZUL_ADC_CFG), 0);
  put(cfg, 0, uint32_t{3});
  // The four channels start at 8, 112, 216 and 320. Bytes 4 to 7, between the leading 32-bit value
  // and the first channel, must be zero as well.
  for (int ch = 0; ch < 4; ++ch) std::memcpy(cfg.data() + 8 + ch * 104, expected.data(), 104);
  EXPECT_EQ(bytes_of_default<ZUL_ADC_CFG>(), cfg);

  // A message is zero apart from the default channel configuration it carries.
  std::vector<unsigned char> msg(sizeof(ZUL_ADC_MSG), 0);
  std::memcpy(msg.data() + 16, expected.data(), 104);
  EXPECT_EQ(bytes_of_default<ZUL_ADC_MSG>(), msg);

  std::vector<unsigned char> data = bytes_of_default<ZUL_ADC_CHAN_DATA>();
  // The check starts at valid, offset 352, and runs to the end of the 360-byte record. The bytes
  // before it are left open.
  for (std::size_t i = 352; i < data.size(); ++i) EXPECT_EQ(data[i], 0u) << "byte " << i;
}

TEST(AdcFallback, ChannelsDifferFromDefaultsOnlyWhereTheyMust) {
  const ZUL_ADC_CFG f = fallback_adc_cfg();
  const ZUL_ADC_CHAN_CFG def;
  EXPECT_EQ(f.nbits, 3u);
  struct row {
    int ch;
    double press_limit, a0, a1;
  };
  // Only channels 1 and 3 have their own conversion, and their limits differ as well. Channels 0
  // and 2 repeat the default limit of 2.0 and the default line with a0 = 0 and a1 = 1.
  const row rows[] = {{0, 2.0, 0, 1}, {1, 0.0, -36.2594, 181.297}, {2, 2.0, 0, 1}, {3, 1.8, -15.0, 15.0}};
  for (const row& r : rows) {
    const ZUL_ADC_CHAN_CFG& c = f.chan_cfg[r.ch];
    EXPECT_EQ(c.press_limit, r.press_limit) << "channel " << r.ch;
    EXPECT_EQ(c.adc_to_pres.a0, r.a0) << "channel " << r.ch;
    EXPECT_EQ(c.adc_to_pres.a1, r.a1) << "channel " << r.ch;
    // Everything else stays at the channel defaults.
    ZUL_ADC_CHAN_CFG rest = c;
    // The two members that may differ are set back to their defaults. A byte comparison then finds
    // a difference in any other member without naming them one by one.
    rest.press_limit = def.press_limit;
    rest.adc_to_pres = def.adc_to_pres;
    EXPECT_EQ(bytes_of(rest), bytes_of(def)) << "channel " << r.ch;
  }
}

TEST(Poly, HornerEvaluation) {
  struct row {
    poly_t p;
    double x, want;
  };
  // Coefficients are listed from the constant term upwards: -15 + 15 * 0.2 = -12. For {1, 2, 3, 4}
  // at 2 the nested form runs 4 * 2 + 3 = 11, 11 * 2 + 2 = 24, 24 * 2 + 1 = 49.
  const row rows[] = {
      {{-15, 15, 0, 0}, 0.2, -12.0},
      {{1, 2, 3, 4}, 2.0, 49.0},  // the reversed order would give 26
      {{0.5, -1, 0.25, -0.125}, -2.0, 0.5 + 2 + 1 + 1},
      {{0, 1, 0, 0}, 3.25, 3.25},
  };
  for (const row& r : rows) EXPECT_DOUBLE_EQ(r.p.eval(r.x), r.want) << "x=" << r.x;
}

TEST(FixedText, SetTextTruncatesAndZeroFills) {
  char field[16];
  // The field starts full of 'x', so the zeros checked behind "AB" can only come from set_text.
  std::memset(field, 'x', sizeof field);
  set_text(field, "AB");
  EXPECT_EQ(std::string(field, 3), std::string("AB\0", 3));
  for (std::size_t i = 2; i < sizeof field; ++i) EXPECT_EQ(field[i], '\0') << i;

  ZUL_MODULE_REQ req;
  // 300 characters don't fit the 256-byte field: 255 are kept and the last byte is the terminator.
  // led starts right behind the field, so writing one byte too many would change it.
  const std::string cmd(300, 'c');
  set_text(req.passthrough, cmd);
  EXPECT_EQ(get_text(req.passthrough), std::string(255, 'c'));
  EXPECT_EQ(req.passthrough[255], '\0');
  EXPECT_EQ(req.led, 0u);  // the neighbour field is untouched

  // A text exactly as long as the field is the boundary case: it still loses its last character to
  // the terminator.
  set_text(field, std::string(16, 'y'));
  EXPECT_EQ(get_text(field), std::string(15, 'y'));
}

TEST(FixedText, GetTextNeverReadsPastTheField) {
  // Character arrays need no padding between them, so after lies directly behind text. A read past
  // the field would append its letters to the result.
  struct guarded {
    char text[16];
    char after[8];
  } g;
  std::memset(g.text, 'S', sizeof g.text);  // no terminator, as a garbled module may send
  // Copies seven letters and their terminator, so even a read that overran the field would stop
  // inside the struct.
  std::memcpy(g.after, "TAILTAI", 8);
  EXPECT_EQ(get_text(g.text), std::string(16, 'S'));

  // The text ends at the first zero byte, and what follows it in the field is ignored.
  char with_nul[16] = {'A', 'B', '\0', 'C'};
  EXPECT_EQ(get_text(with_nul), "AB");
}
