// zul_ui: the touch interface's side of the link, without Qt.
//
//   zul_ui send <command> [field=value ...]   write one command record
//   zul_ui watch [--count N] [--timeout-ms T] [--all-modules]
//                                            decode status records into lines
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
#include "zul_paths.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: zul_ui send <command> [field=value ...]\n"
               "         command: 1-22 or a name (EVAC_HOSE, CMD_CANCEL, ...)\n"
               "         fields: arg|mask, value, h2o_units, temp_units, press_units, sf6_carrier|carrier, id\n"
               "       zul_ui watch [--count N] [--timeout-ms T] [--all-modules] [--results]\n"
               "         prints one line per status record (and one per module slot; with\n"
               "         --results also the results of the function that ended last);\n"
               "         stops after N records, or with status 1 when none came for T ms\n");
}

bool parse_count(const char* s, long* out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v < 0) return false;
  *out = v;
  return true;
}

int do_send(const std::vector<std::string>& args) {
  UI_CMD cmd;
  std::string error;
  if (!parse_ui_cmd(args, &cmd, &error)) {
    std::fprintf(stderr, "zul_ui: %s\n", error.c_str());
    return 2;
  }
  TAV_QUEUE q(zul::UI_COMMAND_QUEUE, zul::UI_COMMAND_MSG, zul::UI_COMMAND_DEPTH, 1);
  if (q.status != 0) {
    std::fprintf(stderr, "zul_ui: cannot open the command queue (code %d, %d)\n", q.status, q.status_info);
    return 1;
  }
  const int r = q.write_queue(&cmd, sizeof cmd);
  if (r != 0) {
    std::fprintf(stderr, "zul_ui: command not sent (code %d%s)\n", r, r == 29 ? ", queue full" : "");
    return 1;
  }
  std::printf("sent %s (%d)\n", ui_cmd_name(cmd.id), static_cast<int>(cmd.id));
  return 0;
}

int do_watch(const std::vector<std::string>& args) {
  long count = 0, timeout_ms = 0;
  bool all_modules = false, results = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--all-modules") {
      all_modules = true;
    } else if (args[i] == "--results") {
      results = true;
    } else if ((args[i] == "--count" || args[i] == "--timeout-ms") && i + 1 < args.size()) {
      long* dst = args[i] == "--count" ? &count : &timeout_ms;
      if (!parse_count(args[i + 1].c_str(), dst)) {
        usage();
        return 2;
      }
      ++i;
    } else {
      usage();
      return 2;
    }
  }
  TAV_QUEUE q(zul::UI_DATA_QUEUE, zul::UI_DATA_MSG, zul::UI_DATA_DEPTH, 0);
  if (q.status != 0) {
    std::fprintf(stderr, "zul_ui: cannot open the status queue (code %d, %d)\n", q.status, q.status_info);
    return 1;
  }
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  long seen = 0;
  for (;;) {
    UI_DATA d;
    const int r = q.read_queue(&d, sizeof d);
    if (r == 0) {
      std::printf("%s\n", describe_ui_data(d).c_str());
      for (const std::string& row : describe_modules(d, all_modules)) std::printf("  %s\n", row.c_str());
      if (results)
        for (const std::string& row : describe_function_results(d)) std::printf("  %s\n", row.c_str());
      std::fflush(stdout);
      last = clock::now();
      if (count > 0 && ++seen >= count) return 0;
      continue;
    }
    if (r != 30) {
      std::fprintf(stderr, "zul_ui: reading the status queue failed (code %d)\n", r);
      return 1;
    }
    if (timeout_ms > 0 && clock::now() - last >= std::chrono::milliseconds(timeout_ms)) {
      std::fprintf(stderr, "zul_ui: no status record for %ld ms\n", timeout_ms);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a person's tool: simple polling
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string sub = argv[1];
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (sub == "send") return do_send(rest);
  if (sub == "watch") return do_watch(rest);
  usage();
  return 2;
}
