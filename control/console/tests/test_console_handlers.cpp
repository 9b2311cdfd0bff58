// The console's command tree on the bench: grammar, defaults, the settings it saves, the
// argument conversions, the module and ADC requests it sends, the GPIO lines it drives,
// the state machine, the error store and the access-coded commands.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

#include "../../tests/tool_run.h"
#include "console_rig.h"
#include "ctrl_gpio.h"
#include "zul_ctrl_cfg.h"
#include "zul_files.h"

using console_test::answer;
using console_test::console_bench;
using MODULE_COMMON::ZUL_MODULE_REQ;
using nlohmann::json;
using namespace std::string_literals;

namespace {

// Exercises the service console end to end: each test hands a typed line to run() and compares the
// return code and the exact reply bytes with what is expected. Since a refused argument still
// returns 0, the tests also look behind the reply, at the live configuration, the saved file, the
// queued module and ADC messages, the GPIO levels and the error store. Reading the queues or
// taking the errors empties them, so tests that count or search them drain them first. Tables
// inside a test share one bench, so a row sees what earlier rows left.
class Console : public console_bench {};

// The answer of an access-coded command while its code is not set.
const std::string kCodesUnset =
    "Error 64: access code not set; a service engineer sets new codes (zul_console_codes)\r\n";

// The process's peak resident memory (kB), from /proc.
long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  // Takes the first word of a status line as the key, colon included, and drops the rest of the
  // line with getline, reusing key as scratch. For "VmHWM:  5120 kB" the next extraction yields
  // 5120.
  while (in >> key) {
    if (key == "VmHWM:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
    std::getline(in, key);
  }
  // Without the field the answer is negative, so the caller's check for a positive peak fails
  // instead of a memory difference being worked out from nothing.
  return -1;
}

// Formats a double with eight significant digits, the form in which the console's replies are
// expected, so one text can serve as both the argument and the expected answer: 7.25 gives "7.25".
std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.8g", v);
  return b;
}

}  // namespace

// ---- grammar ---------------------------------------------------------------------------

TEST_F(Console, GrammarTable) {
  // A return code of 12 with an empty reply stands for a line that ran no handler. A code of 0
  // says that a handler was found, not that it accepted its argument.
  struct row {
    std::string line;
    int rc;
    std::string reply;
  } rows[] = {
      {"VERSION?", 0, "1.0\r\n"},
      {"version?", 0, "1.0\r\n"},
      {"VeRsIoN?junk", 0, "1.0\r\n"},  // the rest of a query is ignored
      {"", 12, ""},
      {"ST", 12, ""},  // no delimiter: no table runs anything without one
      {"?", 12, ""},
      {"NULL?", 12, ""},  // the end of a table is no command
      {std::string(80, 'A') + "?", 12, ""},
      {"M3?", 12, ""},         // module entries have no query
      {"VERSION=1", 12, ""},   // kind the entry lacks
      {"GPIO?", 12, ""},
      {"CFG?", 12, ""},
      {"ADMIN.SPEED?", 12, ""},
      {"ST.RESET_DEF?", 12, ""},
      {"ST.ST?", 12, ""},      // unknown in a sub-table
      {"ST.", 12, ""},         // nothing after the descent
      {"ST.TCS = 5", 12, ""},  // blanks belong to the token
      {"ADC.CHAN5.PSI?", 12, ""},
  };
  for (const row& r : rows) {
    const answer a = run(r.line);
    EXPECT_EQ(a.rc, r.rc) << r.line;
    EXPECT_EQ(a.reply, r.reply) << r.line;
  }
}

// The name ends at whichever of '=' and '?' comes first. In "id=Ab.c?d=e" that is the '=', so the
// argument is "Ab.c?d=e" with its dot, question mark and second '=' intact. The name matches in
// either case, while the argument keeps its own.
TEST_F(Console, SplitsAtTheFirstDelimiterAndKeepsTheArgumentsCase) {
  EXPECT_EQ(run("id=Ab.c?d=e").reply, "Ab.c?d=e\r\n");
  EXPECT_EQ(ctrl()->cfg.ID, "Ab.c?d=e");
  EXPECT_EQ(run("Id?whatever").reply, "Ab.c?d=e\r\n");
  EXPECT_EQ(saved_cfg()["SYS"]["ID"], "Ab.c?d=e");
}

// Queries alone on a fresh bench, so the order of the rows does not matter. 1.7976931e+308 is how
// the largest finite double reads at eight significant digits.
TEST_F(Console, DefaultsThroughTheTree) {
  struct row {
    const char* line;
    const char* reply;
  } rows[] = {
      {"st.h2o.tminst?", "270000\r\n"},
      {"ST.PEH?", "-2.5\r\n"},
      {"ST.SF6.MAX_THRESH?", "1.7976931e+308\r\n"},
      {"CFG.H2O.SF6_MOLECULAR_WEIGHT?", "146.05542\r\n"},
      {"ST?", "0\r\n"},
      {"ST.CURRENT?", "IDLE\r\n"},
      {"BAG.FBAG_UNK?", "0\r\n"},
      {"BAG.BAG_CAPL?", "10\r\n"},
  };
  for (const row& r : rows) EXPECT_EQ(run(r.line).reply, r.reply) << r.line;
}

// ---- the settings the console saves -------------------------------------------------

