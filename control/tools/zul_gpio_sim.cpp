// zul_gpio_sim: looks at and changes the simulated GPIO chips (the ZUL_GPIO_SIM state).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpio_sim.h"
#include "zul_paths.h"

namespace {

using zul::gpio_sim::state;

// The caller picks the stream: stdout when help was asked for, stderr after a mistake, so a script
// that captures stdout never takes this text for a result. The path shown is the default one, even
// when --state named another.
void usage(FILE* to) {
  std::fprintf(to,
               "usage: zul_gpio_sim [--state PATH] COMMAND\n"
               "  show                        requested lines, lines with faults, missing chips\n"
               "  get   <line>                print the physical level (0 or 1)\n"
               "  set   <line> <0|1>          set the physical level\n"
               "  fault <line> <none|refuse|set|read|stuck0|stuck1>...\n"
               "                              replace the line's faults with those given\n"
               "  chip  <chip> <missing|present>\n"
               "  create                      make a fresh state file\n"
               "<line> is the name a program requested it by, as show prints it (PP, BAG_SOL, MUX_EN),\n"
               "or <chip> <number>; <chip> is a label (gpio-0-31, gpio-32-63, gpio-64-95, gpio-96-127,\n"
               "1-0020) or 0-4.\n"
               "The state file is --state PATH, else $ZUL_GPIO_SIM (now \"%s\").\n",
               zul::gpio_sim_path().c_str());
}

// Gives 2 for a wrong command line, so callers can write "return bad(...)". Status 1 is used only
// when the state file cannot be opened or made.
int bad(const std::string& why) {
  std::fprintf(stderr, "zul_gpio_sim: %s\n", why.c_str());
  usage(stderr);
  return 2;
}

// Takes plain decimal digits only, so a sign, a space or a hex prefix is refused. *out is written
// only on success.
bool parse_uint(const std::string& text, unsigned max_exclusive, unsigned* out) {
  // At most three digits keep v at 999 or less, so the sum below cannot overflow. "007" passes as
  // 7, while "0007" is refused for its length.
  if (text.empty() || text.size() > 3) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  // The limit is a count, not the highest number: with 32 lines, "31" passes and "32" fails.
  if (v >= max_exclusive) return false;
  *out = v;
  return true;
}

// Parses "<chip> <line>"; prints the reason and returns false when either is unknown.
bool parse_chip_line(const std::string& chip_text, const std::string& line_text, unsigned* chip, unsigned* line) {
  const int c = state::chip_index(chip_text);
  // A negative index means unknown and must be caught before the casts to unsigned below, which
  // would turn it into a huge chip number.
  if (c < 0) {
    std::fprintf(stderr, "zul_gpio_sim: unknown chip '%s'\n", chip_text.c_str());
    return false;
  }
  if (!parse_uint(line_text, state::line_count(unsigned(c)), line)) {
    std::fprintf(stderr, "zul_gpio_sim: chip %s has no line '%s' (0-%u)\n", state::label(unsigned(c)).c_str(),
                 line_text.c_str(), state::line_count(unsigned(c)) - 1);
    return false;
  }
  *chip = unsigned(c);
  return true;
}

int show(const state& s) {
  std::printf("consumer: the name the holding program requested the line by; al: 1 when active low;\n"
              "level: physical level; logical: the value the program reads and drives (level, inverted\n"
              "when active low); faults: injected faults; pid: the holding process\n");
  std::printf("%-12s %4s  %-31s %3s %5s %7s  %-12s %s\n", "chip", "line", "consumer", "al", "level", "logical",
              "faults", "pid");
  for (unsigned c = 0; c < zul::gpio_sim::CHIP_COUNT; ++c) {
    for (unsigned n = 0; n < state::line_count(c); ++n) {
      const auto info = s.line(c, n);
      // A free line is still listed when it has a fault, because an injected fault would otherwise
      // stay hidden until some program requested the line.
      if (!info || (!info->held && info->faults == zul::gpio_sim::FAULT_NONE)) continue;
      if (info->held) {
        std::printf("%-12s %4u  %-31s %3d %5d %7d  %-12s %d\n", info->label.c_str(), n, info->consumer.c_str(),
                    info->active_low ? 1 : 0, info->level, info->logical(),
                    zul::gpio_sim::fault_text(info->faults).c_str(), info->owner_pid);
      } else {
        // Without a holder there is no consumer, polarity, logical value or pid, so dashes stand
        // in. The column widths must match those of the held row and the heading.
        std::printf("%-12s %4u  %-31s %3s %5d %7s  %-12s %s\n", info->label.c_str(), n, "(free)", "-", info->level,
                    "-", zul::gpio_sim::fault_text(info->faults).c_str(), "-");
      }
    }
  }
  for (unsigned c = 0; c < zul::gpio_sim::CHIP_COUNT; ++c)
    if (s.chip_missing(c)) std::printf("chip %s missing\n", state::label(c).c_str());
  return 0;
}

}  // namespace

