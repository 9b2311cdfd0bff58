// ZUL_MODULE against a scripted module line: connection sweeps, conversions,
// the failure allowance, requests, LEDs, reset and pass-through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ctrl_msg.h"
#include "module_notices.h"
#include "scripted_link.h"
#include "tav_err.h"
#include "zul_modules.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace MODULE_COMMON;
using zul_test::link_outcome;

namespace {

using script = std::vector<std::string>;

// The commands of a connection, per type: identification, configuration keys,
// "SN=DEMO" for a module still called "blank", data keys.
struct connection_script {
  const char* type;
  module_t module_type;
  script cfg;
  script data;
};

const std::vector<connection_script> kConnections = {
    {"H2O", H2O,
     {"CALDATE?", "FP.avgband?", "FP.avgcount?", "FP.stable_avg_count?", "FP.stable_entry_thresh?",
      "FP.stable_exit_thresh?", "SN?", "VERSION?", "RH.a0?", "RH.a1?", "RH.a2?", "RH.a3?", "HEATPIN?"},
     {"FP.avg?", "FP.current?", "FP.d?", "FP.isstable?", "FP.rollingavg?", "FP.rollingstddev?", "FP.s?",
      "FP.stddev?", "PSI?", "HEATPIN?", "RH?", "RHRAW?", "T?"}},
    {"SF6", SF6,
     {"CALDATE?", "SF6.avgband?", "SF6.avgcount?", "SF6.stable_avg_count?", "SF6.stable_entry_thresh?",
      "SF6.stable_exit_thresh?", "SN?", "VERSION?", "SF6.a0?", "SF6.a1?", "SF6.a2?", "SF6.a3?", "SF6CFG.PNORM?",
      "SF6CFG.PSI2MBAR?", "SF6CFG.PTHOUS?", "SMARTGAS.PFACTOR?"},
     {"PSI?", "SF6.avg?", "SF6.current?", "SF6.d?", "SF6.isstable?", "SF6.rollingavg?", "SF6.rollingstddev?",
      "SF6.s?", "SF6.stddev?", "SF6?", "T?"}},
    {"SO2", SO2,
     {"CALDATE?", "SN?", "SO2.avgband?", "SO2.avgcount?", "SO2.stable_avg_count?", "SO2.stable_entry_thresh?",
      "SO2.stable_exit_thresh?", "VERSION?", "SO2CFG.a0?", "SO2CFG.a1?", "SO2CFG.a2?", "SO2CFG.a3?",
      "SO2CFG.PPM?", "SO2SOL?"},
     {"PSI?", "SO2.avg?", "SO2.current?", "SO2.d?", "SO2.isstable?", "SO2.rollingavg?", "SO2.rollingstddev?",
      "SO2.s?", "SO2.stddev?"}},
    {"PSI", PSI,
     {"CALDATE?", "PSI.avgband?", "PSI.avgcount?", "PSI.stable_avg_count?", "PSI.stable_entry_thresh?",
      "PSI.stable_exit_thresh?", "SN?", "VERSION?", "PSI.a0?", "PSI.a1?", "PSI.a2?", "PSI.a3?", "PSICFG.A0?",
      "PSICFG.A1?", "PSICFG.HPA2PSI?", "PSICFG.OHMS?"},
     {"PSI?", "PSI.avg?", "PSI.current?", "PSI.d?", "PSI.isstable?", "PSI.rollingavg?", "PSI.rollingstddev?",
      "PSI.s?", "PSI.stddev?", "ADC.COUNTS?"}},
    {"O2", O2,
     {"CALDATE?", "O2TEMPCOMP.avgband?", "O2TEMPCOMP.avgcount?", "O2TEMPCOMP.stable_avg_count?",
      "O2TEMPCOMP.stable_entry_thresh?", "O2TEMPCOMP.stable_exit_thresh?", "SN?", "VERSION?", "O2TEMPCOMP.a0?",
      "O2TEMPCOMP.a1?", "O2TEMPCOMP.a2?", "O2TEMPCOMP.a3?", "O2BATHI?", "O2CFG.A0?", "O2CFG.A1?"},
     {"O2TEMPCOMP.avg?", "O2TEMPCOMP.current?", "O2TEMPCOMP.d?", "O2TEMPCOMP.isstable?", "O2TEMPCOMP.rollingavg?",
      "O2TEMPCOMP.rollingstddev?", "O2TEMPCOMP.s?", "O2TEMPCOMP.stddev?", "PSI?", "O2?", "O2RAW?", "T?"}},
};

class module_fixture : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    ctrl_reader = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 0);
    ctrl_writer = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 1);
    ASSERT_EQ(ctrl_reader->status, 0);
    ASSERT_EQ(ctrl_writer->status, 0);
    link.responder = [this](int ch, const std::string& c) { return fake(ch, c); };
  }

  // A slot's module on the scripted line, announcing on the control queue.
  std::unique_ptr<ZUL_MODULE> make(unsigned slot) {
    auto m = std::make_unique<ZUL_MODULE>(static_cast<unsigned char>(slot), reply_buf, 256, &link);
    m->set_ctrl_queue(ctrl_writer.get());
    return m;
  }
  // A connected module of a type in a slot, with the queue and the line log emptied.
  std::unique_ptr<ZUL_MODULE> connected(unsigned slot, const std::string& type) {
    fake.channel = static_cast<int>(slot);
    fake.type = type;
    auto m = make(slot);
    EXPECT_EQ(m->probe_module(), 0);
    EXPECT_TRUE(m->is_connected());
    notices();
    link.clear();
    env.take_errors();
    return m;
  }
  // Indexes of the {1, n} notices sent since the last call.
  std::vector<int> notices() { return zul_test::take_module_notices(*ctrl_reader); }
  module_sens_cfg_t shared_cfg(unsigned slot) {
    ZUL_MODULE_PARENT client(static_cast<uint8_t>(slot), true);
    EXPECT_EQ(client.copy_shm_to_local_cfg(), 0);
    return client.local_cfg();
  }
  module_sens_data_t shared_data(unsigned slot) {
    ZUL_MODULE_PARENT client(static_cast<uint8_t>(slot), true);
    EXPECT_EQ(client.copy_shm_to_local_data(), 0);
    return client.local_data();
  }
  int count_errors(const std::vector<_tav_err_t>& errs, const char* source, int line, int code) {
    int n = 0;
    for (const auto& e : errs)
      if (std::string(e.source) == source && e.line == line && e.code == code) n += static_cast<int>(e.count);
    return n;
  }

  char reply_buf[257] = {};
  int late_left = 0;
  std::unique_ptr<TAV_QUEUE> ctrl_reader, ctrl_writer;
  zul_test::scripted_link link;
  zul_test::fake_module fake;
};

}  // namespace