namespace {

// Decides how a row's test value is made and written: U32 as a whole number without a decimal
// point, DBL through num().
enum kind_t { U32, DBL };

// One settable entry: its console path, its kind, where it lives in memory and in the file.
struct member_row {
  // A bare pointer, so the text must outlive the row. It is either a string literal or an element
  // of the static list in member_rows().
  const char* path;
  kind_t kind;
  // Reads the member from the configuration passed in, at the time of the call. Returning double
  // lets both kinds share one exact comparison, as a double holds every 32-bit unsigned value
  // exactly.
  std::function<double(const ZUL_STATE_CFG&)> member;
  std::string json_pointer;  // empty: not stored in the file
};

// A lambda without captures around one member access. The argument may be a nested member, which
// BAG relies on when it passes bag.field.
#define M(field) [](const ZUL_STATE_CFG& c) { return static_cast<double>(c.field); }
// Builds the row from one field name, used both as the member and, through #field, as the key in
// the file. ST("TOS", U32, sol_open_time_ms) gives the path "ST.TOS" and the pointer
// "/SYS/state_cfg/sol_open_time_ms", so the file key has to be spelled like the member.
#define ST(name, kind, field) member_row{"ST." name, kind, M(field), "/SYS/state_cfg/" #field}
#define BAG(name, kind, field) member_row{"BAG." name, kind, M(bag.field), "/SYS/state_cfg/bag/" #field}

// Returns the fixed rows followed by six rows for each of four module types. Some paths share a
// member: HEATTM_DT and HEATTM_AT both read heat_dt_tm, and RST_ST and RESET_ON_STABLE both read
// reset_on_stable. A row must therefore be checked before the next one is set.
std::vector<member_row> member_rows() {
  std::vector<member_row> rows = {
      ST("TOS", U32, sol_open_time_ms),
      ST("TCS", U32, sol_close_time_ms),
      ST("PTOT", U32, pump_turnoff_time_ms),
      ST("PSIMINRS", DBL, rs_min_vessel_psig),
      member_row{"ST.RST_ST", U32, M(reset_on_stable), ""},
      member_row{"ST.RESET_ON_STABLE", U32, M(reset_on_stable), ""},
      ST("VESSEL_TEST_FLOW_TIME", U32, vessel_test_flow_time_ms),
      ST("VESSEL_NOT_DROP_THRESH", DBL, vessel_not_connected_drop_thresh),
      ST("VESSEL_NOT_START_THRESH", DBL, vessel_not_connected_start_thresh),
      ST("VESSEL_CON_RESET_THRESH", DBL, vessel_connected_reset_thresh),
      ST("TEH", U32, eh_timeout_ms),
      ST("PEH", DBL, eh_pressure_thresh),
      ST("TEB", U32, eb_timeout_ms),
      ST("TMINEB", U32, eb_min_runtime_ms),
      ST("PEB", DBL, eb_pressure_thresh),
      ST("TPB", U32, pb_timeout_ms),
      ST("TMINPB", U32, pb_min_runtime_ms),
      ST("PPB", DBL, pb_pressure_thresh),
      ST("PMAXPB", DBL, pb_pressure_max),
      ST("PET", U32, pressure_equalize_time_ms),
      ST("PSTD", DBL, press_std_dev),
      ST("HEATTM_BFT", U32, heat_bft_tm),
      ST("HEATTM_BT", U32, heat_bt_tm),
      ST("HEATTM_DT", U32, heat_dt_tm),
      ST("HEATTM_AT", U32, heat_dt_tm),
      ST("HEAT_FTD", U32, heat_first_test_day),
      ST("LAST_HEAT_TM", U32, last_test_heat_tm),
      ST("HEATTM_IDLE", U32, heat_idle_tm),
      ST("COOLTM_IDLE", U32, cool_idle_tm),
      ST("MVESS_DCC", U32, module_vessel_dc_counts),
      ST("PLC", DBL, lc_pressure_thresh),
      ST("PMINLC", DBL, lc_min_pressure_thresh),
      ST("TLC", U32, lc_pressure_settle_tm),
      ST("PUMP_MAX_RUN_TIME", U32, pump_max_run_time_s),
      BAG("FBAG_UNK", U32, bag_fill_unknown),
      BAG("EXBAG_EN", U32, external_bag_enabled),
      BAG("BAG_CAPL", DBL, internal_bag_capacity_l),
      BAG("EXBAG_CAPL", DBL, external_bag_capacity_l),
      BAG("EBAG", DBL, bag_empty_thresh),
  };
  const struct {
    const char* name;
    MODULE_COMMON::module_t type;
  } types[] = {{"H2O", MODULE_COMMON::H2O}, {"SO2", MODULE_COMMON::SO2}, {"SF6", MODULE_COMMON::SF6},
               {"O2", MODULE_COMMON::O2}};
  static std::vector<std::string> paths;  // the rows keep pointers into it
  // Room for four types times six names, so that push_back does not move the strings. A
  // reallocation would leave the c_str() pointers already stored in the rows dangling, so another
  // name per type has to raise the 6.
  paths.reserve(4 * 6);
  for (const auto& t : types) {
    // The enumeration value is the index of the type's entry in memory and in the file's
    // module_cfg array alike, so one number builds both the reader and the JSON pointer.
    const unsigned i = t.type;
    const std::string base = std::string("ST.") + t.name + ".";
    const std::string ptr = "/SYS/state_cfg/module_cfg/" + std::to_string(i) + "/";
    // Stores the full path first and then a row that points at the stored text. The order matters,
    // as the row takes its pointer from paths.back().
    auto add = [&](const char* name, kind_t kind, std::function<double(const ZUL_STATE_CFG&)> f, const char* key) {
      paths.push_back(base + name);
      rows.push_back({paths.back().c_str(), kind, std::move(f), ptr + key});
    };
    // The index is captured by value because the reader is called long after this loop, and its
    // variable i, are gone.
    add("TMINST", U32, [i](const ZUL_STATE_CFG& c) { return double(c.module_cfg[i].minst_ms); }, "minst_ms");
    add("TMAXST", U32, [i](const ZUL_STATE_CFG& c) { return double(c.module_cfg[i].maxst_ms); }, "maxst_ms");
    add("TG", U32, [i](const ZUL_STATE_CFG& c) { return double(c.module_cfg[i].max_gathertm_ms); },
        "max_gathertm_ms");
    add("DEV_THRESH", DBL, [i](const ZUL_STATE_CFG& c) { return c.module_cfg[i].stddev_thresh; }, "stddev_thresh");
    add("MIN_THRESH", DBL, [i](const ZUL_STATE_CFG& c) { return c.module_cfg[i].avg_min; }, "avg_min");
    add("MAX_THRESH", DBL, [i](const ZUL_STATE_CFG& c) { return c.module_cfg[i].avg_max; }, "avg_max");
  }
  return rows;
}
#undef M
#undef ST
#undef BAG

}  // namespace

// Follows one value through the whole chain for each path: the reply to the set, the member in
// memory, the reply to a query and the key in the file.
TEST_F(Console, EverySettableMemberIsSetShownAndSaved) {
  const std::vector<member_row> rows = member_rows();
  unsigned n = 0;
  for (const member_row& r : rows) {
    ++n;
    // A distinct value per row (0 or 1 for the two flags), so a wrong offset shows.
    const bool flag = std::string(r.path).find("FBAG_UNK") != std::string::npos ||
                      std::string(r.path).find("EXBAG_EN") != std::string::npos;
    // The first row, ST.TOS, gets 100003 + 17 = 100020, and the fourth, ST.PSIMINRS, gets 3.25 + 4
    // = 7.25. Both forms are exact in binary and fit in eight digits, so neither the text nor the
    // stored double is rounded and the comparisons below can be exact.
    const double v = flag ? 1.0 : (r.kind == U32 ? 100003.0 + 17.0 * n : 3.25 + n);
    const std::string text = r.kind == U32 ? std::to_string(static_cast<uint32_t>(v)) : num(v);
    const answer a = run(std::string(r.path) + "=" + text);
    EXPECT_EQ(a.rc, 0) << r.path;
    EXPECT_EQ(a.reply, text + "\r\n") << r.path;
    EXPECT_EQ(r.member(ctrl()->cfg.state_cfg), v) << r.path;
    EXPECT_EQ(run(std::string(r.path) + "?").reply, text + "\r\n") << r.path;
    // Read again from disk for each row, which shows that this very command saved its value and
    // not some later one.
    const json saved = saved_cfg();
    if (r.json_pointer.empty()) continue;
    // Stops the test when the key is absent, since at() would throw on the next line.
    ASSERT_TRUE(saved.contains(json::json_pointer(r.json_pointer))) << r.path << " " << r.json_pointer;
    EXPECT_EQ(saved.at(json::json_pointer(r.json_pointer)).get<double>(), v) << r.path;
  }
  // The flag that is never stored stays out of the file.
  EXPECT_FALSE(saved_cfg()["SYS"]["state_cfg"].contains("reset_on_stable"));
}

// 4000000000 lies above the signed 32-bit limit of 2147483647 and below the unsigned one of
// 4294967295, so it shows that the run time stays unsigned in the reply and in the file. The blank
// in the SN is kept as part of the text.
TEST_F(Console, TopLevelSettingsAreSaved) {
  EXPECT_EQ(run("SN=AB-12 x").reply, "AB-12 x\r\n");
  EXPECT_EQ(run("PUMP_RUN_TIME=4000000000").reply, "4000000000\r\n");
  EXPECT_EQ(run("CFG.H2O.ONE_BAR_PSI=14.7").reply, "14.7\r\n");
  EXPECT_EQ(run("CFG.SF6.COFF=-0.5").reply, "-0.5\r\n");
  const json saved = saved_cfg();
  EXPECT_EQ(saved["SYS"]["SN"], "AB-12 x");
  EXPECT_EQ(saved["SYS"]["pump_run_time_s"], 4000000000u);
  EXPECT_EQ(saved["H2O"]["one_bar_psi"], 14.7);
  EXPECT_EQ(saved["SF6"]["cf4_off"], -0.5);
}

// A refused value shows in the reply, which carries the value still in force. The rule does not
// cover all constants: the conversion table sets CFG.SF6.CGAIN to -1, and CFG.SF6.COFF takes -0.5.
TEST_F(Console, ConfigurationConstantsIgnoreValuesThatAreNotPositive) {
  const std::string before = run("CFG.H2O.ONE_BAR_PSI?").reply;
  EXPECT_EQ(run("CFG.H2O.ONE_BAR_PSI=0").reply, before);
  EXPECT_EQ(run("CFG.SF6.MIN=-3").reply, run("CFG.SF6.MIN?").reply);
  EXPECT_EQ(run("CFG.SF6.MAX=2.5").reply, "2.5\r\n");
}

