// The interpreter on tables of its own: the descent that adds up addresses, the kinds,
// the two conversion records, and the helpers that convert, bound and mask.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "command_parser.h"
#include "commands.h"
#include "zul_test_env.h"

namespace {

// What the recording handlers saw.
struct call {
  std::string what;
  uintptr_t address;
  std::string arg;
};
std::vector<call> g_calls;

// Makes an address out of a plain number. Nothing here dereferences it: the handlers only cast it
// back to an integer, so a test can check the sum.
void* p(uintptr_t v) { return reinterpret_cast<void*>(v); }

void q(void* a, TimeoutSerial*) { g_calls.push_back({"q", reinterpret_cast<uintptr_t>(a), ""}); }
void s(void* a, std::string arg, TimeoutSerial*) { g_calls.push_back({"s", reinterpret_cast<uintptr_t>(a), arg}); }
void x(void* a, TimeoutSerial*) { g_calls.push_back({"x", reinterpret_cast<uintptr_t>(a), ""}); }
// Throws the type std::stoi throws for text without digits; too_big throws the one it uses for a
// number that does not fit an int.
void bad_number(void*, std::string, TimeoutSerial*) { throw std::invalid_argument("stoi"); }
void too_big(void*, std::string, TimeoutSerial*) { throw std::out_of_range("stoi"); }
void broken(void*, std::string, TimeoutSerial*) { throw std::runtime_error("broken"); }

// Columns as the tests exercise them: name, this level's share of the address, handler for '?',
// handler for '=', handler for a bare name, table below. A row named NULL ends the table.
const commandList__ Leaf[] = {
    {"V", p(1), q, s, nullptr, nullptr},
    {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr},
};
// B has no handler and is only a step down to Leaf; W can be queried but not set.
const commandList__ Middle[] = {
    {"B", p(100), nullptr, nullptr, nullptr, Leaf},
    {"W", p(7), q, nullptr, nullptr, nullptr},
    {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr},
};
const commandList__ Top[] = {
    {"A", p(10000), nullptr, nullptr, nullptr, Middle},
    {"RUN", p(3), nullptr, nullptr, x, nullptr},
    {"NUM", nullptr, nullptr, bad_number, nullptr, nullptr},
    {"BIG", nullptr, nullptr, too_big, nullptr, nullptr},
    {"BROKEN", nullptr, nullptr, broken, nullptr, nullptr},
    {"NULL", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"AFTER", nullptr, q, nullptr, nullptr, nullptr},  // past the end: never reached
};

// Runs one line against Top. The interpreter takes a writable char*, so the text goes into a
// buffer of its own, with the terminator added because the string's range does not include it.
int exec(const std::string& line) {
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back('\0');
  return FindExecuteCommand(buf.data(), Top, nullptr, nullptr, nullptr);
}

class Parser : public zul_test::env_fixture {
 protected:
  // The list is global and outlives a test; without this the counts and indices below would
  // include calls of earlier tests.
  void SetUp() override { g_calls.clear(); }
};

}  // namespace

TEST_F(Parser, AddressesAddUpAlongThePath) {
  // Lower case finds the same rows. A gives 10000, B 100 and V 1, so the handler receives 10101.
  EXPECT_EQ(exec("a.b.v?"), 0);
  EXPECT_EQ(exec("A.W?"), 0);
  EXPECT_EQ(exec("A.B.V=Mixed.Case?=1"), 0);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].what, "q");
  EXPECT_EQ(g_calls[0].address, 10000u + 100u + 1u);
  EXPECT_EQ(g_calls[1].address, 10000u + 7u);
  EXPECT_EQ(g_calls[2].what, "s");
  EXPECT_EQ(g_calls[2].address, 10101u);
  // Only the first '=' splits the line: the argument keeps its case, and its dot, '?' and second
  // '=' are not taken as syntax.
  EXPECT_EQ(g_calls[2].arg, "Mixed.Case?=1");
}

TEST_F(Parser, KindsAndEndsOfTables) {
  EXPECT_EQ(exec("run"), 0);  // no delimiter: the exec handler
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].what, "x");
  EXPECT_EQ(g_calls[0].address, 3u);
  // RUN has only the bare-name handler, so a query is refused with 12. The lines below fail alike:
  // the name is unknown, the path stops at a table, or the row lacks the handler asked for.
  EXPECT_EQ(exec("RUN?"), 12);
  EXPECT_EQ(exec("A?"), 12);
  EXPECT_EQ(exec("A"), 12);
  EXPECT_EQ(exec("A.B"), 12);
  EXPECT_EQ(exec("A.B.V"), 12);
  EXPECT_EQ(exec("A.W=1"), 12);
  EXPECT_EQ(exec("AFTER?"), 12);
  EXPECT_EQ(exec("NULL?"), 12);
  EXPECT_EQ(exec(std::string(64, 'A') + "?"), 12);
  // Still the single call made by "run": no refused line reached a handler.
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Parser, ConversionFailuresAreRecordedAndAnswerZero) {
  env.take_errors();
  EXPECT_EQ(exec("NUM=x"), 0);
  EXPECT_EQ(exec("BIG=1"), 0);
  const std::vector<_tav_err_t> errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "command_parser", PARSER_LINE_INVALID_ARG, ERR_GENERIC));
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "command_parser", PARSER_LINE_OUT_OF_RANGE, ERR_GENERIC));
  // Anything else is the caller's to handle.
  EXPECT_THROW(exec("BROKEN=1"), std::runtime_error);
}

