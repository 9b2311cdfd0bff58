/*
 * Follows the update service's progress socket for one process: connecting checks who is at the
 * other end, receiving hands on whole messages, and SIGUSR1 or interrupt() ends a wait. The
 * descriptor and the shut flag are process-wide atomics, because a signal handler has no object to
 * work on, so every swupdate_channel object sees the same open channel. The handler only shuts the
 * socket down; closing is left to receive() and close().
 */
#include "progress_channel.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zul_paths.h"

namespace swu {

namespace {

// The open channel's descriptor, -1 when none (0 is a valid descriptor).
std::atomic<int> g_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the descriptor");
// Set when the open channel was shut down: what is still queued on it is never
// read, the shutdown counts at once.
std::atomic<bool> g_shut{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");

// The flag goes up before the shutdown, so a reader woken by it already finds the flag set. errno
// is put back because the handler may run between a failed call and the code that reads its errno.
void on_sigusr1(int) {
  const int saved = errno;
  const int fd = g_fd.load();
  if (fd >= 0) {
    g_shut.store(true);
    ::shutdown(fd, SHUT_RDWR);
  }
  errno = saved;
}

// SO_PEERCRED has the kernel report the peer's uid, so nothing the peer sends counts here. If that
// call fails, *peer keeps the caller's value.
bool peer_allowed(int fd, const std::vector<uid_t>& allowed, uid_t* peer) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  *peer = cred.uid;
  return std::find(allowed.begin(), allowed.end(), cred.uid) != allowed.end();
}

}  // namespace

std::string default_progress_socket() { return zul::root_path(get_prog_socket()); }

std::vector<uid_t> default_allowed_peers() {
  std::vector<uid_t> v{0};
  // With "1000" the list becomes {0, 1000}; with "12ab" parsing stops at the "a", a message goes
  // out and root alone stays.
  const char* s = std::getenv("ZUL_UPDATE_PEER_UID");
  if (s != nullptr && *s != '\0') {
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(s, &end, 10);
    if (errno == 0 && end != nullptr && *end == '\0') v.push_back(static_cast<uid_t>(uid));
    else std::fprintf(stderr, "ZUL_UPDATE_PEER_UID is not a number: %s\n", s);
  }
  return v;
}

void install_sigusr1_handler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_sigusr1;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  sigaction(SIGUSR1, &sa, nullptr);
}

swupdate_channel::swupdate_channel(std::string socket_path, std::vector<uid_t> allowed)
    : path_(std::move(socket_path)), allowed_(std::move(allowed)) {}

swupdate_channel::~swupdate_channel() { close(); }

bool swupdate_channel::connected() const { return g_fd.load() >= 0; }

bool swupdate_channel::connect() {
  if (connected()) return true;
  const int fd = progress_ipc_connect_with_path(path_.c_str(), false);
  if (fd < 0) return false;
  uid_t peer = static_cast<uid_t>(-1);
  if (!peer_allowed(fd, allowed_, &peer)) {
    std::fprintf(stderr, "progress channel %s: peer uid %ld refused\n", path_.c_str(), static_cast<long>(peer));
    ::close(fd);
    return false;
  }
  // Cleared before the descriptor is published: in the other order, a signal arriving in between
  // would set the flag and have it wiped.
  g_shut.store(false);
  g_fd.store(fd);
  return true;
}

bool swupdate_channel::receive(progress_msg* msg) {
  int fd = g_fd.load();
  if (fd < 0) return false;
  if (g_shut.load()) {
    close();
    return false;
  }
  const int rc = progress_ipc_receive(&fd, msg);
  if (rc >= 1 && fd >= 0) return true;
  // The library may already have closed it and set fd to -1.
  const int open_fd = g_fd.exchange(-1);
  // Closes only if the library left its copy open and nobody else has taken the shared one; a
  // second close could hit an unrelated descriptor that reuses the number.
  if (fd >= 0 && open_fd >= 0) ::close(open_fd);
  return false;
}

int swupdate_channel::wait_readable(int timeout_ms) {
  const int fd = g_fd.load();
  if (fd < 0) return -1;
  // Reported as ready, so the caller goes on to receive(), which closes the channel and returns
  // false.
  if (g_shut.load()) return 1;
  struct pollfd p = {fd, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return 1;  // data, hang-up or error: receive() tells which
    if (rc == 0) return 0;
    if (errno != EINTR || g_shut.load()) return 1;  // SIGUSR1 while waiting: receive() fails
    if (timeout_ms >= 0) return 0;                   // another signal: the caller's pace goes on
  }
}

void swupdate_channel::close() {
  const int fd = g_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void swupdate_channel::interrupt() { on_sigusr1(0); }

static_assert(sizeof(RECOVERY_STATUS) == sizeof(unsigned), "the status word is 32 bits");

unsigned status_of(const progress_msg& msg) {
  unsigned s;
  std::memcpy(&s, &msg.status, sizeof s);
  return s;
}

std::string field_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::string info_text(const progress_msg& msg) {
  // An infolen larger than the field is cut to the field's size.
  const size_t n = std::min<size_t>(msg.infolen, sizeof msg.info);
  return field_text(msg.info, n);
}

}  // namespace swu
