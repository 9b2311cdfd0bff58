// Removes the queues and shared areas of one IPC prefix (default: ZUL_IPC_PREFIX), or those
// of test runs that are gone; tells how many tests fit the queue-memory budget side by side.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
               "  removes those of test prefixes (t<pid>_<n>x<pid namespace>_, tgui...) whose test has ended: only this user's,\n"
               "  never one a running test holds, never the board's or another prefix's\n"
               "       zul_ipc_clean --jobs-fit N\n"
               "  prints how many of N tests fit this user's queue-memory limit (RLIMIT_MSGQUEUE) at once\n",
               zul::ipc_prefix().c_str());
}

struct test_run {
  std::string prefix;
  long pid = 0;
  bool gui = false;      // the touch interface's tests hold no lock
  bool tagged = false;   // names its PID namespace
  uint64_t pid_ns = 0;
  bool operator<(const test_run& o) const { return prefix < o.prefix; }
};

// "t<pid>_<n>[x<pid namespace, hex>]_" (or the touch interface tests' "tgui...") at the start
// of name: the prefix, and the pid in *pid.
std::string test_prefix(const std::string& name, long* pid, test_run* run) {
  size_t i = 0;
  if (name.empty() || name[i++] != 't') return "";
  run->gui = name.compare(i, 3, "gui") == 0;
  if (run->gui) i += 3;
  const size_t digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == digits || i - digits > 9 || i >= name.size() || name[i] != '_') return "";
  *pid = std::strtol(name.substr(digits, i - digits).c_str(), nullptr, 10);
  const size_t n0 = ++i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == n0) return "";
  run->tagged = false;
  if (i < name.size() && name[i] == 'x') {
    const size_t h0 = ++i;
    while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) ++i;
    if (i == h0 || i - h0 > 16) return "";
    run->tagged = true;
    run->pid_ns = std::strtoull(name.substr(h0, i - h0).c_str(), nullptr, 16);
  }
  if (i >= name.size() || name[i] != '_') return "";
  run->pid = *pid;
  run->prefix = name.substr(0, i + 1);
  return run->prefix;
}

// A run is over when no running test holds its error store's lock (a test holds it from its
// start to its end, in whatever PID namespace it runs) and that store, if any, is ours. Runs
// that hold no lock (the touch interface's, older ones) count as over only when their pid is
// gone from this very PID namespace.
bool stale(const test_run& run) {
  const std::string& prefix = run.prefix;
  const long pid = run.pid;
  if (pid <= 1) return false;
  const std::string store = "/dev/shm/" + zul::ipc_name_with_prefix(prefix, zul::ERR_SHM).substr(1);
  const int fd = open(store.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0) {
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (!ours || held) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  if (run.tagged && !run.gui) return true;
  // An untagged run may be in another PID namespace, where its pid means nothing here: only
  // one whose store is older than any test runs is taken for over.
  if (!run.tagged && (fd < 0 || time(nullptr) - st.st_ctime < 600)) return false;
  if (run.tagged && run.pid_ns != zul::pid_namespace_id()) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void collect(const char* dir, std::set<test_run>* out) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    long pid = 0;
    test_run run;
    if (test_prefix(e->d_name, &pid, &run).empty()) continue;
    struct stat st {};
    const std::string path = std::string(dir) + "/" + e->d_name;
    if (lstat(path.c_str(), &st) == 0 && st.st_uid == geteuid()) out->insert(run);
  }
  closedir(d);
}

// The queue file system is often not mounted: root lists it through a mount of its own in a
// private mount namespace (in a child, so this process's view of the mounts stays as it is).
void collect_queues(std::set<test_run>* out) {
  struct stat st {};
  if (stat("/dev/mqueue", &st) == 0 && S_ISDIR(st.st_mode)) {
    collect("/dev/mqueue", out);
    return;
  }
  if (geteuid() != 0) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (child == 0) {
    close(fds[0]);
    char dir[] = "/tmp/zul_mqueue_XXXXXX";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mkdtemp(dir) == nullptr)
      _exit(1);
    if (mount("mqueue", dir, "mqueue", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0) {
      if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) {
          struct stat qs {};
          const std::string path = std::string(dir) + "/" + e->d_name;
          if (e->d_name[0] == '.' || lstat(path.c_str(), &qs) != 0 || qs.st_uid != geteuid()) continue;
          const std::string line = std::string(e->d_name) + "\n";
          if (write(fds[1], line.data(), line.size()) < 0) break;
        }
        closedir(d);
      }
      umount(dir);
    }
    rmdir(dir);
    _exit(0);
  }
  close(fds[1]);
  std::string names;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) names.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  size_t at = 0;
  while (at < names.size()) {
    const size_t end = names.find('\n', at);
    if (end == std::string::npos) break;
    long pid = 0;
    test_run run;
    if (!test_prefix(names.substr(at, end - at), &pid, &run).empty()) out->insert(run);
    at = end + 1;
  }
}

int sweep_stale_tests() {
  std::set<test_run> found;
  collect("/dev/shm", &found);
  collect_queues(&found);
  int prefixes = 0, removed = 0;
  for (const test_run& run : found) {
    if (!stale(run)) continue;
    ++prefixes;
    removed += tav_ipc_clean(run.prefix);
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