TEST_F(Console, TextsRefuseUnprintableBytesAndSlash) {
  run("ID=good");
  env.take_errors();
  // The second text is split into two literals because \x takes every hex digit that follows:
  // "\x01b" would be the single byte 0x1b. The third ends in a two-byte UTF-8 letter, both bytes
  // of which lie outside printable ASCII.
  for (const std::string& bad : {std::string("a/b"), std::string("a\x01" "b"), std::string("caf\xc3\xa9")}) {
    EXPECT_EQ(run("ID=" + bad).reply, "good\r\n");
    EXPECT_EQ(run("SN=" + bad).reply, run("SN?").reply);
  }
  EXPECT_EQ(ctrl()->cfg.ID, "good");
  EXPECT_TRUE(has_record(env.take_errors(), "commands", CMD_LINE_BAD_TEXT, ERR_GENERIC, 0));
  // Nothing stops a later save.
  EXPECT_EQ(run("ST.TCS=10").reply, "10\r\n");
  EXPECT_EQ(saved_cfg()["SYS"]["ID"], "good");
}

// The replies are the capacities in force, 10 and 52, not the refused numbers.
TEST_F(Console, NegativeBagCapacityIsRefused) {
  EXPECT_EQ(run("BAG.BAG_CAPL=-5").reply, "10\r\n");
  EXPECT_EQ(run("BAG.EXBAG_CAPL=-1").reply, "52\r\n");
  EXPECT_TRUE(has_record(env.take_errors(), "commands", CMD_LINE_NEG_CAPACITY, ERR_GENERIC, 0));
  EXPECT_EQ(run("BAG.EBAG=-1").reply, "-1\r\n");  // a threshold may be below zero
}

// ---- conversions ----------------------------------------------------------------------

TEST_F(Console, ConversionTablePerFieldKind) {
  // The console counts modules from 1 and the slots count from 0, so this is the module behind the
  // M3 paths below. The slot is filled so that those rows reach a module.
  plug(2, MODULE_COMMON::H2O);
  struct row {
    const char* path;  // the settable entry
    const char* arg;
    const char* result;  // the value after (nullptr: unchanged)
    bool silent;         // the handler gave up before its reply
    const char* source;  // the record expected (nullptr: none)
    int line;
  };
  // Rows run in order on one bench, so an accepted value is the starting point of the next row:
  // ST.PEH goes 1, -1, 1e+11, and the refused rows after that must leave 1e+11. State and module
  // settings that fail to convert are recorded by command_parser and give no reply, while ADC and
  // CFG settings are recorded by commands and answer the value in force. For "nan" and "inf" the
  // state and module settings do reply.
  const row rows[] = {
      // unsigned state setting
      {"ST.TCS", "1a", "1", false, nullptr, 0},
      {"ST.TCS", "abc", nullptr, true, "command_parser", PARSER_LINE_INVALID_ARG},
      {"ST.TCS", "-1", nullptr, true, "command_parser", PARSER_LINE_OUT_OF_RANGE},
      {"ST.TCS", "99999999999", nullptr, true, "command_parser", PARSER_LINE_OUT_OF_RANGE},
      {"ST.TCS", "4294967295", "4294967295", false, nullptr, 0},
      {"ST.TCS", " +7", "7", false, nullptr, 0},
      {"ST.TCS", "nan", nullptr, true, "command_parser", PARSER_LINE_INVALID_ARG},
      // double state setting
      {"ST.PEH", "1a", "1", false, nullptr, 0},
      {"ST.PEH", "abc", nullptr, true, "command_parser", PARSER_LINE_INVALID_ARG},
      {"ST.PEH", "-1", "-1", false, nullptr, 0},
      {"ST.PEH", "99999999999", "1e+11", false, nullptr, 0},
      {"ST.PEH", "1e999", nullptr, true, "command_parser", PARSER_LINE_OUT_OF_RANGE},
      {"ST.PEH", "nan", nullptr, false, "commands", CMD_LINE_NONFINITE},
      {"ST.PEH", "inf", nullptr, false, "commands", CMD_LINE_NONFINITE},
      // module unsigned and double
      {"M3.AVGCOUNT", "-1", nullptr, true, "command_parser", PARSER_LINE_OUT_OF_RANGE},
      {"M3.AVGCOUNT", "3000000000", "3000000000", false, nullptr, 0},
      {"M3.A0", "inf", nullptr, false, "commands", CMD_LINE_NONFINITE},
      {"M3.A0", "abc", nullptr, true, "command_parser", PARSER_LINE_INVALID_ARG},
      // ADC double, unsigned and enumeration: the handler converts and records itself
      {"ADC.CHAN2.OHMS", "abc", nullptr, false, "commands", 1110},
      {"ADC.CHAN2.OHMS", "1e999", nullptr, false, "commands", 1106},
      {"ADC.CHAN2.OHMS", "nan", nullptr, false, "commands", 1106},
      {"ADC.CHAN2.OHMS", "250.5", "250.5", false, nullptr, 0},
      {"ADC.CHAN2.AVGCOUNT", "-1", nullptr, false, "commands", 1426},
      {"ADC.CHAN2.AVGCOUNT", "x", nullptr, false, "commands", 1430},
      {"ADC.CHAN1.GAIN", "7", nullptr, false, "commands", 1261},
      {"ADC.CHAN1.GAIN", "abc", nullptr, false, "commands", 1265},
      {"ADC.CHAN1.GAIN", "99999999999", nullptr, false, "commands", 1261},
      {"ADC.RESOLUTION", "18", nullptr, false, "commands", 1055},
      {"ADC.CHAN1.A2", "nan", nullptr, false, "commands", 1546},
      {"ADC.CHAN1.A2", "abc", nullptr, false, "commands", 1550},
      // configuration constants keep their value on a failed conversion
      {"CFG.SF6.CGAIN", "abc", nullptr, false, "commands", 2200},
      {"CFG.SF6.CGAIN", "1e999", nullptr, false, "commands", 2196},
      {"CFG.SF6.CGAIN", "inf", nullptr, false, "commands", 2196},
      {"CFG.SF6.CGAIN", "-1", "-1", false, nullptr, 0},
      {"CFG.H2O.ONE_BAR_PSI", "nan", nullptr, false, "commands", 2082},
  };
  for (const row& r : rows) {
    const std::string path = r.path;
    const std::string before = run(path + "?").reply;
    // Drained after the first query and before the set, so that errs holds just the records of
    // this line. Without it the rows that expect no record could fail on leftovers.
    env.take_errors();
    const answer a = run(path + "=" + r.arg);
    const std::string after = run(path + "?").reply;
    const std::vector<_tav_err_t> errs = env.take_errors();
    const std::string what = path + "=" + r.arg;
    // The code stays 0 for refused arguments too, so success can't be read from it. The reply and
    // the records tell the difference.
    EXPECT_EQ(a.rc, 0) << what;
    if (r.result != nullptr)
      EXPECT_EQ(after, std::string(r.result) + "\r\n") << what;
    else
      EXPECT_EQ(after, before) << what;
    // A handler that gave up writes nothing at all. Any other must answer exactly what a later
    // query answers, whether it took the value or not.
    EXPECT_EQ(a.reply, r.silent ? "" : after) << what;
    if (r.source != nullptr)
      EXPECT_TRUE(has_record(errs, r.source, r.line, ERR_GENERIC, 0)) << what;
    else
      EXPECT_TRUE(errs.empty()) << what << ": " << (errs.empty() ? "" : errs[0].source);
  }
  // Refused values never reached the file.
  const json saved = saved_cfg();
  // The console showed this value as 1e+11, because eight significant digits round 99999999999 up.
  // The file holds the unrounded number, so rounding belongs to the reply and not to the setting.
  EXPECT_EQ(saved["SYS"]["state_cfg"]["eh_pressure_thresh"], 99999999999.0);
  EXPECT_EQ(saved["SF6"]["cf4_gain"], -1.0);
}

// ---- modules ----------------------------------------------------------------------------

