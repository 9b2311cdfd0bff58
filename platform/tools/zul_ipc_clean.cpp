// Removes the queues and shared areas of one IPC prefix (default: ZUL_IPC_PREFIX).
#include <cstdio>
#include <cstring>
#include <string>

#include "tav_shm.h"
#include "zul_paths.h"

int main(int argc, char** argv) {
  const bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
  if (argc > 2 || help) {
    std::fprintf(help ? stdout : stderr,
                 "usage: zul_ipc_clean [prefix]\n  removes the system's queues and shared areas of a prefix\n"
                 "  (default: $ZUL_IPC_PREFIX, now \"%s\"; an empty prefix names the board's own)\n",
                 zul::ipc_prefix().c_str());
    return help ? 0 : 2;
  }
  const std::string prefix = argc == 2 ? argv[1] : zul::ipc_prefix();
  const int n = tav_ipc_clean(prefix);
  std::printf("removed %d IPC objects of prefix \"%s\"\n", n, prefix.c_str());
  return 0;
}