TEST_F(module_fixture, construction_publishes_an_empty_slot_without_notice) {
  testing::internal::CaptureStdout();
  auto m = make(6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Module 6 disconnected\n");
  EXPECT_STREQ(m->get_type_name(), "DC");
  EXPECT_EQ(m->get_reset_cmd(), ".reset?");
  EXPECT_TRUE(notices().empty());  // the queue was given after construction
  EXPECT_EQ(shared_cfg(6).module_type, DC);
  EXPECT_EQ(shared_data(6).is_connected, 0);
  EXPECT_TRUE(link.writes.empty());
}

TEST_F(module_fixture, connection_sweeps_every_key_in_order_for_each_type) {
  for (const auto& c : kConnections) {
    SCOPED_TRACE(c.type);
    const unsigned slot = 3;
    fake = zul_test::fake_module{};
    fake.channel = slot;
    fake.type = c.type;
    fake.values = {{"CALDATE", "250601"}, {"VERSION", "2.4"}, {"PSI", "14.5"}, {"T", "21.25"}};
    auto m = make(slot);
    link.clear();
    notices();
    testing::internal::CaptureStdout();
    ASSERT_EQ(m->probe_module(), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    script expected = {"ID?"};
    expected.insert(expected.end(), c.cfg.begin(), c.cfg.end());
    expected.push_back("SN=DEMO");
    expected.insert(expected.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(link.commands(slot), expected);
    EXPECT_EQ(link.writes.size(), expected.size());  // nothing on any other channel
    EXPECT_EQ(out, std::string("Module 3 is connected ") + c.type + "\n");
    EXPECT_EQ(m->get_reset_cmd(), std::string(data_key_prefix[c.module_type]) + ".reset?");

    // The configuration, then the serial number DEMO, each announced.
    EXPECT_EQ(notices(), (std::vector<int>{3, 3}));
    const module_sens_cfg_t cfg = shared_cfg(slot);
    EXPECT_EQ(cfg.module_type, c.module_type);
    EXPECT_STREQ(cfg.sn, "DEMO");
    EXPECT_STREQ(cfg.version, "2.4");
    EXPECT_STREQ(cfg.caldate, "250601");
    EXPECT_EQ(cfg.avg_count, 1u);
    EXPECT_EQ(cfg.avg_band, 1.0);
    const module_sens_data_t data = shared_data(slot);
    EXPECT_EQ(data.is_connected, 1);
    EXPECT_EQ(data.current, 1.0);
    EXPECT_EQ(data.isstable, 1u);
    if (c.module_type != SO2 && c.module_type != PSI) {
      EXPECT_EQ(data.temp_rolling_average, 21.25);
    }
    EXPECT_EQ(data.psi_rolling_average, 14.5);
  }
}

TEST_F(module_fixture, type_specific_keys_land_in_their_fields) {
  fake.values = {{"HEATPIN", "1"}, {"RH", "12.5"}, {"RHRAW", "13.5"}, {"SN", "H-77"}};
  auto h2o = connected(0, "H2O");
  EXPECT_EQ(h2o->local_cfg().spec.h2o.heatpin, 1u);
  EXPECT_EQ(h2o->local_data().spec.h2o.rh, 12.5);
  EXPECT_EQ(h2o->local_data().spec.h2o.rhraw, 13.5);
  EXPECT_STREQ(h2o->local_cfg().sn, "H-77");

  fake.values = {{"SMARTGAS.PFACTOR", "0.5"}, {"SF6CFG.PTHOUS", "1000"}, {"SF6CFG.PNORM", "14.7"},
                 {"SF6CFG.PSI2MBAR", "68.9"}, {"SF6", "97.25"}};
  auto sf6 = connected(1, "SF6");
  EXPECT_EQ(sf6->local_cfg().spec.sf6.pfactor, 0.5);
  EXPECT_EQ(sf6->local_cfg().spec.sf6.pthous, 1000.0);
  EXPECT_EQ(sf6->local_cfg().spec.sf6.pnorm, 14.7);
  EXPECT_EQ(sf6->local_cfg().spec.sf6.psi2mbar, 68.9);
  EXPECT_EQ(sf6->local_data().spec.sf6.sf6_raw, 97.25);

  fake.values = {{"SO2SOL", "0"}, {"SO2CFG.PPM", "25"}, {"SO2CFG.a2", "0.125"}};
  auto so2 = connected(2, "SO2");
  EXPECT_EQ(so2->local_cfg().spec.so2.so2_sol, 0u);
  EXPECT_EQ(so2->local_cfg().spec.so2.so2_ppm, 25u);
  EXPECT_EQ(so2->local_cfg().a2, 0.125);

  fake.values = {{"PSICFG.HPA2PSI", "0.0145"}, {"PSICFG.OHMS", "250"}, {"PSICFG.A0", "-15"},
                 {"PSICFG.A1", "0.001"}, {"ADC.COUNTS", "123456"}};
  auto psi = connected(9, "PSI");
  EXPECT_EQ(psi->local_cfg().spec.psi.hpa2psi, 0.0145);
  EXPECT_EQ(psi->local_cfg().spec.psi.ohms, 250.0);
  EXPECT_EQ(psi->local_cfg().spec.psi.cnt2psi_a0, -15.0);
  EXPECT_EQ(psi->local_cfg().spec.psi.cnt2psi_a1, 0.001);
  EXPECT_EQ(psi->local_data().spec.psi.counts, 123456u);

  fake.values = {{"O2CFG.A0", "0.25"}, {"O2CFG.A1", "1.5"}, {"O2BATHI", "1"}, {"O2", "20.9"}, {"O2RAW", "209"}};
  auto o2 = connected(10, "O2");
  EXPECT_EQ(o2->local_cfg().spec.o2.o2temp_a0, 0.25);
  EXPECT_EQ(o2->local_cfg().spec.o2.o2temp_a1, 1.5);
  EXPECT_EQ(o2->local_cfg().spec.o2.battery_good, 1u);
  EXPECT_EQ(o2->local_data().spec.o2.o2, 20.9);
  EXPECT_EQ(o2->local_data().spec.o2.o2raw, 209.0);
}

// A reply that is not wholly the number answers a code and leaves the field as it was (7).
TEST(reply_conversion, unsigned_and_double_tables) {
  struct u_row {
    const char* text;
    unsigned value;
    int rc;
  };
  const u_row urows[] = {
      {"42", 42, 0},
      {"-1", 0xFFFFFFFFu, 0},
      {"-5", 0xFFFFFFFBu, 0},
      {"2147483646", 2147483646u, 0},
      {"99999999999", 7, ERR_RANGE},
      {"-99999999999", 7, ERR_RANGE},
      {"2147483647", 7, ERR_RANGE},
      {"-2147483648", 7, ERR_RANGE},
      {"abc", 7, ERR_BAD_READING},
      {"", 7, ERR_BAD_READING},
      {"12abc", 7, ERR_BAD_READING},
      {"\x01\xfe", 7, ERR_BAD_READING},
      {"1\x80", 7, ERR_BAD_READING},
  };
  for (const auto& r : urows) {
    unsigned v = 7;
    EXPECT_EQ(parse_unsigned_reply(r.text, &v), r.rc) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
  struct d_row {
    const char* text;
    double value;
    int rc;
  };
  const d_row drows[] = {
      {"0.5", 0.5, 0},
      {"-40.25", -40.25, 0},
      {"1.5e-7", 1.5e-7, 0},
      {"nan", 7, ERR_BAD_READING},
      {"abc", 7, ERR_BAD_READING},
      {"", 7, ERR_BAD_READING},
      {"97.5ppm", 7, ERR_BAD_READING},
      {"\xff\x80\x01", 7, ERR_BAD_READING},
      {"1e999", 7, ERR_RANGE},
      {"-1e999", 7, ERR_RANGE},
      {"inf", 7, ERR_RANGE},
  };
  for (const auto& r : drows) {
    double v = 7;
    EXPECT_EQ(parse_double_reply(r.text, &v), r.rc) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

TEST(reply_conversion, texts_from_the_line_become_printable_ascii) {
  EXPECT_EQ(printable_text("H-1 ok"), "H-1 ok");
  EXPECT_EQ(printable_text(std::string("A\x01" "B\xff\n", 5)), "A\\x01B\\xFF\\x0A");
  EXPECT_EQ(printable_text(std::string("\0Z", 2)), "\\x00Z");
  // Cut to the field, never inside an escape.
  EXPECT_EQ(printable_text("ABCDEFGHIJKLM\x02", 15), "ABCDEFGHIJKLM");
  EXPECT_EQ(printable_text("ABCDEFGHIJK\x02Z", 15), "ABCDEFGHIJK\\x02");
}

TEST(reply_conversion, set_values_keep_six_decimals_unless_that_loses_the_value) {
  struct row {
    double value;
    const char* text;
  };
  const row rows[] = {
      {0.5, "0.500000"},   {0.75, "0.750000"},         {-15.0, "-15.000000"},
      {1.5e-7, "0.00000015"}, {1.0 / 3.0, "0.3333333333333333"}, {123456.125, "123456.125000"},
  };
  for (const auto& r : rows) {
    std::string text;
    ASSERT_TRUE(format_setting_double(r.value, &text)) << r.text;
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), r.value);
  }
  // No fixed text carries these: refused rather than sent as another value.
  for (double v : {1e-70, -3e-65, 4.9e-324, double(NAN), double(INFINITY)}) {
    std::string text = "untouched";
    EXPECT_FALSE(format_setting_double(v, &text)) << v;
    EXPECT_EQ(text, "untouched");
  }
}

TEST_F(module_fixture, garbled_replies_keep_the_value_and_count_as_failed_exchanges) {
  fake.values = {{"FP.current", "12.5"}, {"FP.avg", "3.25"}, {"FP.isstable", "1"}, {"FP.d", "0.5"}};
  auto m = connected(0, "H2O");
  ASSERT_EQ(m->local_data().current, 12.5);
  EXPECT_EQ(m->probe_module(), 0);
  EXPECT_EQ(link.refused, 0);  // good replies leave the line as it is
  // One data sweep with replies that are no numbers, or numbers the field cannot hold.
  fake.values = {{"FP.isstable", "99999999999"}, {"FP.current", "1e999"}, {"FP.avg", "nan"},
                 {"FP.d", "\x01\xfe"}, {"FP.rollingavg", "-2.5"}};
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(link.refused, 4);  // each one tells the line, which then waits for quiet
  const auto& d = m->local_data();
  EXPECT_EQ(d.isstable, 1u);
  EXPECT_EQ(d.current, 12.5);
  EXPECT_EQ(d.average, 3.25);
  EXPECT_EQ(d.derivative, 0.5);
  EXPECT_EQ(d.rolling_average, -2.5);
  EXPECT_EQ(shared_data(0).current, 12.5);  // what the controller reads is the last good value
  EXPECT_TRUE(m->is_connected());
  EXPECT_EQ(m->get_retries_left(), 5);  // later good replies restored the allowance
  const auto errs = env.take_errors();
  EXPECT_EQ(count_errors(errs, "zul_modules", 730, ERR_RANGE), 1);
  EXPECT_EQ(count_errors(errs, "zul_modules", 695, ERR_RANGE), 1);
  EXPECT_EQ(count_errors(errs, "zul_modules", 351, ERR_RANGE), 2);
  EXPECT_EQ(count_errors(errs, "zul_modules", 351, ERR_BAD_READING), 2);

  // A module that answers only noise is lost after five replies, as a silent one is.
  link.clear();
  fake.values.clear();
  link.responder = [](int, const std::string&) { return link_outcome{0, "\x7f\x80"}; };
  testing::internal::CaptureStdout();
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Module 0 disconnected\n");
  EXPECT_FALSE(m->is_connected());
  EXPECT_EQ(link.writes.size(), 5u);
  EXPECT_EQ(shared_data(0).is_connected, 0);
}

TEST_F(module_fixture, texts_from_the_line_are_stored_printable) {
  fake.values = {{"SN", "AB\x01\x02"}, {"VERSION", "v\xff"}};
  auto m = connected(1, "H2O");
  EXPECT_STREQ(m->local_cfg().sn, "AB\\x01\\x02");
  EXPECT_STREQ(m->local_cfg().version, "v\\xFF");
  EXPECT_STREQ(shared_cfg(1).sn, "AB\\x01\\x02");
  // A text reply keeps 15 characters; the reply buffer never carries an old tail.
  fake.values = {{"SN", "ABCDEFGHIJKLMNOPQRST"}, {"VERSION", "7"}};
  auto m2 = connected(2, "H2O");
  EXPECT_STREQ(m2->local_cfg().sn, "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(m2->local_cfg().version, "7");
  // A pass-through answer and a "Bad type" line are printable too.
  link.responder = [](int, const std::string& c) {
    return c == "VER?" ? link_outcome{0, "x\x1b[2J"} : link_outcome{ERR_TIMEOUT, ""};
  };
  ASSERT_EQ(m2->send_passthrough("VER?"), 0);
  EXPECT_STREQ(m2->local_cfg().passthrough_resp, "x\\x1B[2J");
  link.responder = [](int, const std::string&) { return link_outcome{0, "\x1b]0;X"}; };
  auto m3 = make(3);
  testing::internal::CaptureStdout();
  m3->probe_module();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad type \\x1B]0;X\n");
}

TEST_F(module_fixture, four_failures_keep_the_module_and_the_fifth_disconnects) {
  auto m = connected(5, "H2O");
  for (int i = 0; i < 4; ++i) link.forced.push_back({ERR_TIMEOUT, ""});
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);  // four keys failed, the rest answered
  EXPECT_TRUE(m->is_connected());
  EXPECT_EQ(m->get_retries_left(), 5);
  EXPECT_EQ(link.writes.size(), 13u);
  auto errs = env.take_errors();
  EXPECT_EQ(count_errors(errs, "zul_modules", 351, ERR_TIMEOUT), 4);
  EXPECT_EQ(count_errors(errs, "zul_modules", 246, ERR_NOT_HANDLED), 1);
  EXPECT_TRUE(notices().empty());  // a data sweep announces nothing

  link.clear();
  for (int i = 0; i < 5; ++i) link.forced.push_back({ERR_TIMEOUT, ""});
  testing::internal::CaptureStdout();
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Module 5 disconnected\n");
  EXPECT_FALSE(m->is_connected());
  EXPECT_EQ(link.writes.size(), 5u);  // the sweep ends at the disconnection
  EXPECT_EQ(notices(), std::vector<int>{5});
  EXPECT_EQ(shared_data(5).is_connected, 0);
  EXPECT_EQ(shared_cfg(5).module_type, DC);
  EXPECT_STREQ(m->get_type_name(), "DC");
  EXPECT_TRUE(m->get_cfg_maps().empty());
  EXPECT_TRUE(m->get_data_maps().empty());
}

TEST_F(module_fixture, failed_connection_sweep_publishes_then_disconnects_once) {
  fake.channel = 4;
  fake.type = "SO2";
  auto m = make(4);
  notices();
  link.forced = {{0, "SO2"}, {ERR_TIMEOUT, ""}};  // "ID?" answers, the first key does not
  testing::internal::CaptureStdout();
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Module 4 disconnected\n");
  EXPECT_FALSE(m->is_connected());
  // Configuration, then the zeroed slot.
  EXPECT_EQ(notices(), (std::vector<int>{4, 4}));
  EXPECT_EQ(shared_cfg(4).module_type, DC);
  EXPECT_EQ(count_errors(env.take_errors(), "zul_modules", 299, ERR_NOT_HANDLED), 1);
}

TEST_F(module_fixture, disconnect_in_the_connection_sweep_ends_it_without_a_second_publication) {
  fake.channel = 4;
  fake.type = "H2O";
  auto m = make(4);
  notices();
  link.forced = {{0, "H2O"}};
  for (int i = 0; i < 5; ++i) link.forced.push_back({ERR_TIMEOUT, ""});
  testing::internal::CaptureStdout();
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Module 4 disconnected\n");
  EXPECT_EQ(link.writes.size(), 6u);  // "ID?" and five keys, nothing after the maps were emptied
  EXPECT_EQ(notices(), std::vector<int>{4});
}

TEST_F(module_fixture, sf6_late_reply_is_read_again_without_resending) {
  fake.values = {{"SF6.current", "97.5"}};
  auto m = connected(2, "SF6");
  // SF6.current (third data key) answers after four time-outs.
  link.responder = [this](int ch, const std::string& c) {
    if (c == "SF6.current?" && late_left > 0) {
      --late_left;
      return link_outcome{ERR_TIMEOUT, ""};
    }
    return fake(ch, c);
  };
  late_left = 4;
  EXPECT_EQ(m->probe_module(), 0);
  EXPECT_TRUE(m->is_connected());
  EXPECT_EQ(m->local_data().current, 97.5);
  EXPECT_EQ(link.writes.size(), 11u);  // each key sent once
  EXPECT_EQ(link.reads, 15);

  // Total silence on one query: five reads, then the slot is gone.
  link.clear();
  late_left = 1000;
  notices();
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_FALSE(m->is_connected());
  EXPECT_EQ(link.commands(2), (script{"PSI?", "SF6.avg?", "SF6.current?"}));
  EXPECT_EQ(link.reads, 2 + 5);
  EXPECT_EQ(notices(), std::vector<int>{2});
}

TEST_F(module_fixture, other_types_do_not_wait_for_a_late_reply) {
  auto m = connected(0, "H2O");
  link.forced = {{ERR_TIMEOUT, ""}};
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(link.reads, 13);
  EXPECT_EQ(link.writes.size(), 13u);
}

TEST_F(module_fixture, bad_type_stays_disconnected_and_is_recorded_once) {
  fake.channel = 7;
  fake.type = "XYZ";
  auto m = make(7);
  notices();
  testing::internal::CaptureStdout();
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad type XYZ\nBad type XYZ\n");
  EXPECT_FALSE(m->is_connected());
  EXPECT_EQ(link.commands(7), (script{"ID?", "ID?"}));
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(count_errors(env.take_errors(), "zul_modules", 586, ERR_NOT_HANDLED), 1);

  // "DC" is refused like any unknown name; an empty slot costs one silent "ID?".
  fake.type = "DC";
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  fake.present = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(m->probe_module(), ERR_NOT_HANDLED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(m->get_retries_left(), 5);
  EXPECT_TRUE(notices().empty());
}

TEST_F(module_fixture, configuration_requests_by_kind_and_offset) {
  struct row {
    const char* name;
    const char* type;
    std::function<void(module_sens_cfg_t&)> change;
    unsigned offset;
    std::map<std::string, std::string> replies;  // module answers to the set commands
    int rc;
    script sent;
    std::function<void(const module_sens_cfg_t&)> check;
  };
  const std::vector<row> rows = {
      {"sn", "H2O", [](module_sens_cfg_t& c) { set_text(c.sn, "NEW-1"); }, 4, {}, 0, {"SN=NEW-1"},
       [](const module_sens_cfg_t& c) { EXPECT_STREQ(c.sn, "NEW-1"); }},
      {"caldate", "H2O", [](module_sens_cfg_t& c) { set_text(c.caldate, "260101"); }, 292, {}, 0,
       {"CALDATE=260101"}, [](const module_sens_cfg_t& c) { EXPECT_STREQ(c.caldate, "260101"); }},
      {"avg_band", "SF6", [](module_sens_cfg_t& c) { c.avg_band = 0.75; }, 312, {{"SF6.avgband=0.750000", "0.8"}},
       0, {"SF6.avgband=0.750000"}, [](const module_sens_cfg_t& c) { EXPECT_EQ(c.avg_band, 0.8); }},
      {"avg_count", "H2O", [](module_sens_cfg_t& c) { c.avg_count = 12; }, 308, {{"FP.avgcount=12", "13"}}, 0,
       {"FP.avgcount=12"}, [](const module_sens_cfg_t& c) { EXPECT_EQ(c.avg_count, 13u); }},
      {"small coefficient", "H2O", [](module_sens_cfg_t& c) { c.a3 = 1.5e-7; }, 344,
       {{"RH.a3=0.00000015", "0.00000015"}}, 0, {"RH.a3=0.00000015"},
       [](const module_sens_cfg_t& c) { EXPECT_EQ(c.a3, 1.5e-7); }},
      {"heatpin", "H2O", [](module_sens_cfg_t& c) { c.spec.h2o.heatpin = 1; }, 384, {{"HEATPIN=1", "1"}}, 0,
       {"HEATPIN=1"}, [](const module_sens_cfg_t& c) { EXPECT_EQ(c.spec.h2o.heatpin, 1u); }},
      {"pnorm", "SF6", [](module_sens_cfg_t& c) { c.spec.sf6.pnorm = 14.7; }, 400,
       {{"SF6CFG.PNORM=14.700000", "14.7"}}, 0, {"SF6CFG.PNORM=14.700000"},
       [](const module_sens_cfg_t& c) { EXPECT_EQ(c.spec.sf6.pnorm, 14.7); }},
      {"version", "H2O", [](module_sens_cfg_t& c) { set_text(c.version, "9"); }, 20, {}, 1, {}, nullptr},
      {"test led byte", "H2O", [](module_sens_cfg_t& c) { c.test_led = 1; }, 376, {}, 2, {}, nullptr},
      {"past the record", "H2O", [](module_sens_cfg_t&) {}, 5000, {}, 2, {}, nullptr},
      {"not a number", "SF6", [](module_sens_cfg_t& c) { c.avg_band = NAN; }, 312, {}, 1, {}, nullptr},
      // A coefficient the fixed text would send as 0.000... is refused, nothing sent.
      {"coefficient below the fixed text", "H2O", [](module_sens_cfg_t& c) { c.a3 = 1e-70; }, 344, {}, ERR_RANGE,
       {}, nullptr},
      {"garbled answer to a set", "H2O", [](module_sens_cfg_t& c) { c.avg_count = 12; }, 308,
       {{"FP.avgcount=12", "?\x01"}}, ERR_BAD_READING, {"FP.avgcount=12"}, nullptr},
      {"line end in sn", "H2O", [](module_sens_cfg_t& c) { set_text(c.sn, "A\r\nID=SO2"); }, 4, {}, 1, {},
       nullptr},
  };
  unsigned slot = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = connected(slot, r.type);
    link.responder = [this, &r](int ch, const std::string& c) {
      auto it = r.replies.find(c);
      if (it != r.replies.end()) return link_outcome{0, it->second};
      return fake(ch, c);
    };
    module_sens_cfg_t want = m->local_cfg();
    r.change(want);
    EXPECT_EQ(m->module_update_cfg_from_req(&want, r.offset), r.rc);
    EXPECT_EQ(link.commands(static_cast<int>(slot)), r.sent);
    if (r.rc == 0) {
      EXPECT_EQ(notices(), std::vector<int>{static_cast<int>(slot)});
      const module_sens_cfg_t shared = shared_cfg(slot);
      r.check(shared);
    } else {
      EXPECT_TRUE(notices().empty());
    }
    link.responder = [this](int ch, const std::string& c) { return fake(ch, c); };
    slot = (slot + 1) % 12;
  }
}

TEST_F(module_fixture, unterminated_request_texts_are_read_within_their_fields) {
  auto m = connected(1, "H2O");
  module_sens_cfg_t want = m->local_cfg();
  std::memset(want.sn, 'S', sizeof want.sn);  // 16 characters, no terminator, then version
  set_text(want.version, "TAIL");
  EXPECT_EQ(m->module_update_cfg_from_req(&want, 4), 0);
  EXPECT_EQ(link.commands(1), (script{"SN=SSSSSSSSSSSSSSS"}));
}

TEST_F(module_fixture, type_change_takes_the_reply_and_follows_the_new_keys) {
  auto m = connected(3, "H2O");
  module_sens_cfg_t want = m->local_cfg();
  want.module_type = SF6;
  EXPECT_EQ(m->module_update_cfg_from_req(&want, 0), 0);
  const script sent = link.commands(3);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], "ID=SF6");
  EXPECT_EQ(sent[1], "CALDATE?");
  EXPECT_EQ(sent[2], "SF6.avgband?");
  EXPECT_EQ(shared_cfg(3).module_type, SF6);
  EXPECT_STREQ(m->get_type_name(), "SF6");
  EXPECT_EQ(m->get_reset_cmd(), "SF6.reset?");
  EXPECT_FALSE(notices().empty());

  link.clear();
  want = m->local_cfg();
  want.module_type = 9;
  EXPECT_EQ(m->module_update_cfg_from_req(&want, 0), 1);
  want.module_type = DC;
  EXPECT_EQ(m->module_update_cfg_from_req(&want, 0), 1);
  EXPECT_TRUE(link.writes.empty());
  // A module that keeps its old type answers with it: the type stays.
  fake.type = "SF6";
  link.responder = [](int, const std::string& c) {
    return c.rfind("ID=", 0) == 0 ? link_outcome{0, "SF6"} : link_outcome{0, "1"};
  };
  want.module_type = O2;
  EXPECT_EQ(m->module_update_cfg_from_req(&want, 0), 0);
  EXPECT_EQ(m->local_cfg().module_type, SF6);

  auto lone = make(8);
  module_sens_cfg_t any{};
  any.avg_count = 3;
  EXPECT_EQ(lone->module_update_cfg_from_req(&any, 308), 1);  // not connected
  EXPECT_EQ(lone->module_update_cfg_from_req(nullptr, 308), 1);
}

TEST_F(module_fixture, leds_follow_the_module_reply) {
  auto m = connected(6, "H2O");
  struct row {
    bool on;
    QUEUE_REQ_T kind;
    const char* reply;
    const char* sent;
    uint8_t test_led, fault_led;
    size_t notices;
  };
  const row rows[] = {
      {true, QUEUE_REQ_TEST_LED, "1", "PIN15=1", 1, 0, 1},
      {true, QUEUE_REQ_TEST_LED, "1", "PIN15=1", 1, 0, 0},   // no change, no publication
      {true, QUEUE_REQ_FAULT_LED, "X", "PIN14=1", 1, 0, 0},  // another reply changes nothing
      {true, QUEUE_REQ_FAULT_LED, "1", "PIN14=1", 1, 1, 1},
      {false, QUEUE_REQ_TEST_LED, "0", "PIN15=0", 0, 1, 1},
  };
  for (const auto& r : rows) {
    link.clear();
    link.forced = {{0, r.reply}};
    EXPECT_EQ(m->set_led(r.on, r.kind), 0) << r.sent;
    EXPECT_EQ(link.commands(6), script{r.sent});
    EXPECT_EQ(m->local_cfg().test_led, r.test_led) << r.sent;
    EXPECT_EQ(m->local_cfg().fault_led, r.fault_led) << r.sent;
    EXPECT_EQ(notices().size(), r.notices) << r.sent;
  }
  EXPECT_EQ(shared_cfg(6).fault_led, 1);
  link.clear();
  EXPECT_EQ(m->set_led(true, QUEUE_REQ_RESET_AVG), 1);
  EXPECT_TRUE(link.writes.empty());
  EXPECT_EQ(count_errors(env.take_errors(), "zul_modules", 660, 1), 1);

  auto lone = make(8);
  EXPECT_EQ(lone->set_led(true, QUEUE_REQ_TEST_LED), 1);  // nothing to switch on an empty slot
  EXPECT_TRUE(link.writes.empty());
}

TEST_F(module_fixture, reset_restarts_averaging_then_refreshes_the_data) {
  auto sf6 = connected(2, "SF6");
  EXPECT_EQ(sf6->reset_data(), 0);
  script expected = {"SF6.reset?", "SF6.reset?"};
  for (const auto& k : kConnections[1].data) expected.push_back(k);
  EXPECT_EQ(link.commands(2), expected);

  auto h2o = connected(0, "H2O");
  EXPECT_EQ(h2o->reset_data(), 0);
  const script h2o_sent = link.commands(0);
  ASSERT_EQ(h2o_sent.size(), 1u + kConnections[0].data.size());
  EXPECT_EQ(h2o_sent[0], "FP.reset?");
  EXPECT_EQ(h2o_sent[1], "FP.avg?");

  link.clear();
  link.forced = {{ERR_TIMEOUT, ""}};
  EXPECT_EQ(h2o->reset_data(), ERR_TIMEOUT);
  EXPECT_EQ(link.commands(0), script{"FP.reset?"});
  EXPECT_EQ(count_errors(env.take_errors(), "zul_modules", 567, ERR_TIMEOUT), 1);

  auto lone = make(8);
  link.clear();
  EXPECT_EQ(lone->reset_data(), 1);
  EXPECT_TRUE(link.writes.empty());
}

TEST_F(module_fixture, passthrough_answer_is_published_bounded) {
  auto m = connected(4, "H2O");
  EXPECT_EQ(m->send_passthrough("VER"), 0);
  EXPECT_EQ(link.commands(4), script{"VER"});
  EXPECT_STREQ(shared_cfg(4).passthrough_resp, "PT:VER");
  EXPECT_EQ(notices(), std::vector<int>{4});

  // A 300-character text without a terminator goes out as its first 255 characters.
  link.clear();
  std::string big(300, 'Q');
  char field[300];
  std::memcpy(field, big.data(), sizeof field);
  EXPECT_EQ(m->send_passthrough(field, 255), 0);
  ASSERT_EQ(link.commands(4).size(), 1u);
  EXPECT_EQ(link.commands(4)[0], std::string(255, 'Q'));

  // Longer answers keep 255 characters.
  link.clear();
  link.forced = {{0, std::string(256, 'R')}};
  EXPECT_EQ(m->send_passthrough("X"), 0);
  EXPECT_EQ(std::string(shared_cfg(4).passthrough_resp), std::string(255, 'R'));

  link.clear();
  EXPECT_EQ(m->send_passthrough("A\nB"), 1);  // a line end would make two commands
  EXPECT_TRUE(link.writes.empty());
  link.forced = {{ERR_TIMEOUT, ""}};
  EXPECT_EQ(m->send_passthrough("X"), ERR_TIMEOUT);
  EXPECT_EQ(count_errors(env.take_errors(), "zul_modules", 762, ERR_TIMEOUT), 1);
}

TEST_F(module_fixture, passthrough_to_a_disconnected_slot_connects_and_keeps_its_own_answer) {
  fake.channel = 5;
  fake.type = "H2O";
  auto m = make(5);
  notices();
  testing::internal::CaptureStdout();
  EXPECT_EQ(m->send_passthrough("M=HELLO"), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Connecting module 5"), std::string::npos);
  EXPECT_NE(out.find("Module 5 is connected H2O"), std::string::npos);
  EXPECT_TRUE(m->is_connected());
  EXPECT_STREQ(shared_cfg(5).passthrough_resp, "HELLO");  // not the last key of the data sweep
}

TEST_F(module_fixture, heater_pin_read_with_the_data_is_published_in_the_configuration) {
  fake.values = {{"HEATPIN", "0"}};
  auto m = connected(0, "H2O");
  fake.values["HEATPIN"] = "1";
  EXPECT_EQ(m->probe_module(), 0);
  EXPECT_EQ(notices(), std::vector<int>{0});
  EXPECT_EQ(shared_cfg(0).spec.h2o.heatpin, 1u);
  EXPECT_EQ(m->probe_module(), 0);
  EXPECT_TRUE(notices().empty());  // unchanged: no announcement
}

TEST_F(module_fixture, reverse_map_knows_every_key_by_its_field) {
  auto m = connected(0, "H2O");
  module_sens_cfg_t want = m->local_cfg();
  want.stable_exit_thresh = 0.25;
  EXPECT_EQ(m->module_update_cfg_from_req(&want, 368), 0);
  EXPECT_EQ(link.commands(0), script{"FP.stable_exit_thresh=0.250000"});
  link.clear();
  want = m->local_cfg();
  want.stable_avg_count = 4;
  EXPECT_EQ(m->module_update_cfg_from_req(&want, 356), 0);
  EXPECT_EQ(link.commands(0), script{"FP.stable_avg_count=4"});
  size_t keys = 0;
  for (const auto& map : m->get_cfg_maps()) keys += map.size();
  EXPECT_EQ(keys, 13u);
  keys = 0;
  for (const auto& map : m->get_data_maps()) keys += map.size();
  EXPECT_EQ(keys, 13u);
}
