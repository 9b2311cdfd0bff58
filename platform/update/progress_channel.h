// The update service's progress channel, as both Qt programs follow it.
//
// progress_channel is the seam: the real one talks to the update service through
// libswupdate; tests point it at a fake server under their own folder. One
// process follows at most one channel at a time; SIGUSR1 shuts it down, which
// wakes a reader blocked in receive().
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <progress_ipc.h>

namespace swu {

class progress_channel {
 public:
  virtual ~progress_channel() = default;
  // One connect attempt; true when connected to an accepted peer.
  virtual bool connect() = 0;
  virtual bool connected() const = 0;
  // Blocks for one whole message; false when the channel was lost (closed by the
  // peer, shut down by SIGUSR1, a short read). A lost channel is closed. After
  // SIGUSR1 it fails at once, even with messages still queued.
  virtual bool receive(progress_msg* msg) = 0;
  // Waits up to timeout_ms (-1: no limit) for something to read: 1 when a
  // message or the end of the channel waits (receive() then does not block
  // for long), 0 on time-out, -1 when not connected.
  virtual int wait_readable(int timeout_ms) = 0;
  virtual void close() = 0;
  // Wakes a blocked receive() from any thread or a signal handler (shutdown(2)).
  virtual void interrupt() = 0;
};

// "/tmp/swupdateprog" of the library (it follows TMPDIR), moved by ZUL_ROOT.
std::string default_progress_socket();

// The peers accepted on the progress socket: root, and the uid that
// ZUL_UPDATE_PEER_UID names (for the simulated instrument run by a user).
std::vector<uid_t> default_allowed_peers();

// The channel through libswupdate (progress_ipc_connect_with_path, progress_ipc_receive).
class swupdate_channel : public progress_channel {
 public:
  explicit swupdate_channel(std::string socket_path = default_progress_socket(),
                            std::vector<uid_t> allowed = default_allowed_peers());
  ~swupdate_channel() override;
  swupdate_channel(const swupdate_channel&) = delete;
  swupdate_channel& operator=(const swupdate_channel&) = delete;

  bool connect() override;
  bool connected() const override;
  bool receive(progress_msg* msg) override;
  int wait_readable(int timeout_ms) override;
  void close() override;
  void interrupt() override;

  const std::string& socket_path() const { return path_; }

 private:
  std::string path_;
  std::vector<uid_t> allowed_;
};

// Installs the SIGUSR1 handler (once per process; safe to call again): it shuts
// the open channel down with shutdown(2), which is async-signal-safe.
void install_sigusr1_handler();

// The status word of a message as a number: the update service may send values
// that RECOVERY_STATUS does not list, and loading those as the enum is undefined.
unsigned status_of(const progress_msg& msg);

// Bounded text of a message's info field: at most infolen bytes, never past the
// field, up to the first NUL.
std::string info_text(const progress_msg& msg);

// Bounded text of a fixed char field.
std::string field_text(const char* field, size_t size);

}  // namespace swu