TEST_F(Console, ModuleSettersSendTheFieldToTheirSlot) {
  plug(2, MODULE_COMMON::PSI);
  plug(9, MODULE_COMMON::DC);
  // Empties the queue after the plugging, so that the check for exactly one request per line
  // counts nothing from the setup.
  module_requests();
  struct row {
    const char* line;
    unsigned slot;
    // Byte position of the field, given as a plain number so that a shifted layout fails here. The
    // steps follow the field sizes: AVGCOUNT at 308 takes four bytes and AVGBAND follows at 312,
    // and the doubles A0 to A3 lie eight apart, from 320 to 344.
    uint32_t offset;
    const char* reply;
  } rows[] = {
      {"M3.AVGCOUNT=5", 2, 308, "5\r\n"},
      {"m3.avgband=0.25", 2, 312, "0.25\r\n"},
      {"M3.A0=1.5", 2, 320, "1.5\r\n"},
      {"M3.A1=2.5", 2, 328, "2.5\r\n"},
      {"M3.A2=3.5", 2, 336, "3.5\r\n"},
      {"M3.A3=4.5", 2, 344, "4.5\r\n"},
      {"M3.STABLE_AVG_COUNT=9", 2, 356, "9\r\n"},
      {"M3.STABLE_ENTRY_THRESH=0.125", 2, 360, "0.125\r\n"},
      {"M3.STABLE_EXIT_THRESH=0.375", 2, 368, "0.375\r\n"},
      {"M3.PSI.HPA2PSI=0.0145", 2, 384, "0.0145\r\n"},
      {"M3.PSI.OHMS=120", 2, 392, "120\r\n"},
      {"M3.PSI.CNT2PSI_A0=-2", 2, 400, "-2\r\n"},
      {"M3.PSI.CNT2PSI_A1=0.01", 2, 408, "0.01\r\n"},
      {"M3.O2.O2TEMP_A0=7", 2, 384, "7\r\n"},  // the same bytes as HPA2PSI
      {"VESS.AVGCOUNT=11", 9, 308, "11\r\n"},
      {"M10.A0=6", 9, 320, "6\r\n"},
  };
  for (const row& r : rows) {
    const answer a = run(r.line);
    EXPECT_EQ(a.reply, r.reply) << r.line;
    const std::vector<ZUL_MODULE_REQ> reqs = module_requests();
    // Fatal, because the checks below read reqs[0]. One line must send one request, not several.
    ASSERT_EQ(reqs.size(), 1u) << r.line;
    EXPECT_EQ(reqs[0].kind, MODULE_COMMON::QUEUE_REQ_CFG_UPDATE) << r.line;
    EXPECT_EQ(reqs[0].slot, r.slot) << r.line;
    EXPECT_EQ(reqs[0].field_offset, r.offset) << r.line;
  }
  // Shows the shared bytes: O2TEMP_A0=7 came after HPA2PSI=0.0145 and went to the same offset 384,
  // so the PSI name now reads 7.
  EXPECT_EQ(run("M3.PSI.HPA2PSI?").reply, "7\r\n");
  // VESS and M10 are two names for slot 9, so a setting made through one is read through the
  // other.
  EXPECT_EQ(run("VESS.AVGCOUNT?").reply, run("M10.AVGCOUNT?").reply);
}

TEST_F(Console, ModulePassThroughResetAndTexts) {
  plug(4, MODULE_COMMON::SF6);
  module_requests();
  // Everything after the first '=' goes to the module untouched, including another '=', a dot, a
  // blank and a '?'. The console answers just an empty line, as the request is merely queued here.
  EXPECT_EQ(run("M5=Cal=on. x?").reply, "\r\n");
  std::vector<ZUL_MODULE_REQ> reqs = module_requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].kind, MODULE_COMMON::QUEUE_REQ_PASSTHROUGH);
  EXPECT_EQ(reqs[0].slot, 4);
  EXPECT_STREQ(reqs[0].passthrough, "Cal=on. x?");

  EXPECT_EQ(run("M5.RESET?").reply, "\r\n");
  reqs = module_requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].kind, MODULE_COMMON::QUEUE_REQ_RESET_AVG);

  // The 19 characters sent are cut to the first 15 without being refused: "SN-" plus ten digits
  // plus "AB". The later refusal of "a/b" must leave this shortened text in place.
  EXPECT_EQ(run("M5.SN=SN-0123456789ABCDEF").reply, "SN-0123456789AB\r\n");  // 15 kept
  EXPECT_EQ(run("M5.CALDATE=2026-12-31").reply, "2026-12-31\r\n");
  EXPECT_EQ(run("M5.SN=a/b").reply, "SN-0123456789AB\r\n");
  EXPECT_EQ(run("M5.ID?").reply, "SF6\r\n");
}

TEST_F(Console, ModuleTypeNamesAreCheckedWhateverTheirCase) {
  plug(2, MODULE_COMMON::SF6);
  module_requests();
  // The name is accepted in lower case and answered in its standard spelling, and the slot's type
  // changes with it.
  EXPECT_EQ(run("m3.type=h2o").reply, "H2O\r\n");
  EXPECT_EQ(module_list[2]->local_cfg().module_type, MODULE_COMMON::H2O);
  ASSERT_EQ(module_requests().size(), 1u);
  env.take_errors();
  // ID= sets the type just as TYPE= does, so a free text is refused. The reply is the type in
  // force, nothing is queued, and the record carries 2, the slot index behind M3.
  EXPECT_EQ(run("M3.ID=WATER").reply, "H2O\r\n");
  EXPECT_TRUE(module_requests().empty());
  EXPECT_TRUE(has_record(env.take_errors(), "commands", CMD_LINE_BAD_TYPE, ERR_GENERIC, 2));
}

TEST_F(Console, ModuleReadingsAndSentinels) {
  // No H2O and no SF6 module: summaries are silent, SF6_PCOMP answers -100.
  EXPECT_EQ(run("DP_AMBIENT?").reply, "");
  EXPECT_EQ(run("PPMW?").reply, "");
  EXPECT_EQ(run("SF6_PCOMP?").reply, "-100\r\n");
  plug(1, MODULE_COMMON::H2O);
  plug(3, MODULE_COMMON::SO2);
  // The reading is changed on the module server's side, and refresh(1) has to come before the
  // queries that expect to see it.
  servers[1]->edit_data([](MODULE_COMMON::module_sens_data_t& d) {
    d.spec.h2o.fp_ambient = -42.5;
    d.current = 3.75;
  });
  refresh(1);
  EXPECT_EQ(run("DP_AMBIENT?").reply, "-42.5\r\n");
  EXPECT_EQ(run("M2.H2O.FPA?").reply, "-42.5\r\n");
  EXPECT_EQ(run("M2.CURRENT?").reply, "3.75\r\n");
  // The reply 2 lies outside the two solenoid readings 0 and 1, so a slot of another type can't be
  // mistaken for an open or closed valve.
  EXPECT_EQ(run("M2.SO2.SOL?").reply, "2\r\n");  // not an SO2 module
  // "1" opens, and an open solenoid reads 0.
  EXPECT_EQ(run("M4.SO2.SOL=1").reply, "0\r\n");
  EXPECT_EQ(run("M4.SO2.SOL=0").reply, "1\r\n");
  EXPECT_EQ(run("M2.HEATPIN=1").reply, "1\r\n");
  EXPECT_EQ(run("M2.H2O.HEATPIN?").reply, "1\r\n");
  env.take_errors();
  // An argument that is no valid switch value leaves the pin as it was and answers its present
  // state. The record carries 1, the slot index of M2.
  EXPECT_EQ(run("M2.HEATPIN=x").reply, "1\r\n");
  EXPECT_TRUE(has_record(env.take_errors(), "commands", 489, ERR_GENERIC, 1));
  EXPECT_EQ(run("M11.SS?").reply, "7\r\n");  // no sample slot
}

TEST_F(Console, TestFlagAndDisableModules) {
  plug(0, MODULE_COMMON::H2O);
  plug(5, MODULE_COMMON::SF6);
  EXPECT_EQ(run("M1.TEST=1").reply, "1\r\n");
  EXPECT_EQ(run("M6.TEST=1").reply, "1\r\n");
  EXPECT_EQ(run("M6.TEST=yes").reply, "0\r\n");  // only "1" selects
  // Still 0 because M1 remains selected, although M6 has just been cleared by "yes".
  EXPECT_EQ(run("ADMIN.DISABLE_MODS?").reply, "0\r\n");
  EXPECT_EQ(run("ADMIN.DISABLE_MODS=1").reply, "1\r\n");
  EXPECT_FALSE(module_list[0]->ready_to_test);
}

