// A pseudo-terminal for tests: the code under test opens slave_path() as its
// serial device, the test drives the master side.
//
// Waits here use the real steady clock on purpose: tests that install a fake
// zul clock still need bounded real waits on the file descriptor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

namespace zul_test {

class pty_pair {
 public:
  // Opens a raw pty master; with hold_slave the helper keeps one slave fd open,
  // so the master never sees a hang-up while the code under test closes and reopens.
  explicit pty_pair(bool hold_slave = true) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) throw std::runtime_error("posix_openpt failed");
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
      ::close(master_);
      throw std::runtime_error("pty set-up failed");
    }
    slave_path_ = name;
    // Raw on both sides: no echo, no CR/LF translation, no signals from Ctrl-C.
    make_raw(master_);
    if (hold_slave) {
      held_slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (held_slave_ >= 0) make_raw(held_slave_);
    }
  }
  ~pty_pair() {
    if (held_slave_ >= 0) ::close(held_slave_);
    if (master_ >= 0) ::close(master_);
  }
  pty_pair(const pty_pair&) = delete;
  pty_pair& operator=(const pty_pair&) = delete;

  // Path of the slave side ("/dev/pts/N").
  const std::string& slave_path() const { return slave_path_; }
  // The master descriptor.
  int master_fd() const { return master_; }

  // Writes all of bytes to the master (the slave reads them); false on failure.
  bool write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads what the slave side wrote until n bytes arrived or timeout_ms passed.
  std::string read(size_t n, int timeout_ms = 2000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      if (!wait_readable(static_cast<int>(left))) break;
      char buf[4096];
      const size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
      const ssize_t got = ::read(master_, buf, want);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }

  // Reads until delim arrived (kept in the result) or timeout_ms passed.
  std::string read_until(const std::string& delim, int timeout_ms = 2000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < delim.size() || out.compare(out.size() - delim.size(), delim.size(), delim) != 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !wait_readable(static_cast<int>(left))) break;
      char c;
      const ssize_t got = ::read(master_, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out.push_back(c);
    }
    return out;
  }

  // Reads everything the slave side has written so far, without waiting.
  std::string drain() {
    std::string out;
    while (wait_readable(0)) {
      char buf[4096];
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }

  // True when the master has bytes to read within timeout_ms.
  bool wait_readable(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    for (;;) {
      const int r = ::poll(&p, 1, timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 && (p.revents & POLLIN) != 0;
    }
  }

 private:
  static void make_raw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(fd, TCSANOW, &t);
    }
  }

  int master_ = -1;
  int held_slave_ = -1;
  std::string slave_path_;
};

}  // namespace zul_test
