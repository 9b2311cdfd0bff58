// zul_ui: the touch interface's side of the link, without Qt.
//
//   zul_ui send <command> [field=value ...]   write one command record
//   zul_ui watch [--count N] [--timeout-ms T] [--all-modules] [--results]
//                                            decode status records into lines
//   zul_ui run <function> [field=value ...] [--timeout-ms T]
//                                            start one function and print its result
//   zul_ui commands                          the command names and their fields
//
// send, watch and run need a controller on the IPC prefix: they only open the queues it made,
// and leave nothing behind when it is not there.
#include <fcntl.h>
#include <mqueue.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tav_shm.h"
#include "ui_decode.h"
#include "ui_link.h"
#include "ui_run.h"
#include "zul_clock.h"
#include "zul_paths.h"

namespace {

// What each command takes, by its code.
const char* command_fields(int32_t id) {
  // The slot mask is read bit by bit in the controller's process_cmd: mask=5 is binary 101 and
  // selects slots 0 and 2. For CMD_ZERO_SF6 only arg 0 asks for the adjustment there. These texts
  // are help output and check nothing, so they must be kept in step with the handler by hand.
  switch (id) {
    case CMD_RUN_SAMPLES:
      return "mask=<slots, bit n = slot n> h2o_units= temp_units= press_units= carrier=";
    case CMD_ZERO_SF6:
      return "arg=<0 adjust against the reference, 1 zero point>";
    case CMD_MODULE_AVG_COUNT:
      return "arg=<count>";
    case CMD_MODULE_AVG_BAND:
    case CMD_MODULE_TEST_MIN:
    case CMD_MODULE_TEST_MAX:
    case CMD_MODULE_STABILITY_THRESH:
    case CMD_SET_CF4_GAIN:
    case CMD_SET_CF4_OFFSET:
      return "value=<number>";
    default:
      return "";
  }
}

void list_commands(FILE* to) {
  std::fprintf(to, "commands (by number or name; the CMD_ prefix and case do not matter):\n");
  // The + 4 drops the "CMD_" that ui_cmd_name puts in front, so each id in this range needs a name
  // with that prefix.
  for (int32_t id = UI_CMD_FIRST; id <= UI_CMD_LAST; ++id)
    std::fprintf(to, "  %2d  %-28s %s\n", static_cast<int>(id), ui_cmd_name(id) + 4, command_fields(id));
}

// Goes to stdout when help was asked for and to stderr after wrong use, so a pipe on the normal
// output never receives it by mistake. The two %s take the function names first, then the prefix.
void usage(FILE* to) {
  std::fprintf(to,
               "usage: zul_ui send <command> [field=value ...]\n"
               "         writes one command to the controller; fields: mask|arg, value, h2o_units,\n"
               "         temp_units, press_units, carrier|sf6_carrier, id (the raw code); others stay 0\n"
               "       zul_ui watch [--count N] [--timeout-ms T] [--all-modules] [--results]\n"
               "         prints one line per status record (and one per connected module slot,\n"
               "         every slot with --all-modules; with --results also the results of the\n"
               "         function that ended last); stops after N records, or with status 1\n"
               "         when none came for T ms\n"
               "       zul_ui run <function> [field=value ...] [--timeout-ms T]\n"
               "         starts a function as the touch screen does and waits for its result\n"
               "         (default 300000 ms); prints it and exits 0 only on success\n"
               "         functions: %s\n"
               "         (it reads the status queue: another reader there takes some of the records)\n"
               "       zul_ui commands    the command names and what each takes\n"
               "       zul_ui --help\n"
               "The IPC prefix is $ZUL_IPC_PREFIX (now \"%s\"); the controller must run on it.\n",
               ui_function_names().c_str(), zul::ipc_prefix().c_str());
}

bool is_help(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

// Takes a whole decimal number of zero or more and leaves *out untouched on failure, so the
// caller's default survives. "12x" fails because end stops at the x, "" because end never moves,
// "-1" because of its sign.
bool parse_count(const char* s, long* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

// The controller makes both link queues when it starts. A tool only looks: it opens a
// queue that is there and never creates one.
bool controller_queue_present(const char* name) {
  const std::string full = zul::ipc_name(name);
  const mqd_t q = mq_open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Only ENOENT means that there is no controller. Another error, such as EACCES, counts as
  // present, so that the caller goes on to its own open and reports the code from there.
  if (q == static_cast<mqd_t>(-1)) return errno != ENOENT;
  mq_close(q);
  return true;
}

// Returns the exit status, so that callers can end with it in one statement: 1 is for failures at
// run time, 2 for wrong arguments.
int no_controller(const char* name) {
  std::fprintf(stderr,
               "zul_ui: no controller on IPC prefix \"%s\" (queue %s is not there): start zul_ctrl "
               "(./dorn run) or set ZUL_IPC_PREFIX to the prefix it runs on\n",
               zul::ipc_prefix().c_str(), zul::ipc_name(name).c_str());
  return 1;
}

int do_send(const std::vector<std::string>& args) {
  if (!args.empty() && is_help(args[0])) {
    usage(stdout);
    list_commands(stdout);
    return 0;
  }
  UI_CMD cmd;
  std::string error;
  // Parsed before the queue is looked for: a typing mistake gives status 2 whether or not a
  // controller is running.
  if (!parse_ui_cmd(args, &cmd, &error)) {
    std::fprintf(stderr, "zul_ui: %s\n", error.c_str());
    // rfind(text, 0) == 0 tests whether the message starts with the text. The choice hangs on the
    // wording of parse_ui_cmd's messages: reword them there and the command list is no longer
    // printed here.
    if (args.empty() || error.rfind("unknown command", 0) == 0 || error.rfind("command number", 0) == 0)
      list_commands(stderr);
    return 2;
  }
  if (!controller_queue_present(zul::UI_COMMAND_QUEUE)) return no_controller(zul::UI_COMMAND_QUEUE);
  // The last argument 1 opens the writing end; the controller opens the same queue with 0. Message
  // size and depth come from the constants both sides share.
  TAV_QUEUE q(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1);
  if (q.status != 0) {
    std::fprintf(stderr, "zul_ui: cannot open the command queue (code %d, %s; errno %d)\n", q.status,
                 get_err_str(static_cast<TAV_ERR_T>(q.status)), q.status_info);
    return 1;
  }
  const int r = q.write_queue(&cmd, sizeof cmd);
  if (r != 0) {
    std::fprintf(stderr, "zul_ui: command not sent (code %d, %s)\n", r, get_err_str(static_cast<TAV_ERR_T>(r)));
    return 1;
  }
  // "sent" means queued, no more. The controller sends no reply to a command; its effect shows in
  // the status records.
  std::printf("sent %s (%d)\n", ui_cmd_name(cmd.id), static_cast<int>(cmd.id));
  return 0;
}

int do_watch(const std::vector<std::string>& args) {
  // Zero stands for no limit in both, so --count 0 or --timeout-ms 0 behaves as if the option were
  // not given.
  long count = 0, timeout_ms = 0;
  bool all_modules = false, results = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (is_help(args[i])) {
      usage(stdout);
      return 0;
    } else if (args[i] == "--all-modules") {
      all_modules = true;
    } else if (args[i] == "--results") {
      // An option that ends the line without its value fails the i + 1 test and falls to the last
      // branch, where it is refused by name.
      results = true;
    } else if ((args[i] == "--count" || args[i] == "--timeout-ms") && i + 1 < args.size()) {
      long* dst = args[i] == "--count" ? &count : &timeout_ms;
      if (!parse_count(args[i + 1].c_str(), dst)) {
        std::fprintf(stderr, "zul_ui: %s takes a whole number, not '%s'\n", args[i].c_str(), args[i + 1].c_str());
        return 2;
      }
      ++i;
    } else {
      std::fprintf(stderr, "zul_ui: watch does not take '%s'\n", args[i].c_str());
      usage(stderr);
      return 2;
    }
  }
  if (!controller_queue_present(zul::UI_DATA_QUEUE)) return no_controller(zul::UI_DATA_QUEUE);
  TAV_QUEUE q(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
  if (q.status != 0) {
    std::fprintf(stderr, "zul_ui: cannot open the status queue (code %d, %s; errno %d)\n", q.status,
                 get_err_str(static_cast<TAV_ERR_T>(q.status)), q.status_info);
    return 1;
  }
  using clock = std::chrono::steady_clock;
  const auto quiet_note = std::chrono::seconds(3);
  // Silence is measured from here until the first record comes, and on the steady clock, so
  // setting the system time cannot cause or delay a timeout.
  auto last = clock::now();
  bool noted_quiet = false;
  long seen = 0;
  for (;;) {
    UI_DATA d;
    const int r = q.read_queue(&d, sizeof d);
    if (r == 0) {
      std::printf("%s\n", describe_ui_data(d).c_str());
      for (const std::string& row : describe_modules(d, all_modules)) std::printf("  %s\n", row.c_str());
      if (results)
        for (const std::string& row : describe_function_results(d)) std::printf("  %s\n", row.c_str());
      // Output into a pipe or file is buffered in blocks; without the flush a reader there would
      // see records late and in bursts.
      std::fflush(stdout);
      last = clock::now();
      noted_quiet = false;
      // Records are counted only when a limit is set: with --count 3 the third one ends the tool
      // with status 0.
      if (count > 0 && ++seen >= count) return 0;
      continue;
    }
    // 30 is the one nonzero code that means an empty queue here: it goes on to the silence checks
    // and the sleep. Any other code ends the tool.
    if (r != 30) {
      std::fprintf(stderr, "zul_ui: reading the status queue failed (code %d, %s)\n", r,
                   get_err_str(static_cast<TAV_ERR_T>(r)));
      return 1;
    }
    // With --timeout-ms 2000 the tool ends before the 3 s note is due; with 5000 the note comes
    // first, then the exit. A record restarts both and allows the note again.
    if (timeout_ms > 0 && clock::now() - last >= std::chrono::milliseconds(timeout_ms)) {
      std::fprintf(stderr, "zul_ui: no status record for %ld ms\n", timeout_ms);
      return 1;
    }
    // A queue left by a controller that has gone: say so once, and go on waiting.
    if (!noted_quiet && clock::now() - last >= quiet_note) {
      std::fprintf(stderr, "zul_ui: no status record for 3 s; is zul_ctrl running on IPC prefix \"%s\"?\n",
                   zul::ipc_prefix().c_str());
      noted_quiet = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a person's tool: simple polling
  }
}

int do_run(const std::vector<std::string>& args) {
  if (args.empty()) {
    usage(stderr);
    return 2;
  }
  if (is_help(args[0])) {
    usage(stdout);
    return 0;
  }
  const ui_function_t* f = ui_function_by_name(args[0]);
  if (f == nullptr) {
    std::fprintf(stderr, "zul_ui: unknown function %s (functions: %s)\n", args[0].c_str(), ui_function_names().c_str());
    return 2;
  }
  long timeout_ms = 300000;
  // The command goes in as its number, so the parser sees the same form as for send, and the
  // field=value arguments are checked by the same rules.
  std::vector<std::string> cmd_args{std::to_string(static_cast<int>(f->cmd))};
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--timeout-ms" && i + 1 < args.size()) {
      if (!parse_count(args[++i].c_str(), &timeout_ms)) {
        usage(stderr);
        return 2;
      }
    } else {
      cmd_args.push_back(args[i]);
    }
  }
  UI_CMD cmd;
  std::string error;
  if (!parse_ui_cmd(cmd_args, &cmd, &error)) {
    std::fprintf(stderr, "zul_ui: %s\n", error.c_str());
    return 2;
  }
  for (const char* q : {zul::UI_DATA_QUEUE, zul::UI_COMMAND_QUEUE})
    if (!controller_queue_present(q)) return no_controller(q);
  TAV_QUEUE data(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
  TAV_QUEUE commands(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1);
  if (data.status != 0 || commands.status != 0) {
    std::fprintf(stderr, "zul_ui: no controller on this IPC prefix (queues not open: %d, %d)\n", data.status,
                 commands.status);
    return 1;
  }
  // Records from before the request say nothing about it.
  UI_DATA d;
  // An old record could show this same function running; the follower would then take the next
  // idle record as the end of the new run and report earlier results. The emptying must therefore
  // come before the write.
  while (data.read_queue(&d, sizeof d) == 0) {
  }
  const int w = commands.write_queue(&cmd, sizeof cmd);
  if (w != 0) {
    std::fprintf(stderr, "zul_ui: command not sent (code %d%s)\n", w, w == 29 ? ", queue full" : "");
    return 1;
  }
  // The 5000 ms start time begins with the first record fed, not here. If no record comes, only
  // the deadline below ends the wait.
  ui_function_follower follower(f->state, 5000);
  // The limit covers start and run together. With --timeout-ms 0 the loop is never entered, though
  // the command has already been sent.
  const int64_t deadline = zul::mono_ms() + timeout_ms;
  while (zul::mono_ms() < deadline) {
    const int r = data.read_queue(&d, sizeof d);
    if (r == 30) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a person's tool: simple polling
      continue;
    }
    if (r != 0) {
      std::fprintf(stderr, "zul_ui: reading the status queue failed (code %d)\n", r);
      return 1;
    }
    switch (follower.feed(d, zul::mono_ms())) {
      // Continues the while loop without sleeping, so records that have piled up are read at once.
      case ui_function_follower::outcome::waiting:
        continue;
      // d is still the record that showed the function left, so its prev_state and results belong
      // together; reading another record before printing could lose them.
      case ui_function_follower::outcome::ended:
        std::printf("%s: %s\n", f->name, describe_function_result(d, follower.seen_run_ms()).c_str());
        // Per-module rows (leak check, drying) after the line that says it all.
        for (const std::string& row : describe_module_rows(d)) std::printf("  %s\n", row.c_str());
        return function_succeeded(d) ? 0 : 1;
      // Reported only once the start time is over, since feed() waits that long before it looks at
      // the code.
      case ui_function_follower::outcome::refused:
        std::printf("%s: refused at entry, code %d (%s)\n", f->name, static_cast<int>(d.state_err),
                    get_err_str(static_cast<TAV_ERR_T>(d.state_err)));
        return 1;
      case ui_function_follower::outcome::not_started:
        std::printf("%s: did not start (state %s)\n", f->name, state_name(static_cast<uint32_t>(d.cur_state)));
        return 1;
    }
  }
  // Giving up sends no cancel: the function may still be running on the controller.
  std::printf("%s: no result within %ld ms\n", f->name, timeout_ms);
  return 1;
}

}  // namespace

// Exit status: 0 for success, 1 when the controller, a queue or the function failed, 2 for wrong
// arguments.
int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const std::string sub = argv[1];
  // With only a subcommand given, argc is 2 and both ends of the range are equal, so rest is
  // empty; each do_ function handles that case itself.
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (is_help(sub)) {
    usage(stdout);
    list_commands(stdout);
    return 0;
  }
  if (sub == "commands") {
    list_commands(stdout);
    return 0;
  }
  if (sub == "send") return do_send(rest);
  if (sub == "watch") return do_watch(rest);
  if (sub == "run") return do_run(rest);
  std::fprintf(stderr, "zul_ui: unknown command '%s'\n", sub.c_str());
  usage(stderr);
  return 2;
}