// Checks the command word and the rough argument count before the state file is touched. Checks
// that depend on how the line was named come after it is open.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string path;
  // --state counts only as the first argument. Once it and its path are erased, args[0] is the
  // command on either route.
  if (!args.empty() && args[0] == "--state") {
    if (args.size() < 2 || args[1].empty()) return bad("--state needs a path");
    path = args[1];
    args.erase(args.begin(), args.begin() + 2);
  } else {
    path = zul::gpio_sim_path();
  }
  if (args.empty()) return bad("no command");
  // Answered before the path is checked, so help works with no state file configured.
  if (args[0] == "-h" || args[0] == "--help") {
    usage(stdout);
    return 0;
  }
  if (path.empty()) return bad("no state file: give --state PATH or set ZUL_GPIO_SIM");

  const std::string& cmd = args[0];
  // The fewest arguments each takes (a line by name); exact counts are checked below.
  const size_t want = cmd == "show" || cmd == "create" ? 1
                      : cmd == "get"                   ? 2
                      : cmd == "set"                   ? 3
                      : cmd == "chip"                  ? 3
                      : cmd == "fault"                 ? 3
                                                       : 0;
  if (want == 0) return bad("unknown command '" + cmd + "'");
  const bool exact = cmd == "show" || cmd == "create" || cmd == "chip";
  // For the commands that take a line, want is only a lower limit: "set PP 1" has three words,
  // "set 0 5 1" has four. The next test sets the upper limit for get and set; fault has none,
  // since it takes a list.
  if (exact ? args.size() != want : args.size() < want) return bad("wrong arguments for '" + cmd + "'");
  if ((cmd == "get" && args.size() > 3) || (cmd == "set" && args.size() > 4))
    return bad("wrong arguments for '" + cmd + "'");

  std::string why;
  auto s = cmd == "create" ? state::create_fresh(path, &why) : state::open(path, &why);
  if (!s) {
    std::fprintf(stderr, "zul_gpio_sim: %s\n", why.c_str());
    return 1;
  }

  if (cmd == "create") return 0;
  if (cmd == "show") return show(*s);
  if (cmd == "chip") {
    const int c = state::chip_index(args[1]);
    if (c < 0) return bad("unknown chip '" + args[1] + "'");
    if (args[2] != "missing" && args[2] != "present") return bad("chip takes 'missing' or 'present'");
    s->set_chip_missing(unsigned(c), args[2] == "missing");
    return 0;
  }
  unsigned chip = 0, line = 0;
  size_t next = 3;  // the first argument after the line
  // Chip names win over consumer names, so a line requested under a name like "0" can be reached
  // only by chip and number.
  if (state::chip_index(args[1]) < 0) {
    // A line by the name show prints.
    const auto held = s->find_consumer(args[1]);
    if (!held) return bad("no chip '" + args[1] + "' and no line requested by that name (show lists them)");
    chip = held->chip;
    line = held->line;
    // Where the remaining arguments begin depends on the form: in "fault PP refuse" the faults
    // start at index 2, in "fault 0 5 refuse" at index 3.
    next = 2;
  } else if (args.size() < 3 || !parse_chip_line(args[1], args[2], &chip, &line)) {
    usage(stderr);
    return 2;
  }
  if (cmd == "get") {
    if (args.size() != next) return bad("wrong arguments for 'get'");
    std::printf("%d\n", s->level(chip, line));
    return 0;
  }
  if (cmd == "set") {
    if (args.size() != next + 1) return bad("wrong arguments for 'set'");
    if (args[next] != "0" && args[next] != "1") return bad("level must be 0 or 1");
    // This is the physical level: on an active-low line, 0 is what the program reads as 1.
    s->set_level(chip, line, args[next] == "1");
    return 0;
  }
  // "fault 0 5" names a line but no fault. Without this test the loop would not run and the line's
  // faults would be replaced by FAULT_NONE.
  if (args.size() <= next) return bad("wrong arguments for 'fault'");
  // The words are gathered into one mask and stored by a single call, so an unknown word leaves
  // the line's earlier faults as they were.
  uint32_t faults = zul::gpio_sim::FAULT_NONE;
  for (size_t i = next; i < args.size(); ++i) {
    const auto f = zul::gpio_sim::fault_from_text(args[i]);
    if (!f) return bad("unknown fault '" + args[i] + "'");
    faults |= *f;
  }
  if (!s->set_faults(chip, line, faults)) return bad("stuck0 and stuck1 exclude each other");
  return 0;
}
