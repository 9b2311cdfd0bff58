// The price of waking alone: waits on a pty for MS milliseconds at a time (default 50, as
// each of zul_ctrl's idle console reads does) and does nothing else, until it is ended.
// ./dorn bench measures it beside zul_ctrl, in the same windows, so that what the machine
// charges for a wake-up can be told from the controller's own work.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  long ms = 50;
  if (argc == 2) {
    char* end = nullptr;
    ms = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || ms < 1 || ms > 10000) ms = -1;
  }
  if (argc > 2 || ms < 0) {
    std::fprintf(stderr, "usage: zul_wake_floor [MS]   waits MS (1-10000, default 50) ms at a time on a pty\n");
    return 2;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[64];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    std::perror("zul_wake_floor: pty");
    return 1;
  }
  const int port = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (port < 0) {
    std::perror("zul_wake_floor: pty");
    return 1;
  }
  pollfd p{port, POLLIN, 0};
  for (;;) {
    // Nothing is ever written to the pty: every wait runs to its time-out.
    if (poll(&p, 1, static_cast<int>(ms)) < 0 && errno != EINTR) {
      std::perror("zul_wake_floor: poll");
      return 1;
    }
  }
}
