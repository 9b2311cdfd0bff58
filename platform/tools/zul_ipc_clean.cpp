// Removes the queues and shared areas of one IPC prefix (default: ZUL_IPC_PREFIX).
#include <cstdio>
#include <cstring>
#include <string>

#include "tav_shm.h"
#include "zul_paths.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::fprintf(stderr, "usage: zul_ipc_clean [prefix]\n  removes the system's queues and shared areas of a prefix\n");
    return 2;
  }
  const std::string prefix = argc == 2 ? argv[1] : zul::ipc_prefix();
  const int n = tav_ipc_clean(prefix);
  std::printf("removed %d IPC objects of prefix \"%s\"\n", n, prefix.c_str());
  return 0;
}
