/*
 * Plays scripted progress messages to clients on a Unix stream socket, from one background thread
 * that serves them one after another. The constructor binds and listens, script() sets what later
 * clients get, start() launches the thread, and stop() wakes and joins it. A pipe wakes the thread
 * out of poll(), while the mutex and condition variable guard the script and let callers wait for
 * the sent and served counts, which run over all clients.
 */
#include "fake_progress_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace swu_fake {

namespace {

// Cuts s to size - 1 bytes, so the zero fill leaves a closing NUL: with size 8, "archives" is
// stored as "archive". size must be at least 1.
void copy_text(char* dst, size_t size, const std::string& s) {
  std::memset(dst, 0, size);
  std::memcpy(dst, s.data(), std::min(size - 1, s.size()));
}

bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // A stream socket may take only part of a message, hence the loop. MSG_NOSIGNAL turns a
    // vanished client into an EPIPE error instead of a SIGPIPE, which by default ends the process.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

progress_msg make_msg(unsigned status, unsigned cur_step, unsigned nsteps, unsigned percent,
                      const std::string& image, const std::string& handler, const std::string& info) {
  progress_msg m;
  std::memset(&m, 0, sizeof m);
  std::memcpy(&m.status, &status, sizeof m.status);  // also values the enum does not list
  m.cur_step = cur_step;
  m.nsteps = nsteps;
  m.cur_percent = percent;
  m.source = SOURCE_LOCAL;
  copy_text(m.cur_image, sizeof m.cur_image, image);
  copy_text(m.hnd_name, sizeof m.hnd_name, handler);
  copy_text(m.info, sizeof m.info, info);
  m.infolen = static_cast<unsigned>(std::min(info.size(), sizeof m.info));
  return m;
}

// Success gives 27 messages: START, four steps of one RUN and five PROGRESS (20 to 100), SUCCESS,
// DONE. Failure gives 18: START, two full steps, then RUN, 20 and 40 of step 3, FAILURE at 60,
// DONE.
std::vector<progress_msg> played_update(bool success) {
  static const char* const images[] = {"rootfs.ext4.gz", "zul_gui.tar", "zul_ctrl.tar", "uboot-env"};
  static const char* const handlers[] = {"raw", "archive", "archive", "uboot"};
  std::vector<progress_msg> v;
  v.push_back(make_msg(START, 0, 4, 0, "", "", "Installation in progress"));
  for (unsigned step = 1; step <= 4; ++step) {
    v.push_back(make_msg(RUN, step, 4, 0, images[step - 1], handlers[step - 1]));
    for (unsigned pct = 20; pct <= 100; pct += 20) {
      if (!success && step == 3 && pct == 60) {
        v.push_back(make_msg(FAILURE, step, 4, pct, images[step - 1], handlers[step - 1], "image write failed"));
        v.push_back(make_msg(DONE, step, 4, pct));
        return v;
      }
      v.push_back(make_msg(PROGRESS, step, 4, pct, images[step - 1], handlers[step - 1]));
    }
  }
  v.push_back(make_msg(SUCCESS, 4, 4, 100, "", "", "Installation successful"));
  v.push_back(make_msg(DONE, 4, 4, 100));
  return v;
}

fake_progress_server::fake_progress_server(std::string path) : path_(std::move(path)) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // An equal length is refused too, since the path needs room for its closing NUL.
  if (path_.size() >= sizeof addr.sun_path) {
    error_ = "socket path too long: " + path_;
    return;
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return;
  }
  ::unlink(path_.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    error_ = "bind " + path_ + ": " + std::strerror(errno);
    ::close(fd);
    return;
  }
  // Set last, so ok() is true only once the socket listens.
  listen_fd_ = fd;
}

fake_progress_server::~fake_progress_server() {
  // The thread polls these descriptors, so it is joined before they are closed.
  stop();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void fake_progress_server::script(std::vector<progress_msg> msgs, bool hold_open, int gap_ms) {
  std::lock_guard<std::mutex> lk(mu_);
  msgs_ = std::move(msgs);
  hold_open_ = hold_open;
  gap_ms_ = gap_ms;
}

void fake_progress_server::start() {
  if (!ok() || thread_.joinable()) return;
  stop_.store(false);
  thread_ = std::thread([this] { run(); });
}

void fake_progress_server::stop() {
  // The flag is set before the byte is written, so a thread woken by the pipe finds it. The byte
  // is never read back, so later polls on the pipe return at once.
  stop_.store(true);
  if (wake_[1] >= 0) {
    const char c = 1;
    (void)!::write(wake_[1], &c, 1);
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool fake_progress_server::wait_sent(int n, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_until(lk, until, [&] { return sent_.load() >= n; });
}

bool fake_progress_server::wait_served(int n, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_until(lk, until, [&] { return served_.load() >= n; });
}

// True when stop was asked within ms.
bool fake_progress_server::wait_stop_for(int ms) {
  pollfd p{wake_[0], POLLIN, 0};
  const int rc = ::poll(&p, 1, ms);
  return rc > 0 || stop_.load();
}

void fake_progress_server::run() {
  while (!stop_.load()) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int rc = ::poll(p, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (p[1].revents & POLLIN) || stop_.load()) break;
    if (!(p[0].revents & POLLIN)) continue;
    const int cfd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) continue;
    clients_.fetch_add(1);
    serve(cfd);
    ::close(cfd);
    {
      // Counting under the lock keeps a waiter from testing the old count and then missing the
      // notify before it sleeps.
      std::lock_guard<std::mutex> lk(mu_);
      served_.fetch_add(1);
    }
    cv_.notify_all();
  }
}

void fake_progress_server::serve(int fd) {
  std::vector<progress_msg> msgs;
  bool hold = false;
  int gap = 0;
  {
    // Copied under the lock, so sending runs without it and a script() call meanwhile affects only
    // later clients.
    std::lock_guard<std::mutex> lk(mu_);
    msgs = msgs_;
    hold = hold_open_;
    gap = gap_ms_;
  }
  for (size_t i = 0; i < msgs.size(); ++i) {
    // No gap before the first message: three messages 100 ms apart take about 200 ms.
    if (i > 0 && gap > 0 && wait_stop_for(gap)) return;
    if (!write_all(fd, &msgs[i], sizeof msgs[i])) return;
    {
      std::lock_guard<std::mutex> lk(mu_);
      sent_.fetch_add(1);
    }
    cv_.notify_all();
  }
  if (hold) {
    // Held until stop or until the client goes away.
    pollfd p[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wake_[0], POLLIN, 0}};
    while (!stop_.load()) {
      const int rc = ::poll(p, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      // Any event ends the hold, including bytes sent by the client.
      if (rc != 0) break;
    }
  }
}

}  // namespace swu_fake