// ---- ADC ------------------------------------------------------------------------------

TEST_F(Console, AdcSettersSendTheirMessage) {
  // Empties the queue first, so that each line below can be held to exactly one message.
  adc_messages();
  using ADC_COMMON::ZUL_ADC_MSG;
  struct row {
    const char* line;
    uint32_t type;
    uint8_t channel;
    // Picks the one message member that the line should have changed, as a double, so a single
    // comparison serves whole numbers, flags and coefficients. Channels count from 0 here: CHAN2
    // sends channel 1, and BAG.ADC is another way to channel 3.
    std::function<double(const ZUL_ADC_MSG&)> field;
    double value;
    const char* reply;
  } rows[] = {
      {"ADC.CHAN2.OHMS=249.5", ADC_COMMON::ADC_MSG_UPDATE_CFG, 1, [](const ZUL_ADC_MSG& m) { return m.cfg.res_val; },
       249.5, "249.5\r\n"},
      {"ADC.CHAN1.RESVAL=100", ADC_COMMON::ADC_MSG_UPDATE_CFG, 0, [](const ZUL_ADC_MSG& m) { return m.cfg.res_val; },
       100, "100\r\n"},
      {"ADC.CHAN3.G=2", ADC_COMMON::ADC_MSG_UPDATE_CFG, 2,
       [](const ZUL_ADC_MSG& m) { return double(m.cfg.adc_gain); }, 2, "2\r\n"},
      {"ADC.CHAN4.A1=0.5", ADC_COMMON::ADC_MSG_UPDATE_CFG, 3, [](const ZUL_ADC_MSG& m) { return m.cfg.coefs.a1; },
       0.5, "0.5\r\n"},
      {"BAG.ADC.A3_ADC_TO_PRES=1e-9", ADC_COMMON::ADC_MSG_UPDATE_CFG, 3,
       [](const ZUL_ADC_MSG& m) { return m.cfg.adc_to_pres.a3; }, 1e-9, "1e-09\r\n"},
      {"ADC.CHAN2.PRESSLIMIT=30", ADC_COMMON::ADC_MSG_UPDATE_CFG, 1,
       [](const ZUL_ADC_MSG& m) { return m.cfg.press_limit; }, 30, "30\r\n"},
      {"ADC.CHAN2.ISGUAGE=1", ADC_COMMON::ADC_MSG_UPDATE_CFG, 1,
       [](const ZUL_ADC_MSG& m) { return double(m.cfg.is_guage); }, 1, "1\r\n"},
      {"ADC.CHAN2.GUAGEOFF=0.75", ADC_COMMON::ADC_MSG_UPDATE_CFG, 1,
       [](const ZUL_ADC_MSG& m) { return m.cfg.guage_offset; }, 0.75, "0.75\r\n"},
      {"ADC.RESOLUTION=2", ADC_COMMON::ADC_MSG_UPDATE_RESOLUTION, ADC_COMMON::ADC_MSG_NO_CHAN,
       [](const ZUL_ADC_MSG& m) { return double(m.resolution); }, 2, "2\r\n"},
      {"ADC.CHAN2.AVGCOUNT=20", ADC_COMMON::ADC_MSG_UPDATE_AVG_COUNT, 1,
       [](const ZUL_ADC_MSG& m) { return double(m.avg_count); }, 20, nullptr},  // averaging is not kept locally
      {"ADC.CHAN2.AVGBAND=0.2", ADC_COMMON::ADC_MSG_UPDATE_AVG_BAND, 1,
       [](const ZUL_ADC_MSG& m) { return m.avg_band; }, 0.2, nullptr},
  };
  for (const row& r : rows) {
    const answer a = run(r.line);
    if (r.reply != nullptr) {
      EXPECT_EQ(a.reply, r.reply) << r.line;
    }
    const std::vector<ZUL_ADC_MSG> msgs = adc_messages();
    ASSERT_EQ(msgs.size(), 1u) << r.line;
    EXPECT_EQ(msgs[0].type, r.type) << r.line;
    // The resolution belongs to no single channel, so its message is not held to a channel number.
    if (r.channel != ADC_COMMON::ADC_MSG_NO_CHAN) {
      EXPECT_EQ(msgs[0].channel, r.channel) << r.line;
    }
    EXPECT_EQ(r.field(msgs[0]), r.value) << r.line;
  }
  // A failed conversion sends nothing.
  EXPECT_EQ(run("ADC.CHAN2.OHMS=abc").reply, "249.5\r\n");
  // A gain that is not accepted behaves like a failed conversion: the reply is the gain in force,
  // 0, and no message leaves.
  EXPECT_EQ(run("ADC.CHAN1.GAIN=4").reply, "0\r\n");
  EXPECT_TRUE(adc_messages().empty());
}

TEST_F(Console, AdcReadingsAndAliases) {
  adc_server->chan_data[1].psi.rolling_average = 12.25;
  adc_server->chan_data[1].volts.rolling_average = 0.5;
  adc_server->chan_data[3].counts.rolling_average = -1234.4;
  adc_server->chan_data[3].psi.rolling_average = 3.5;
  // Readings reach the console in two steps: the server copies its local data to shared memory,
  // then update_adc_data() takes them into the controller's side. Queries made before both steps
  // would not show the new values.
  for (int ch = 0; ch < 4; ++ch) adc_server->copy_local_data_to_shm(ch);
  adc->update_adc_data();
  EXPECT_EQ(run("ADC.CHAN2.PSI?").reply, "12.25\r\n");
  EXPECT_EQ(run("adc.chan2.v?").reply, "0.5\r\n");
  EXPECT_EQ(run("ADC.CHAN2.VOLTS?").reply, "0.5\r\n");
  // -1234.4 gives -1234. The sign has to survive, which a conversion through an unsigned type
  // would lose.
  EXPECT_EQ(run("ADC.CHAN4.COUNTS?").reply, "-1234\r\n");  // counts are signed
  EXPECT_EQ(run("BAG.ADC.PSI?").reply, "3.5\r\n");
  EXPECT_EQ(run("ADC.CHAN1.RESOLUTION?").reply, run("ADC.RESOLUTION?").reply);
}

// ---- GPIO -----------------------------------------------------------------------------

TEST_F(Console, GpioIsDrivenInIdleOnly) {
  EXPECT_EQ(run("GPIO.SA1=1").reply, "1\r\n");
  EXPECT_EQ(level("SA1"), 1);
  EXPECT_EQ(run("gpio.sa1?").reply, "1\r\n");
  EXPECT_EQ(run("GPIO.SA1=0").reply, "0\r\n");
  EXPECT_EQ(level("SA1"), 0);
  env.take_errors();
  // An argument that is no valid level drives nothing. The line stays at 0, the reply shows it,
  // and the error store gets a record.
  EXPECT_EQ(run("GPIO.SA1=x").reply, "0\r\n");
  EXPECT_TRUE(has_record(env.take_errors(), "commands", 991, ERR_GENERIC, 0));

  // Puts the machine out of IDLE by writing the state directly, without starting it, so that the
  // handler's own state check is what gets tested.
  sc()->cur_state = RUN_SAMPLES;
  // The refusal is silent: the code is 0, the reply is empty and the line does not move. A client
  // can tell it from success by the missing level.
  const answer a = run("GPIO.SA1=1");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.reply, "");
  EXPECT_EQ(level("SA1"), 0);
  EXPECT_EQ(run("GPIO.SA1?").reply, "0\r\n");  // reading is always allowed
  EXPECT_EQ(run("OPENALLSOL?").reply, "");
  EXPECT_EQ(level("INLET_SOL"), 0);
}

