// The only way tests and benchmarks signal another process: to a child of their own that
// still runs, checked right before the call. A reaped child's -1, a 0 or a stranger's pid
// never reaches kill(), which would signal a whole group or every process of the user.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zul_test {

// True when pid > 1 is a child of this process that has not ended (nor been reaped).
inline bool is_live_child(pid_t pid) {
  if (pid <= 1 || pid == getpid()) return false;
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped by its owner; ECHILD: not ours, or reaped already.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;  // no state change to report: still running (or stopped)
}

// True when pid > 1 is a running child of this process's parent: a sibling it was handed.
inline bool is_live_sibling(pid_t pid) {
  if (pid <= 1 || pid == getpid()) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return false;
  // After the command name, which may hold spaces and parentheses: "STATE PPID ...".
  const char* close = nullptr;
  for (const char* p = line; *p != '\0'; ++p)
    if (*p == ')') close = p;
  char state = 0;
  int ppid = 0;
  if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &ppid) != 2) return false;
  return state != 'Z' && state != 'X' && ppid == static_cast<int>(getppid());
}

// Sends sig to pid only when is_live_child(pid); otherwise nothing is sent, errno is ESRCH
// and the answer is false.
inline bool signal_child(pid_t pid, int sig) {
  if (!is_live_child(pid)) {
    errno = ESRCH;
    return false;
  }
  return kill(pid, sig) == 0;
}

// The same for a sibling (a child of this process's parent), checked by is_live_sibling.
inline bool signal_sibling(pid_t pid, int sig) {
  if (!is_live_sibling(pid)) {
    errno = ESRCH;
    return false;
  }
  return kill(pid, sig) == 0;
}

}  // namespace zul_test
