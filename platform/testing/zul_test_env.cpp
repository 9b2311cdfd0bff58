/*
 * Gives each test a world of its own: the constructor makes a temporary folder, points environment
 * variables at it, attaches an error store under a private prefix and locks it; the destructor
 * takes this down again. Files a test names by absolute path land under that folder through
 * path(). The free functions fork, wait for and reap child processes, and their signals go through
 * signal_child, so only a live child is hit.
 */
#include "zul_test_env.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zul_files.h"
#include "zul_paths.h"

namespace zul_test {
namespace {

// Tells apart the environments made one after another in one process, whose pid stays the same.
std::atomic<int> g_counter{0};

void remove_tree(const std::string& dir) {
  // An empty root_, left when mkdtemp failed, ends here as well, before remove_all.
  if (dir.size() < 8 || dir.rfind("/tmp/", 0) != 0) return;  // only our own temporary folders
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) std::fprintf(stderr, "could not remove %s: %s\n", dir.c_str(), ec.message().c_str());
}

}  // namespace

test_env::test_env() {
  char tmpl[] = "/tmp/zul_test_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    return;
  }
  root_ = dir;
  // The pid alone is not unique: tests in other PID namespaces have the same small pids,
  // so the prefix also names this one (a sweep trusts a pid only in its own namespace).
  char tag[24];
  std::snprintf(tag, sizeof tag, "x%llx", static_cast<unsigned long long>(zul::pid_namespace_id()));
  prefix_ = "t" + std::to_string(getpid()) + "_" + std::to_string(g_counter++) + tag + "_";
  // Both variables must stand before TAV_ERR_SHM is built, which attaches under this prefix;
  // forked children inherit them.
  setenv("ZUL_ROOT", root_.c_str(), 1);
  setenv("ZUL_IPC_PREFIX", prefix_.c_str(), 1);
  unsetenv("ZUL_GPIO_SIM");
  tav_ipc_clean(prefix_);
  tav_err_detach_for_tests();
  const TAV_ERR_SHM* store = new TAV_ERR_SHM();  // owned by the library until detached
  if (store->status != 0) ADD_FAILURE() << "error store not attached: " << store->status;
  // Held while the test runs (also across PID namespaces), released by the kernel when it dies.
  live_fd_ = shm_open(zul::ipc_name(zul::ERR_SHM).c_str(), O_RDONLY | O_CLOEXEC, 0);
  // The lock belongs to the open file description, so a forked child's copy of live_fd_ keeps it
  // held too, until closed.
  if (live_fd_ >= 0) flock(live_fd_, LOCK_SH);
}

test_env::~test_env() {
  if (live_fd_ >= 0) close(live_fd_);
  tav_err_detach_for_tests();
  tav_ipc_clean(prefix_);
  remove_tree(root_);
  unsetenv("ZUL_ROOT");
  unsetenv("ZUL_IPC_PREFIX");
  unsetenv("ZUL_GPIO_SIM");
}

std::string test_env::path(const std::string& abs_path) const {
  const std::string full = zul::root_path(abs_path);
  const auto slash = full.find_last_of('/');
  if (slash != std::string::npos && slash > 0) zul::make_dirs(full.substr(0, slash));
  return full;
}

void test_env::write_file(const std::string& abs_path, const std::string& content) const {
  std::ofstream f(path(abs_path), std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) ADD_FAILURE() << "could not write " << abs_path;
}

std::string test_env::read_file(const std::string& abs_path) const { return read_text(zul::root_path(abs_path)); }

std::string test_env::use_gpio_sim(const std::string& abs_path) const {
  const std::string full = path(abs_path);
  setenv("ZUL_GPIO_SIM", full.c_str(), 1);
  return full;
}

std::vector<_tav_err_t> test_env::take_errors() const {
  std::vector<_tav_err_t> out;
  _tav_err_t r{};
  while (error_get(&r) == 0) out.push_back(r);
  return out;
}

bool test_env::has_error(const std::vector<_tav_err_t>& errs, const std::string& source, int line, int code) {
  for (const auto& e : errs) {
    if (source == e.source && e.code == code && (line < 0 || e.line == line)) return true;
  }
  return false;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

int run_in_child(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid < 0) return -2;
  // _exit keeps the child from running the parent's exit handlers or flushing its copied stdio
  // buffers. Only the low 8 bits arrive: an fn() of -1 reads as 255, 256 as 0.
  if (pid == 0) _exit(fn());
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

int wait_child(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL (9) answers 109.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

bool wait_child_for(pid_t pid, int timeout_ms, int* status) {
  // waitpid with -1 or 0 would reap some other child.
  if (pid <= 1) return false;
  const bool ended = wait_until([&] { return waitpid(pid, status, WNOHANG) == pid; }, timeout_ms);
  if (ended) return true;
  // A child that ended after the last look is a zombie now and refused a signal: reaped all the same.
  signal_child(pid, SIGKILL);
  waitpid(pid, status, 0);
  return false;
}

paused_child::paused_child() : pid_(fork()) {
  if (pid_ == 0) {
    // pause() returns after a handled signal, hence the loop.
    for (;;) pause();
  }
}

paused_child::~paused_child() {
  // Sends nothing when the test has already reaped the child.
  signal_child(pid_, SIGKILL);
  reap();
}

void paused_child::reap() {
  // After a failed fork pid_ is -1, and waitpid(-1) would take any child.
  if (pid_ > 1 && !reaped_) waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

pid_t ended_process() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (pid > 1) wait_child(pid);
  return pid;
}


}  // namespace zul_test