TEST_F(Console, ValveGroupsActInIdleAndAnswerNothing) {
  // These commands answer nothing in IDLE, just as OPENALLSOL does when refused outside it, so the
  // level of SA4 is queried to see whether the group really moved.
  EXPECT_EQ(run("OPENALLMODULESOL?").reply, "");
  EXPECT_EQ(run("GPIO.SA4?").reply, "1\r\n");
  EXPECT_EQ(run("CLOSEALLMODULESOL?").reply, "");
  EXPECT_EQ(run("GPIO.SA4?").reply, "0\r\n");
}

TEST_F(Console, PumpFromTheConsoleStopsOnCancel) {
  // A fatal check inside a helper returns from the helper alone. This wrapper ends the test as
  // well, which would otherwise go on with a machine that did not start.
  ASSERT_NO_FATAL_FAILURE(start_machine());
  EXPECT_EQ(run("GPIO.PP=1").reply, "1\r\n");
  EXPECT_EQ(level("PP"), 1);
  // The pump line is checked straight after this command with no pass of the control loop between,
  // so the cancel itself has to drop the line.
  EXPECT_EQ(run("HCANCEL?").reply, "");
  EXPECT_EQ(level("PP"), 0);
  EXPECT_EQ(run("GPIO.PP?").reply, "0\r\n");
}

// ---- state machine --------------------------------------------------------------------

TEST_F(Console, StEqualsStartsARegisteredState) {
  rig::scripted_state vessel(1, 60000);
  sc()->set_state(VESSEL_TEST, &vessel);
  ASSERT_NO_FATAL_FAILURE(start_machine());
  // The request just notes the next state. The change takes place in a later pass, so the reply
  // still names IDLE while ST.NEXT already names the new state.
  EXPECT_EQ(run("ST=1").reply, "IDLE\r\n");  // the state running now
  EXPECT_EQ(run("ST.NEXT?").reply, "VESSEL TEST\r\n");
  ASSERT_GT(passes_until([&] { return sc()->cur_state == VESSEL_TEST; }, 200), 0);
  EXPECT_EQ(run("ST?").reply, "1\r\n");
  EXPECT_EQ(run("ST.CURRENT?").reply, "VESSEL TEST\r\n");
  EXPECT_EQ(run("ST.PREVIOUS?").reply, "IDLE\r\n");
  EXPECT_EQ(run("ST.SS?").reply, "SCRIPT_0\r\n");
  EXPECT_EQ(run("ST.SSE?").reply, "0\r\n");
  EXPECT_EQ(run("CANCEL?").reply, "");
  ASSERT_GT(passes_until([&] { return sc()->cur_state == IDLE; }, 50), 0);
  // One CANCEL must reach the running state exactly once, even though several passes may go by
  // before IDLE is back.
  EXPECT_EQ(vessel.cancels, 1);
}

// Numbers that name no acceptable state are answered with the current state and leave the next
// state alone. Text that does not convert ends the handler before its reply, so nothing is
// written, although the code is still 0.
TEST_F(Console, StRequestsOutOfRangeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(start_machine());
  EXPECT_EQ(run("ST=9").reply, "IDLE\r\n");
  EXPECT_EQ(run("ST=-1").reply, "IDLE\r\n");
  EXPECT_EQ(run("ST.NEXT?").reply, "IDLE\r\n");
  const answer a = run("ST=abc");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.reply, "");
}

TEST_F(Console, StopwatchesReadZeroWhenStopped) {
  EXPECT_EQ(run("ST.TSB?").reply, "0\r\n");
  ASSERT_NO_FATAL_FAILURE(start_machine());
  pass(250);
  // The exact 250 depends on pass(250) moving the bench's clock by that amount, with no time added
  // between the start and the query.
  EXPECT_EQ(run("ST.TST?").reply, "250\r\n");
}

TEST_F(Console, BagFillAndItsSentinel) {
  // BAG alone is short for BAG.FBAG. Once the fill is marked unknown the reply becomes -1.234, a
  // negative figure that can't be taken for a real fill level.
  EXPECT_EQ(run("BAG?").reply, run("BAG.FBAG?").reply);
  run("BAG.FBAG_UNK=1");
  EXPECT_EQ(run("BAG?").reply, "-1.234\r\n");
  EXPECT_EQ(run("BAG.FBAG_MAX?").reply, std::to_string(ctrl()->calc_max_bag_capacity_ms()) + "\r\n");
  EXPECT_EQ(run("BAG.FBAG_MS=5").rc, 12);  // read only
}

// ---- error store ------------------------------------------------------------------------

TEST_F(Console, ErrorStoreThroughTheConsole) {
  env.take_errors();
  EXPECT_EQ(run("ERR?").reply, "");
  EXPECT_EQ(run("ERR.COUNT?").reply, "0\r\n");
  EXPECT_EQ(run("TEST_ERR=5").reply, "");
  // Code 0 writes no record, which is why the count after both commands is 1 and not 2.
  EXPECT_EQ(run("TEST_ERR=0").reply, "");
  EXPECT_EQ(run("ERR.COUNT?").reply, "1\r\n");
  // Reading a record takes it out of the store: the later ERR? answers the next record and not
  // this one again.
  EXPECT_EQ(run("ERR.NEXT?").reply, "#:5 commands:line=2335 count=1 info=0\r\n");
  // Text that is no number still leaves a record, but one of its own, with code 67 and another
  // call site than the record asked for with 5.
  EXPECT_EQ(run("TEST_ERR=zz").reply, "");
  EXPECT_EQ(run("ERR?").reply, "#:67 commands:line=2331 count=1 info=0\r\n");
  EXPECT_EQ(run("ST.TCS=abc").rc, 0);
  EXPECT_EQ(run("ERR?").reply, "#:1 command_parser:line=77 count=1 info=0\r\n");
}

// ---- a full disk ---------------------------------------------------------------------------

// A setting the controller cannot save answers an error line and the value still in force,
// in memory and in the file alike (a file-size limit stands in for the full disk).
TEST_F(Console, SettingThatCannotBeSavedAnswersAnErrorAndTheValueInForce) {
  const struct {
    std::string set, query, before;
  } rows[] = {
      {"ST.TCS=2800", "ST.TCS?", std::to_string(DEFAULT_STATE_CFG.sol_close_time_ms)},
      {"ST.PEH=-1.5", "ST.PEH?", "-2.5"},
      {"CFG.SF6.MAX=5", "CFG.SF6.MAX?", run("CFG.SF6.MAX?").reply.substr(0, run("CFG.SF6.MAX?").reply.size() - 2)},
      {"ID=NEWNAME", "ID?", ctrl()->cfg.ID},
      {"PUMP_RUN_TIME=77", "PUMP_RUN_TIME?", std::to_string(ctrl()->cfg.pump_run_time_s)},
  };
  const std::string file_before = env.read_file(zul::CTRL_CFG_FILE);
  // Makes sure that the 64-byte limit set below is really too small for this file. With a missing
  // or tiny file the saves could succeed and the test would prove nothing.
  ASSERT_GT(file_before.size(), 200u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.set);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the file-size limit raises SIGXFSZ, which ends the process by default. When it
    // is ignored the write fails with an error instead, and that is the path to be tested.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = old;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be restored without
    // privileges. The limit applies to regular files, so the reply on the pseudo-terminal still
    // comes through whole.
    full.rlim_cur = 64;  // no configuration file fits
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const answer a = run(r.set);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Put back after the limit has been raised again, so no write in between can meet the default
    // action and end the test run.
    std::signal(SIGXFSZ, old_handler);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.reply, "Error 63: not saved; the value in force:\r\n" + r.before + "\r\n");
    // The failed save must also be undone in memory. Otherwise the query would show the new value,
    // and the next successful save would write a setting that was reported as not saved.
    EXPECT_EQ(run(r.query).reply, r.before + "\r\n");
    EXPECT_EQ(env.read_file(zul::CTRL_CFG_FILE), file_before);
  }
  // With room again the same line is saved and answered as ever.
  EXPECT_EQ(run("ST.TCS=2800").reply, "2800\r\n");
  EXPECT_EQ(saved_cfg()["SYS"]["state_cfg"]["sol_close_time_ms"], 2800);
}

// ---- access-coded -----------------------------------------------------------------------

