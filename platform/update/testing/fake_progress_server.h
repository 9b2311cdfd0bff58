// A stand-in for the update service's progress socket: listens on a path of the
// caller's choosing and plays progress messages to each client that connects.
// Used by the tests and by the simulator's update player.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <progress_ipc.h>

namespace swu_fake {

// One message: status (any value, as a newer update service may send), step cur/n,
// percent, and optional texts.
progress_msg make_msg(unsigned status, unsigned cur_step = 0, unsigned nsteps = 0, unsigned percent = 0,
                      const std::string& image = "", const std::string& handler = "", const std::string& info = "");

// A whole update of four steps: START, RUN/PROGRESS per step, then SUCCESS or
// FAILURE (in the third step) and DONE, as the update service sends them.
std::vector<progress_msg> played_update(bool success);

class fake_progress_server {
 public:
  // Binds and listens on path (a stale socket file is replaced).
  explicit fake_progress_server(std::string path);
  ~fake_progress_server();
  fake_progress_server(const fake_progress_server&) = delete;
  fake_progress_server& operator=(const fake_progress_server&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  // What each following client gets: msgs, gap_ms apart; then the connection is
  // held open until stop (hold_open) or closed.
  void script(std::vector<progress_msg> msgs, bool hold_open, int gap_ms = 0);
  // Serves clients on a thread until the destructor or stop().
  void start();
  void stop();

  int clients() const { return clients_.load(); }
  int sent() const { return sent_.load(); }
  // Clients whose session ended: all sent (and the hold over), or the client gone.
  int served() const { return served_.load(); }
  // Waits (bounded) until n messages in all were sent.
  bool wait_sent(int n, int timeout_ms = 5000);
  // Waits (bounded) until n clients were served.
  bool wait_served(int n, int timeout_ms = 5000);

 private:
  void run();
  void serve(int fd);
  bool wait_stop_for(int ms);

  std::string path_;
  std::string error_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<progress_msg> msgs_;
  bool hold_open_ = false;
  int gap_ms_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> clients_{0};
  std::atomic<int> sent_{0};
  std::atomic<int> served_{0};
};

}  // namespace swu_fake
