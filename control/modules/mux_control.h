// The serial multiplexer in front of the gas modules.
//
// All modules share one serial port behind an analogue multiplexer whose twelve
// channels are chosen by four GPIO select lines. ZUL_MUX owns that port and
// those lines: it switches to a slot's channel before a command goes out and
// reads one reply line. Failures are codes recorded under "mux_control"; no
// exception leaves this class.
#pragma once

#include <cstdint>
#include <string>

#include "change_recorder.h"

class TimeoutSerial;
class ZUL_GPIO;
class ZUL_GPIO_CHIPS;

// One command line out and one reply line in on a slot's channel. ZUL_MUX is
// the line on the board; tests put a scripted one in its place.
class ZUL_MODULE_LINK {
 public:
  virtual ~ZUL_MODULE_LINK() = default;
  // Switches to channel, then sends text followed by CR LF: 0 or the switch's code.
  virtual int write(std::string text, unsigned char channel) = 0;
  // One reply line, trimmed, at most size characters, terminated (buffer holds
  // size + 1 bytes): 0, 1 (null argument), 11 (port closed), 24 (time-out), 67 (port error).
  virtual int read(char* buffer, int size, int* length) = 0;
  // The caller found the last reply unusable (not the value its key wants): the line
  // may carry more of what garbled it, so the next command waits for it to go quiet.
  virtual void reply_refused() {}
};

// Number of multiplexer channels; the channel of module slot n is n.
inline constexpr unsigned MUX_CHANNELS = 12;
// Logical (A0, A1, A2, EN) per channel; with the active-low request these are
// also the physical pin levels.
extern const uint32_t mux[MUX_CHANNELS][4];

class ZUL_MUX : public ZUL_MODULE_LINK {
 public:
  // Silence wanted on the line before the next command after an exchange that went
  // wrong (a time-out, an unusable reply, more than one line), so what else the module
  // sends then is drained rather than taken as the next reply.
  static constexpr unsigned DEFAULT_QUIET_MS = 10;
  // Longest wait for that silence on a line that keeps talking.
  static constexpr unsigned MAX_SETTLE_MS = 100;
  // Clean exchanges a channel needs in a row before its commands stop waiting for a
  // quiet line: a module new on its channel, or one whose exchange went wrong, has to
  // show first that it sends nothing unasked a few milliseconds after its replies.
  static constexpr unsigned CLEAN_RUN = 8;

  // The singleton, made on the first call from the board settings: chip
  // "gpio-32-63", the module port (ZUL_ROOT + "/dev/ttyS1"), 500 ms read time-out.
  static ZUL_MUX* getInstance();

  // A multiplexer on an explicit port with an explicit read time-out (tests). quiet_ms:
  // how long the line must be silent after the last byte before a command that follows
  // an exchange that went wrong.
  ZUL_MUX(const std::string& port_path, unsigned read_timeout_ms, unsigned quiet_ms = DEFAULT_QUIET_MS);
  ~ZUL_MUX() override;
  ZUL_MUX(const ZUL_MUX&) = delete;
  ZUL_MUX& operator=(const ZUL_MUX&) = delete;

  // Drives the select lines to channel (nothing when it is current): 0 or a code.
  int switch_channel(unsigned char channel);
  // Switches, then sends text and CR LF: 0, the switch's code, 11 (port closed) or 67 (port error).
  int write(std::string text, unsigned char channel) override;
  // One reply line: 0, 1, 11, 24 or 67 (see ZUL_MODULE_LINK).
  int read(char* buffer, int size, int* length) override;
  // The next commands on this channel wait for a quiet line first.
  void reply_refused() override { mark_suspect(); }
  // How many commands waited for a quiet line so far.
  unsigned long quiet_waits() const { return quiet_waits_; }

  // True while the port is open.
  bool port_open() const;
  // The device path the port is opened from.
  const std::string& port_path() const { return port_path_; }

  const char* line_names[4] = {"MUX_A0", "MUX_A1", "MUX_A2", "MUX_EN"};
  ZUL_GPIO* lines[4] = {nullptr, nullptr, nullptr, nullptr};
  const uint8_t no_channel = 0xFF;
  uint8_t current_channel = 15;
  bool init_failed = false;
  TimeoutSerial* serial = nullptr;

 private:
  // Opens the port with the line settings; false (recorded on change) on failure.
  bool open_port();
  // Opens the port again when it is closed and the last attempt is old enough.
  bool ensure_port();
  // Drops what the port object holds from earlier replies (not the device).
  void discard_port_buffer();
  // Drains the device and the port object and forgets the line's state: after a switch.
  void flush_all();
  // Before a command on the current channel: drops what is already received. After an
  // exchange that went wrong (or when something was there to drop) it first waits for
  // a late answer after a time-out (its line end, at most one read time-out), then for
  // a quiet line. A dropped part of a line makes the next line received its tail, not
  // a reply.
  void settle_line();
  // Waits until the line has been silent for quiet_ms (at most MAX_SETTLE_MS), keeping
  // what came in dropped.
  void wait_quiet(std::string* dropped);
  // The current exchange went wrong: the next command waits, and the channel has to
  // earn its clean run again.
  void mark_suspect();

  static ZUL_MUX* instance;
  ZUL_GPIO_CHIPS* chips_ = nullptr;
  std::string port_path_;
  unsigned read_timeout_ms_;
  int64_t last_open_attempt_ms_ = 0;
  int last_open_error_ = 0;    // errno of the last failed open, 0 after a success
  int last_switch_error_ = 0;  // code of the last failed switch, 0 after a success
  change_recorder open_fault_;    // a port that will not open, by errno
  change_recorder switch_fault_;  // a failing switch, by code and channel
  unsigned quiet_ms_;
  int64_t last_rx_ms_ = 0;        // when a byte was last seen on the current channel (line clock)
  bool resync_pending_ = false;   // the last read timed out: a late answer may still come
  bool line_suspect_ = false;     // the last exchange went wrong: wait for quiet before the next
  uint8_t clean_run_[MUX_CHANNELS] = {};  // clean exchanges in a row per channel, up to CLEAN_RUN
  unsigned long quiet_waits_ = 0;
  int64_t resync_until_ms_ = 0;   // end of the wait for that late answer
  bool skip_tail_ = false;        // a dropped partial line: its tail is not the next reply
};