TEST_F(Console, ResetDefaultsNeedsTheExactCode) {
  // A value other than the default serves as the witness: if one of the wrong codes worked, the
  // 4242 would be gone. They cover wrong case, one letter short, one too many, empty and a leading
  // blank.
  run("ST.TCS=4242");
  for (const char* wrong : {"trombel", "TROMBE", "TROMBELL", "", " TROMBEL"})
    EXPECT_EQ(run(std::string("ST.RESET_DEF=") + wrong).reply, "") << wrong;
  EXPECT_EQ(run("ST.TCS?").reply, "4242\r\n");
  EXPECT_EQ(run("ST.RESET_DEF=TROMBEL").reply, "1\r\n");
  EXPECT_EQ(run("ST.TCS?").reply, std::to_string(DEFAULT_STATE_CFG.sol_close_time_ms) + "\r\n");
}

TEST_F(Console, AccessCodesComeFromTheirOwnPrivateFile) {
  const std::string path = env.path(CONSOLE_CFG_FILE);
  // Written with the defaults on first use, readable by the controller's user only.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  env.write_file(CONSOLE_CFG_FILE, R"({"console_access_code": "Open-Sesame", "speed_access_code": "Zip"})");
  ::chmod(path.c_str(), 0644);
  reload_console_settings();
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // With own codes in the file the shipped one is just a wrong code and gets silence, not the
  // message for codes that are not set.
  EXPECT_EQ(run("ST.RESET_DEF=TROMBEL").reply, "");
  EXPECT_EQ(run("ST.RESET_DEF=Open-Sesame").reply, "1\r\n");
  testing::internal::CaptureStdout();
  run("ADMIN.SPEED=QEX");
  EXPECT_EQ(ctrl()->cfg.state_cfg.module_cfg[MODULE_COMMON::H2O].minst_ms, 270000u);
  run("ADMIN.SPEED=Zip");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ctrl()->cfg.state_cfg.module_cfg[MODULE_COMMON::H2O].minst_ms, 5000u);
  // The output of the command is captured so that it can be searched: the typed code must not show
  // up in it.
  EXPECT_EQ(out.find("Zip"), std::string::npos);
  // An empty code in the file is no code: it opens the command to nobody, the shipped one included.
  env.write_file(CONSOLE_CFG_FILE, R"({"console_access_code": ""})");
  reload_console_settings();
  EXPECT_EQ(run("ST.RESET_DEF=").reply, kCodesUnset);
  EXPECT_EQ(run("ST.RESET_DEF=TROMBEL").reply, kCodesUnset);
}

// A damaged settings file keeps its .bad copy and leaves every access-coded command refused,
// after a restart too, until a service engineer sets new codes with the tool.
TEST_F(Console, DamagedSettingsNeverBringBackTheShippedCodes) {
  const std::string path = env.path(CONSOLE_CFG_FILE);
  std::vector<std::vector<std::string>> calls;
  set_command_runner([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return 1;
  });
  // The text breaks off inside the second key. The first code is complete, yet it must not be used
  // either, which the line with Own-Code checks below.
  env.write_file(CONSOLE_CFG_FILE, R"({"console_access_code": "Own-Code", "speed_acc)");
  testing::internal::CaptureStdout();
  reload_console_settings();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("access-coded commands are refused until new codes are set"), std::string::npos) << out;
  EXPECT_EQ(env.read_file(std::string(CONSOLE_CFG_FILE) + ".bad"), R"({"console_access_code": "Own-Code", "speed_acc)");
  run("ST.TCS=4242");
  env.take_errors();
  // The second round follows a reload, which reads the file that replaced the damaged one. If that
  // were taken for a missing file, the defaults would come back and TROMBEL would work again.
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    for (const char* line : {"ST.RESET_DEF=TROMBEL", "LINUX_TERM=TROMBEL", "ADMIN.SPEED=QEX", "ST.RESET_DEF=Own-Code"})
      EXPECT_EQ(run(line).reply, kCodesUnset) << line;
    // Taking the records empties the store, so the second round has to produce its own.
    EXPECT_TRUE(has_record(env.take_errors(), COMMANDS_SRC, CMD_LINE_CODES_UNSET, ERR_CFG_READ, 0));
    EXPECT_EQ(run("ST.TCS?").reply, "4242\r\n");
    EXPECT_EQ(ctrl()->cfg.state_cfg.module_cfg[MODULE_COMMON::H2O].minst_ms, 270000u);
    EXPECT_TRUE(calls.empty());
    reload_console_settings();  // as a restarted controller
  }
  // The engineer's tool sets new codes; the controller takes them at the next command.
  const std::string code_file = env.path("/tmp/code.txt");
  for (const auto& which : {std::pair<std::string, std::string>{"console", "New-Console-7"}, {"speed", "Fast-3"}}) {
    // The temporary stream is closed at the end of this statement, so the code is on disk before
    // the tool reads it.
    std::ofstream(code_file) << which.second << "\n";
    const zul_test::run_result r =
        zul_test::run_tool(ZUL_TOOL_EMULATOR, ZUL_CONSOLE_CODES_TOOL, {which.first}, code_file);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find(which.second), std::string::npos);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No reload comes before this line: the command itself has to pick up the new codes. The empty
  // reply, in place of the message for codes not set, already shows that it did.
  EXPECT_EQ(run("ST.RESET_DEF=TROMBEL").reply, "");
  EXPECT_EQ(run("ST.RESET_DEF=New-Console-7").reply, "1\r\n");
  testing::internal::CaptureStdout();
  run("ADMIN.SPEED=Fast-3");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ctrl()->cfg.state_cfg.module_cfg[MODULE_COMMON::H2O].minst_ms, 5000u);
  // The damaged original is still there for inspection.
  EXPECT_EQ(env.read_file(std::string(CONSOLE_CFG_FILE) + ".bad"), R"({"console_access_code": "Own-Code", "speed_acc)");
}

TEST_F(Console, CodesToolRefusesWhatALineCannotCarry) {
  const std::string before = env.read_file(CONSOLE_CFG_FILE);
  const std::string code_file = env.path("/tmp/code.txt");
  // The cases sit at the edges of what a code may be: no character at all, a blank inside, 65
  // characters where 64 is the limit, and a tab, which counts as a blank. Exit code 1 stands for a
  // refused code and 2 for an unknown code name, and both must leave the file unchanged.
  for (const std::string& bad : std::vector<std::string>{"", "two words", std::string(65, 'x'), "tab\tin"}) {
    std::ofstream(code_file) << bad << "\n";
    const zul_test::run_result r = zul_test::run_tool(ZUL_TOOL_EMULATOR, ZUL_CONSOLE_CODES_TOOL, {"console"}, code_file);
    EXPECT_EQ(r.exit_code, 1) << bad;
  }
  EXPECT_EQ(zul_test::run_tool(ZUL_TOOL_EMULATOR, ZUL_CONSOLE_CODES_TOOL, {"other"}).exit_code, 2);
  EXPECT_EQ(env.read_file(CONSOLE_CFG_FILE), before);
}

