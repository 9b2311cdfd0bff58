// A service console port of the simulated instrument.
//
// Owns a pseudo-terminal whose slave stands in for a console port ("/dev/ttyS2"
// under ZUL_ROOT, by a symlink) and relays it to a local socket: what the
// controller writes goes to the connected client, what the client sends reaches
// the controller, all of it: what the port does not take at once is kept (one read of
// the client's at most) and the client is not read again until it went, so a burst of
// any size arrives whole, at the pace the controller reads. With no client connected
// the output is read and dropped.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zul_sim {

class console_relay {
 public:
  // link_path: where the port's symlink goes; socket_path: the local socket to listen on.
  console_relay(std::string link_path, std::string socket_path);
  ~console_relay();
  console_relay(const console_relay&) = delete;
  console_relay& operator=(const console_relay&) = delete;

  // Creates the pty (raw, slave held open), the symlink and the listening socket. 0 or errno.
  int open();
  // Adds the descriptors worth waiting on to fds.
  void add_poll_fds(std::vector<pollfd>* fds) const;
  // Moves whatever is ready: accepts a client (a new one replaces the old), relays both ways.
  void service();

  const std::string& slave_path() const { return slave_path_; }
  const std::string& link_path() const { return link_path_; }
  const std::string& socket_path() const { return socket_path_; }
  // Bytes the controller wrote to the port so far (relayed or dropped).
  uint64_t bytes_from_port() const { return from_port_; }
  bool has_client() const { return client_fd_ >= 0; }
  // Bytes of the client's relayed to the port so far, and those waiting for the port.
  uint64_t bytes_to_port() const { return to_port_; }
  size_t pending_to_port() const { return pending_.size() - pending_at_; }

 private:
  void drop_client();

  std::string link_path_;
  std::string socket_path_;
  std::string slave_path_;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  uint64_t from_port_ = 0;
  uint64_t to_port_ = 0;
  std::string pending_;  // the client's bytes the port has not taken yet
  size_t pending_at_ = 0;
  // Hands pending_ to the port as far as it takes it now; true when nothing is left.
  bool flush_to_port();
};

// Connects the terminal (in_fd, out_fd) to a relay's socket until either side closes. 0 or errno.
int console_client(const std::string& socket_path, int in_fd, int out_fd);

}  // namespace zul_sim