TEST(ConsoleText, StrUpChangesOnlyLowerCaseLetters) {
  char text[] = "ab.Z?_9\xe9z";
  strUp(text, 6);
  EXPECT_STREQ(text, "AB.Z?_9\xe9z");  // only the first six looked at
  // The count exceeds the array's 10 bytes, so strUp has to stop at the terminator. The byte 0xe9
  // stays as it is, being no ASCII letter.
  strUp(text, 64);
  EXPECT_STREQ(text, "AB.Z?_9\xe9Z");
}

TEST(ConsoleText, UnsignedConversionTable) {
  struct row {
    const char* in;
    // Negative marks are free for this use because an unsigned result is never below 0. Parsing
    // stops at the first non-digit, so "1a" and "1e999" both give 1, while a minus before digits
    // is out of range even for "-0".
    long long out;  // -1: invalid_argument, -2: out_of_range
  } rows[] = {
      {"0", 0},          {"42", 42},        {" +7", 7},        {"1a", 1},  {"4294967295", 4294967295LL},
      {"4294967296", -2}, {"99999999999", -2}, {"-1", -2},      {"-0", -2}, {"abc", -1},
      {"", -1},          {"+", -1},         {"- 1", -1},       {"1e999", 1},
  };
  for (const row& r : rows) {
    if (r.out >= 0) {
      EXPECT_EQ(console_to_u32(r.in), static_cast<uint32_t>(r.out)) << r.in;
    } else if (r.out == -1) {
      EXPECT_THROW(console_to_u32(r.in), std::invalid_argument) << r.in;
    } else {
      EXPECT_THROW(console_to_u32(r.in), std::out_of_range) << r.in;
    }
  }
}

TEST(ConsoleText, MaskHidesEverythingAfterTheFirstEquals) {
  EXPECT_EQ(mask_console_line("LINUX_TERM=TROMBEL"), "LINUX_TERM=***");
  EXPECT_EQ(mask_console_line("A.B=c=d"), "A.B=***");
  EXPECT_EQ(mask_console_line("ST?"), "ST?");
  EXPECT_EQ(mask_console_line("X="), "X=***");
}

// A mistyped code is hidden however the line around it is split.
TEST(ConsoleText, MaskHidesTheArgumentOfAnAccessCodedCommandHoweverSplit) {
  // The separator itself survives, be it a blank, tab, '?', '=' or nothing at all. In the last row
  // the '=' comes first, so the cut falls there and not after LINUX_TERM.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"LINUX_TERM WRONGCODE4", "LINUX_TERM ***"},
      {"ADMIN.SPEED?WRONGCODE5", "ADMIN.SPEED?***"},
      {"admin.speed WRONGCODE6", "admin.speed ***"},
      {"LINUX_TERMWRONGCODE7", "LINUX_TERM***"},
      {"  st.reset_def\tWRONG8", "  st.reset_def\t***"},
      {"ADMIN . SPEED WRONG9", "ADMIN . SPEED ***"},
      {"ST.RESET_DEF=WRONG10", "ST.RESET_DEF=***"},
      {"LINUX_TERM", "LINUX_TERM"},  // nothing to hide
      {"ADMIN.SPEED?", "ADMIN.SPEED?"},
      {"ADMIN.DISABLE_MODS?", "ADMIN.DISABLE_MODS?"},
      {"M1=LINUX_TERM X", "M1=***"},
  };
  for (const auto& r : rows) EXPECT_EQ(mask_console_line(r.in), r.out) << r.in;
  for (const auto& r : rows) {
    const std::string shown = shown_console_line(r.in, 32);
    EXPECT_EQ(shown.find("WRONG"), std::string::npos) << shown;
  }
  // Shown lines are cut, and what a terminal would act on never passes.
  EXPECT_EQ(shown_console_line(std::string(40, 'A') + "?", 32), std::string(32, 'A') + "...");
  // The escape byte becomes '?', which leaves the rest of the sequence as harmless text; the final
  // '?' is the line's own.
  EXPECT_EQ(shown_console_line("\x1b[2JID?", 32), "?[2JID?");
}

TEST(ConsoleText, SettingTextsArePrintableAsciiWithoutSlash) {
  EXPECT_TRUE(console_text_ok("Dorn 4711-A.b_c"));
  EXPECT_TRUE(console_text_ok(""));
  EXPECT_FALSE(console_text_ok("a/b"));
  EXPECT_FALSE(console_text_ok("tab\there"));
  EXPECT_FALSE(console_text_ok("caf\xc3\xa9"));
  // The explicit length 5 carries the zero byte and the 'x' into the string; built from the
  // literal alone it would end at "nul" and be acceptable.
  EXPECT_FALSE(console_text_ok(std::string("nul\0x", 5)));
}
