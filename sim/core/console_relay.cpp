/*
 * Passes bytes between a pseudo-terminal and one client of a Unix stream socket. After open() has
 * built both ends, the caller polls the descriptors from add_poll_fds() and calls service(), which
 * accepts a client, drains the port towards it and then moves the client's bytes to the port.
 * Those bytes pass through pending_, and the two methods share its state: while a rest waits
 * there, add_poll_fds() leaves the client out and service() returns before reading it.
 * console_client() is the other end of the socket, a blocking loop that needs no relay object.
 */
#include "console_relay.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zul_sim {

namespace {

// Reads the flags first so that O_NONBLOCK is added to those already set.
int set_nonblock(int fd) {
  const int fl = fcntl(fd, F_GETFL);
  return (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) ? errno : 0;
}

bool fill_addr(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL: with the 108-byte sun_path of Linux, 107
  // characters fit and 108 are refused.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Writes all of buf to a blocking or non-blocking fd; false when the peer is gone or full.
bool write_all(int fd, const char* buf, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, buf, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

console_relay::console_relay(std::string link_path, std::string socket_path)
    : link_path_(std::move(link_path)), socket_path_(std::move(socket_path)) {}

console_relay::~console_relay() {
  drop_client();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (!slave_path_.empty()) {
    char target[256] = {};
    // The link is removed only while it still names this relay's pty, since another relay may have
    // replaced it; readlink adds no NUL, hence the explicit length.
    const ssize_t n = ::readlink(link_path_.c_str(), target, sizeof target - 1);
    if (n > 0 && slave_path_ == std::string(target, static_cast<size_t>(n))) ::unlink(link_path_.c_str());
  }
  if (slave_fd_ >= 0) ::close(slave_fd_);
  if (master_fd_ >= 0) ::close(master_fd_);
}

int console_relay::open() {
  if (master_fd_ >= 0) return 0;
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) return errno;
  char name[128];
  if (grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0 || ptsname_r(master_fd_, name, sizeof name) != 0)
    return errno;
  slave_path_ = name;
  // Held open (and raw) so the master never sees a hang-up and nothing is echoed
  // before the controller opens the port.
  slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_fd_ < 0) return errno;
  termios t;
  if (tcgetattr(slave_fd_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave_fd_, TCSANOW, &t);
  }
  // service() reads the master until nothing is left; a blocking descriptor would hang it there.
  if (int rc = set_nonblock(master_fd_)) return rc;

  ::unlink(link_path_.c_str());
  if (::symlink(name, link_path_.c_str()) != 0) return errno;

  sockaddr_un addr;
  if (!fill_addr(socket_path_, &addr)) return ENAMETOOLONG;
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return errno;
  ::unlink(socket_path_.c_str());
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return errno;
  if (::listen(listen_fd_, 2) != 0) return errno;
  return 0;
}

void console_relay::add_poll_fds(std::vector<pollfd>* fds) const {
  const bool waiting = pending_to_port() > 0;
  // POLLOUT is asked for only with bytes waiting; a port with room would otherwise end the poll at
  // once, again and again.
  if (master_fd_ >= 0) fds->push_back(pollfd{master_fd_, static_cast<short>(POLLIN | (waiting ? POLLOUT : 0)), 0});
  if (listen_fd_ >= 0) fds->push_back(pollfd{listen_fd_, POLLIN, 0});
  // The client is read only once the port took what came before.
  if (client_fd_ >= 0 && !waiting) fds->push_back(pollfd{client_fd_, POLLIN, 0});
}

bool console_relay::flush_to_port() {
  while (pending_at_ < pending_.size()) {
    const ssize_t w = ::write(master_fd_, pending_.data() + pending_at_, pending_.size() - pending_at_);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;  // full for now: the rest waits
    pending_at_ += static_cast<size_t>(w);
    to_port_ += static_cast<uint64_t>(w);
  }
  pending_.clear();
  pending_at_ = 0;
  return true;
}

void console_relay::drop_client() {
  if (client_fd_ >= 0) ::close(client_fd_);
  client_fd_ = -1;
}

void console_relay::service() {
  if (listen_fd_ >= 0) {
    const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c >= 0) {
      drop_client();  // one operator at a time; the newest wins
      client_fd_ = c;
    }
  }
  char buf[4096];
  if (master_fd_ >= 0) {
    for (;;) {
      const ssize_t n = ::read(master_fd_, buf, sizeof buf);
      if (n <= 0) break;
      from_port_ += static_cast<uint64_t>(n);
      // A slow client loses output rather than stalling the port.
      if (client_fd_ >= 0 && ::send(client_fd_, buf, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
          errno != EAGAIN && errno != EWOULDBLOCK)
        drop_client();
    }
  }
  // Older bytes must go first: the assign() below replaces pending_, so reading the client with a
  // rest still waiting would lose that rest.
  if (master_fd_ >= 0 && !flush_to_port()) return;
  if (client_fd_ >= 0) {
    for (;;) {
      const ssize_t n = ::read(client_fd_, buf, sizeof buf);
      // A read of 0 means the client closed its end; EAGAIN just means it has nothing more for
      // now, and the connection stays.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        drop_client();
        break;
      }
      if (n < 0) break;
      if (master_fd_ < 0) continue;
      // Kept when the port is full; the client waits (its socket fills) rather than losing bytes.
      pending_.assign(buf, static_cast<size_t>(n));
      pending_at_ = 0;
      // If 4096 bytes were read and the port takes 1000, pending_at_ is 1000 and 3096 wait for a
      // later service().
      if (!flush_to_port()) break;
    }
  }
}

int console_client(const std::string& socket_path, int in_fd, int out_fd) {
  sockaddr_un addr;
  if (!fill_addr(socket_path, &addr)) return ENAMETOOLONG;
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return errno;
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first because close() may change errno.
    const int e = errno;
    ::close(s);
    return e;
  }
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{in_fd, POLLIN, 0}, {s, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // POLLHUP counts as readable because a closed pipe can report it without POLLIN; the read then
    // returns 0 and ends the loop, where poll would otherwise keep returning at once.
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(in_fd, buf, sizeof buf);
      if (n <= 0 || !write_all(s, buf, static_cast<size_t>(n))) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(s, buf, sizeof buf);
      if (n <= 0 || !write_all(out_fd, buf, static_cast<size_t>(n))) break;
    }
  }
  ::close(s);
  return 0;
}

}  // namespace zul_sim
