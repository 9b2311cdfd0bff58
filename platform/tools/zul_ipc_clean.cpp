// Removes the queues and shared areas of one IPC prefix (default: ZUL_IPC_PREFIX), or those
// of test runs that are gone; tells how many tests fit the queue-memory budget side by side.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "tav_shm.h"
#include "zul_paths.h"

namespace {

void usage(FILE* to) {
  std::fprintf(to,
               "usage: zul_ipc_clean [prefix]\n"
               "  removes the system's queues and shared areas of a prefix\n"
               "  (default: $ZUL_IPC_PREFIX, now \"%s\"; an empty prefix names the board's own)\n"
               "       zul_ipc_clean --stale-tests\n"
               "  removes those of test prefixes (t<pid>_<n>x<tag>_, tgui<pid>_<n>_) whose test has ended: only this user's,\n"
               "  never one a running test holds, never the board's or another prefix's\n"
               "       zul_ipc_clean --jobs-fit N\n"
               "  prints how many of N tests fit this user's queue-memory limit (RLIMIT_MSGQUEUE) at once\n",
               zul::ipc_prefix().c_str());
}

// "t<pid>_<n>[x<hex>]_" (or the touch interface tests' "tgui<pid>_<n>_") at the start of name:
// the prefix, and the pid in *pid.
std::string test_prefix(const std::string& name, long* pid) {
  size_t i = 0;
  if (name.empty() || name[i++] != 't') return "";
  if (name.compare(i, 3, "gui") == 0) i += 3;
  const size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == digits || i - digits > 9 || i >= name.size() || name[i] != '_') return "";
  *pid = std::strtol(name.substr(digits, i - digits).c_str(), nullptr, 10);
  const size_t n0 = ++i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == n0) return "";
  if (i < name.size() && name[i] == 'x') {  // the run's random tag
    const size_t h0 = ++i;
    while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i == h0) return "";
  }
  if (i >= name.size() || name[i] != '_') return "";
  return name.substr(0, i + 1);
}

// A prefix is stale when no running test holds its error store's lock, that store (if any) is
// ours, and its pid names no process here.
bool stale(const std::string& prefix, long pid) {
  if (pid <= 1) return false;
  const std::string store = "/dev/shm/" + zul::ipc_name_with_prefix(prefix, zul::ERR_SHM).substr(1);
  const int fd = open(store.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (!ours || held) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void collect(const char* dir, std::set<std::pair<std::string, long>>* out) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    long pid = 0;
    const std::string p = test_prefix(e->d_name, &pid);
    if (p.empty()) continue;
    struct stat st {};
    const std::string path = std::string(dir) + "/" + e->d_name;
    if (lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid()) out->insert({p, pid});
  }
  closedir(d);
}

int sweep_stale_tests() {
  std::set<std::pair<std::string, long>> found;
  collect("/dev/shm", &found);
  collect("/dev/mqueue", &found);  // listed only where the queue file system is mounted
  int prefixes = 0, removed = 0;
  for (const auto& [prefix, pid] : found) {
    if (!stale(prefix, pid)) continue;
    ++prefixes;
    removed += tav_ipc_clean(prefix);
  }
  std::printf("removed %d IPC objects of %d ended test run(s)\n", removed, prefixes);
  return 0;
}

int jobs_fit(const char* arg) {
  char* end = nullptr;
  const long want = std::strtol(arg, &end, 10);
  if (end == arg || *end != '\0' || want < 1) {
    std::fprintf(stderr, "zul_ipc_clean: --jobs-fit takes a count of 1 or more, not '%s'\n", arg);
    return 2;
  }
  struct rlimit rl {};
  long fit = want;
  if (getrlimit(RLIMIT_MSGQUEUE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    // Room for twice an instrument's queues per test: the fixtures' own, and slack for the rest.
    const long per_test = 2 * tav_instrument_queue_bytes();
    fit = static_cast<long>(rl.rlim_cur) / per_test;
    if (fit < 1) fit = 1;
    if (fit > want) fit = want;
  }
  std::printf("%ld\n", fit);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string a1 = argc >= 2 ? argv[1] : "";
  if (a1 == "-h" || a1 == "--help") {
    usage(stdout);
    return 0;
  }
  if (a1 == "--stale-tests" && argc == 2) return sweep_stale_tests();
  if (a1 == "--jobs-fit" && argc == 3) return jobs_fit(argv[2]);
  if (argc > 2 || (!a1.empty() && a1[0] == '-')) {
    usage(stderr);
    return 2;
  }
  const std::string prefix = argc == 2 ? argv[1] : zul::ipc_prefix();
  const int n = tav_ipc_clean(prefix);
  std::printf("removed %d IPC objects of prefix \"%s\"\n", n, prefix.c_str());
  return 0;
}