// Whatever stands in the place of the settings file is refused at once, without opening a
// FIFO, reading a device or following a link (whose target keeps its mode), and kept aside.
TEST_F(Console, SettingsFileThatIsNoPlainFileNeitherHangsNorGrowsNorFollowsALink) {
  const std::string path = env.path(CONSOLE_CFG_FILE);
  const std::string target = env.path("/data/other_secret.json");
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a link to a device", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
      {"a link to a file", [&] {
         env.write_file("/data/other_secret.json", R"({"console_access_code": "LINKED", "speed_access_code": "L"})");
         ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
         ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
       }},
      {"a 50 MB file", [&] {
         // The padding is blanks before the closing brace, which JSON allows, so the file would
         // parse if it were read in full. It has to be refused for its size and not for its
         // syntax.
         std::ofstream out(path, std::ios::binary);
         const std::string chunk(1 << 20, ' ');
         out << "{\"console_access_code\": \"HUGE\"";
         for (int i = 0; i < 50; ++i) out << chunk;
         out << "}";
       }},
  };
  // The peak does not fall when memory is freed, so it would reveal a file that was read whole and
  // released again before the check.
  const long peak_before = peak_rss_kb();
  ASSERT_GT(peak_before, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    ::unlink((path + ".bad").c_str());
    ASSERT_NO_FATAL_FAILURE(c.make());
    struct stat made {};
    // lstat looks at the link itself. stat would follow it to the device or the target and compare
    // the wrong type.
    ASSERT_EQ(::lstat(path.c_str(), &made), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reload_console_settings();
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Console settings unusable"), std::string::npos) << out;
    // Kept aside as it was, not read through.
    struct stat st {};
    ASSERT_EQ(::lstat((path + ".bad").c_str(), &st), 0);
    // Compares the file type bits of the .bad entry with those noted before the reload: a FIFO
    // must still be a FIFO and a link still a link, which shows that it was moved aside and not
    // copied.
    EXPECT_EQ(st.st_mode & S_IFMT, made.st_mode & S_IFMT);
    // Neither what it pointed to nor the shipped codes.
    EXPECT_EQ(console_settings().console_access_code, "");
    EXPECT_EQ(console_settings().speed_access_code, "");
  }
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Narrowing the settings file to 0600 through the link would have changed this target, because
  // chmod follows links.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Nothing of the 50 MB was held.
  EXPECT_LT(peak_rss_kb() - peak_before, 8 * 1024);
}

TEST_F(Console, SpeedSetsShortTimingsInMemoryOnly) {
  const std::string before = env.read_file(zul::CTRL_CFG_FILE);
  testing::internal::CaptureStdout();
  // The warning reaches the console that typed it, not only the log.
  EXPECT_EQ(run("ADMIN.SPEED=QEX").reply,
            "Test timings set to 5 s in memory; the next configuration save keeps them\r\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("the next configuration save keeps them"), std::string::npos) << out;
  EXPECT_EQ(out.find("QEX"), std::string::npos);
  const ZUL_STATE_CFG& s = ctrl()->cfg.state_cfg;
  for (MODULE_COMMON::module_t t : {MODULE_COMMON::DC, MODULE_COMMON::H2O, MODULE_COMMON::O2}) {
    EXPECT_EQ(s.module_cfg[t].minst_ms, 5000u);
    EXPECT_EQ(s.module_cfg[t].maxst_ms, 5000u);
    EXPECT_EQ(s.module_cfg[t].max_gathertm_ms, 5000u);
  }
  EXPECT_EQ(s.heat_bt_tm, 5000u);
  EXPECT_EQ(s.heat_dt_tm, 5000u);
  EXPECT_EQ(s.heat_bft_tm, 5000u);
  // The file must be byte for byte the same although memory has changed. A later save by any other
  // setting would write these short times too, which is what the reply warns about.
  EXPECT_EQ(env.read_file(zul::CTRL_CFG_FILE), before);
  EXPECT_EQ(run("ADMIN.SPEED=qex").reply, "");
}

TEST_F(Console, AccessCodeComparison) {
  EXPECT_TRUE(access_code_matches("TROMBEL", "TROMBEL"));
  EXPECT_FALSE(access_code_matches("TROMBEl", "TROMBEL"));
  // The s suffix makes a string of eight characters with the zero byte included. A comparison that
  // stopped at the zero byte, as C string functions do, would call the two equal.
  EXPECT_FALSE(access_code_matches("TROMBEL\0"s, "TROMBEL"));
  EXPECT_FALSE(access_code_matches("", ""));  // an empty code opens nothing
  EXPECT_FALSE(access_code_matches("TROM", "TROMBEL"));
}

// ---- LINUX_TERM ---------------------------------------------------------------------------

TEST_F(Console, LinuxTermWrongCodeAnswersAnEmptyLine) {
  std::vector<std::vector<std::string>> calls;
  set_command_runner([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return 0;
  });
  // A wrong code here answers two line ends, unlike ST.RESET_DEF, which stays silent. The
  // recording runner shows that no program was started.
  EXPECT_EQ(run("LINUX_TERM=trombel").reply, "\r\n\r\n");
  EXPECT_TRUE(port->isOpen());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Console, LinuxTermOnAPortThatIsNoConsoleAnswersAnEmptyLine) {
  std::vector<std::vector<std::string>> calls;
  set_command_runner([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return 0;
  });
  // The same device, but not by a configured console name.
  port = std::make_unique<TimeoutSerial>(pty.slave_path(), 115200);
  // The code is right and the device is the same one, but the port was opened by the terminal's
  // own path. The name the port was opened with decides whether it may be handed over.
  EXPECT_EQ(run("LINUX_TERM=TROMBEL").reply, "\r\n\r\n");
  EXPECT_TRUE(calls.empty());
}

TEST_F(Console, LinuxTermHandsThePortToTheGetty) {
  std::vector<std::vector<std::string>> calls;
  set_command_runner([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    // Checked from inside the runner, because the order counts: the port must be closed before the
    // getty is started, not after.
    EXPECT_FALSE(port->isOpen());  // the getty gets the port to itself
    return 0;
  });
  const answer a = run("LINUX_TERM=TROMBEL");
  EXPECT_EQ(a.rc, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{env.path("/bin/systemctl"), "start", "serial-getty@ttyS2"}));
  // After success the port stays closed. run() then skips its marker and returns an empty reply,
  // so this check and the recorded call are the evidence.
  EXPECT_FALSE(port->isOpen());
}

// The program runs by its path under the root (the simulated stand-in records the request):
// a "systemctl" found first in PATH is never started.
TEST_F(Console, LinuxTermRunsTheStandInUnderTheRootNeverOneFromPath) {
  const std::string fake_dir = env.path("/elsewhere");
  ASSERT_EQ(zul::make_dirs(fake_dir), 0);
  // If it were ever started, this program would leave a file named from_path, and the last check
  // of the test looks for that file. No runner is set in this test, so the default one really
  // starts programs.
  env.write_file("/elsewhere/systemctl", "#!/bin/sh\necho ran >\"$ZUL_ROOT/run/from_path\"\n");
  ASSERT_EQ(::chmod((fake_dir + "/systemctl").c_str(), 0755), 0);
  const char* old_path = std::getenv("PATH");
  // Copied into a string at once, since setenv may invalidate the pointer that getenv returned.
  // The copy is needed twice: to extend PATH and to restore it.
  const std::string saved_path = old_path != nullptr ? old_path : "";
  ::setenv("PATH", (fake_dir + ":" + saved_path).c_str(), 1);
  // Without the stand-in nothing runs: the swap fails and the console comes back.
  EXPECT_EQ(run("LINUX_TERM=TROMBEL").reply, "Console swap failed\r\n\r\n");
  ASSERT_TRUE(port->isOpen());
  // With it (as the simulated instrument installs it) the request is recorded.
  ASSERT_EQ(zul::make_dirs(env.path("/bin")), 0);
  {
    // The block closes both streams before the program is used. An open output stream could leave
    // data unwritten, and Linux refuses to execute a file that is still open for writing.
    std::ifstream in(ZUL_SYSTEMCTL_STANDIN, std::ios::binary);
    std::ofstream out(env.path("/bin/systemctl"), std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(::chmod(env.path("/bin/systemctl").c_str(), 0755), 0);
  const answer a = run("LINUX_TERM=TROMBEL");
  ::setenv("PATH", saved_path.c_str(), 1);
  EXPECT_EQ(a.rc, 0);
  EXPECT_FALSE(port->isOpen());
  EXPECT_EQ(env.read_file("/run/systemctl.log"), "start serial-getty@ttyS2\n");
  EXPECT_NE(::access(env.path("/run/from_path").c_str(), F_OK), 0);
}

TEST_F(Console, LinuxTermFailureReopensThePort) {
  set_command_runner([](const std::vector<std::string>&) { return 1; });
  EXPECT_EQ(run("LINUX_TERM=TROMBEL").reply, "Console swap failed\r\n\r\n");
  EXPECT_TRUE(port->isOpen());
  // A reply arriving after the failed hand-over shows that the port is not just open again but
  // usable.
  EXPECT_EQ(run("VERSION?").reply, "1.0\r\n");
}
