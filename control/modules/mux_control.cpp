#include "mux_control.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include <boost/system/system_error.hpp>

#include "gpio_control.h"
#include "tav_err.h"
#include "uart.h"
#include "zul_clock.h"
#include "zul_paths.h"

namespace {

constexpr const char* kSource = "mux_control";
constexpr unsigned kBoardReadTimeoutMs = 500;
constexpr unsigned kBaud = 115200;
constexpr int64_t kReopenIntervalMs = 1000;  // pace of attempts to open a missing port

// Record line numbers of this file's call sites.
constexpr int LINE_PORT_OPEN = 40;
constexpr int LINE_BAD_CHANNEL = 78;
constexpr int LINE_NULL_LINE = 82;
constexpr int LINE_SWITCH = 105;
constexpr int LINE_WRITE = 107;
constexpr int LINE_NULL_ARG = 116;
constexpr int LINE_PORT_ERROR = 133;

void record(int line, int code, int value) { tav_err_record(kSource, line, static_cast<TAV_ERR_T>(code), value); }

// Real monotonic milliseconds for waits on the line itself: they are I/O waits, which a
// test's fake clock must not stretch or stop.
int64_t line_ms() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// True when line holds only printable ASCII and blanks.
bool plain_line(const std::string& line) {
  for (unsigned char c : line)
    if ((c < 0x20 || c >= 0x7f) && c != '\t' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

}  // namespace

const uint32_t mux[MUX_CHANNELS][4] = {
    {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1},
    {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
};

ZUL_MUX* ZUL_MUX::instance = nullptr;

ZUL_MUX* ZUL_MUX::getInstance() {
  if (instance == nullptr) instance = new ZUL_MUX(zul::root_path(zul::MODULES_TTY), kBoardReadTimeoutMs);
  return instance;
}

ZUL_MUX::ZUL_MUX(const std::string& port_path, unsigned read_timeout_ms, unsigned quiet_ms)
    : port_path_(port_path),
      read_timeout_ms_(read_timeout_ms),
      open_fault_(kSource, LINE_PORT_OPEN),
      switch_fault_(kSource, LINE_SWITCH),
      quiet_ms_(quiet_ms) {
  chips_ = new ZUL_GPIO_CHIPS();
  gpiod_chip* chip = chips_->get(GPIO_CHIP_32_63);
  for (int i = 0; i < 4; ++i) {
    lines[i] = new ZUL_GPIO(chip, static_cast<unsigned char>(i), line_names[i], true);
    if (lines[i]->open() != 0) init_failed = true;
  }
  serial = new TimeoutSerial();
  open_port();
  if (switch_channel(0) != 0) {
    std::printf("Default mux channel set error\n");
    init_failed = true;
  }
  if (init_failed) std::printf("Mux failed to initialize\n");
  std::fflush(stdout);
}

ZUL_MUX::~ZUL_MUX() {
  for (auto& l : lines) {
    delete l;
    l = nullptr;
  }
  delete serial;
  if (chips_ != nullptr) chips_->closeAll();
  delete chips_;
  if (instance == this) instance = nullptr;
}

bool ZUL_MUX::port_open() const { return serial != nullptr && serial->isOpen(); }

bool ZUL_MUX::open_port() {
  last_open_attempt_ms_ = zul::mono_ms();
  try {
    serial->open(port_path_, kBaud);
    serial->setTimeout(boost::posix_time::milliseconds(read_timeout_ms_));
    last_open_error_ = 0;
    open_fault_.clear();
    return true;
  } catch (const boost::system::system_error& e) {
    // A missing port is retried later; record it once, not on every attempt.
    const int err = e.code().value() != 0 ? e.code().value() : 1;
    if (open_fault_.note(ERR_PORT_CLOSED, err)) {
      std::printf("Module port %s not available: %s\n", port_path_.c_str(), e.what());
      std::fflush(stdout);
    }
    last_open_error_ = err;
  } catch (const std::exception& e) {
    open_fault_.note(ERR_PORT_CLOSED, 0);
    last_open_error_ = -1;
  }
  return false;
}

bool ZUL_MUX::ensure_port() {
  if (serial->isOpen()) return true;
  if (zul::mono_ms() - last_open_attempt_ms_ < kReopenIntervalMs) return false;
  return open_port();
}

void ZUL_MUX::discard_port_buffer() {
  if (serial->isOpen()) serial->discard_buffer();
}

void ZUL_MUX::flush_all() {
  resync_pending_ = false;
  line_suspect_ = false;
  skip_tail_ = false;
  last_rx_ms_ = 0;
  if (!serial->isOpen()) return;
  serial->flush_serial_port();
  discard_port_buffer();
}

void ZUL_MUX::wait_quiet(std::string* dropped) {
  const int64_t settle_end = line_ms() + MAX_SETTLE_MS;
  for (int64_t now = line_ms(); now < settle_end; now = line_ms()) {
    const int64_t quiet_for = now - last_rx_ms_;
    if (quiet_for >= static_cast<int64_t>(quiet_ms_)) break;
    if (serial->wait_input(static_cast<int>(quiet_ms_ - quiet_for))) {
      *dropped += serial->drain_input();
      last_rx_ms_ = line_ms();
    }
  }
}

void ZUL_MUX::mark_suspect() {
  line_suspect_ = true;
  if (current_channel < MUX_CHANNELS) clean_run_[current_channel] = 0;
}

void ZUL_MUX::settle_line() {
  // Whatever is here already came before the command, so it is never its reply; that
  // something came at all means the last exchange was not one line for one command.
  std::string dropped = serial->drain_input();
  if (!dropped.empty()) {
    last_rx_ms_ = line_ms();
    mark_suspect();
  }
  if (resync_pending_) {
    resync_pending_ = false;
    mark_suspect();
    for (int64_t now = line_ms(); now < resync_until_ms_; now = line_ms()) {
      if (!serial->wait_input(static_cast<int>(resync_until_ms_ - now))) break;
      const std::string got = serial->drain_input();
      dropped += got;
      last_rx_ms_ = line_ms();
      if (got.find('\n') != std::string::npos) break;  // the late answer is complete
    }
  }
  const bool proven = current_channel < MUX_CHANNELS && clean_run_[current_channel] >= CLEAN_RUN;
  if (line_suspect_ || !proven) {
    // Only after an exchange that went wrong, or while the channel has yet to show a
    // clean run: a proven channel's clean exchange costs no wait. Right after a channel
    // change the line counts as quiet (the switch drained it), so this costs nothing there.
    line_suspect_ = false;
    ++quiet_waits_;
    const size_t before = dropped.size();
    wait_quiet(&dropped);
    dropped += serial->drain_input();
    if (dropped.size() > before) mark_suspect();  // it did send something unasked
    line_suspect_ = false;
  }
  if (!dropped.empty()) {
    last_rx_ms_ = line_ms();
    skip_tail_ = dropped.back() != '\n';
  }
}

int ZUL_MUX::switch_channel(unsigned char channel) {
  if (channel == current_channel) return 0;
  if (channel >= MUX_CHANNELS) {
    record(LINE_BAD_CHANNEL, ERR_BAD_ARG, channel);
    current_channel = no_channel;
    return ERR_BAD_ARG;
  }
  for (int i = 0; i < 4; ++i) {
    if (lines[i] == nullptr) {
      record(LINE_NULL_LINE, ERR_BAD_ARG, i);
      current_channel = no_channel;
      return ERR_BAD_ARG;
    }
    const int rc = lines[i]->set_state(ZUL_GPIO_STATE(mux[channel][i] != 0));
    if (rc != 0) {
      if (rc != last_switch_error_) {
        std::printf("Couldnt open %d\n", i);
        std::fflush(stdout);
      }
      current_channel = no_channel;
      return rc;
    }
  }
  usleep(1000);  // settling time of the analogue switch
  flush_all();
  current_channel = channel;
  last_switch_error_ = 0;
  switch_fault_.clear();
  return 0;
}

int ZUL_MUX::write(std::string text, unsigned char channel) {
  const int rc = switch_channel(channel);
  if (rc != 0) {
    // A switch that keeps failing is recorded when the fault appears or moves to another
    // channel, and again while it lasts, not on every command.
    switch_fault_.note(static_cast<TAV_ERR_T>(rc), channel);
    last_switch_error_ = rc;
    return rc;
  }
  if (!ensure_port()) return ERR_PORT_CLOSED;
  // A reply is read only after its own command: nothing that came before may pose as it.
  settle_line();
  try {
    serial->writeString(text, true);
  } catch (const boost::system::system_error& e) {
    record(LINE_WRITE, ERR_NOT_HANDLED, e.code().value());
    serial->close();
    return ERR_NOT_HANDLED;
  }
  return 0;
}

int ZUL_MUX::read(char* buffer, int size, int* length) {
  if (buffer == nullptr || length == nullptr) {
    record(LINE_NULL_ARG, ERR_GENERIC, 0);
    return ERR_GENERIC;
  }
  if (!serial->isOpen()) {
    // A missing port costs what a silent line costs, so the poll loop keeps its pace.
    usleep(read_timeout_ms_ * 1000);
    return ERR_PORT_CLOSED;
  }
  const boost::posix_time::time_duration full = serial->getTimeout();
  struct restore_timeout {
    TimeoutSerial* s;
    boost::posix_time::time_duration t;
    ~restore_timeout() { s->setTimeout(t); }
  } restore{serial, full};
  try {
    const int64_t start = line_ms();
    std::string line = serial->readStringUntil("\n");
    last_rx_ms_ = line_ms();
    if (skip_tail_) {
      // The first line completes one that began before the command: the reply is the next.
      skip_tail_ = false;
      mark_suspect();
      const int64_t left = static_cast<int64_t>(read_timeout_ms_) - (line_ms() - start);
      if (left <= 0) throw timeout_exception("Timeout expired");
      serial->setTimeout(boost::posix_time::milliseconds(left));
      line = serial->readStringUntil("\n");
      last_rx_ms_ = line_ms();
    }
    resync_pending_ = false;
    // More than one line for one command, or a line with bytes no module sends, or one
    // too long for the reply: something else is on the line.
    if (serial->wait_input(0) || !plain_line(line)) mark_suspect();
    const char* blanks = " \t\n\r\f\v";
    const auto first = line.find_first_not_of(blanks);
    size_t n = 0;
    size_t start_at = 0;
    if (first != std::string::npos) {
      start_at = first;
      n = line.find_last_not_of(blanks) - first + 1;
    }
    if (n > static_cast<size_t>(std::max(size, 0))) {
      n = static_cast<size_t>(std::max(size, 0));
      mark_suspect();
    }
    if (!line_suspect_ && current_channel < MUX_CHANNELS && clean_run_[current_channel] < CLEAN_RUN)
      ++clean_run_[current_channel];
    if (n > 0) std::memcpy(buffer, line.data() + start_at, n);
    buffer[n] = '\0';  // the buffer holds size + 1 bytes: no tail of a longer reply survives
    *length = static_cast<int>(n);
    return 0;
  } catch (const timeout_exception&) {
    // What came so far stays for a re-read of the same reply; the next command drops it,
    // after waiting a while for the rest of a late answer.
    resync_pending_ = true;
    resync_until_ms_ = line_ms() + read_timeout_ms_;
    if (current_channel < MUX_CHANNELS) clean_run_[current_channel] = 0;
    return ERR_TIMEOUT;
  } catch (const boost::system::system_error& e) {
    record(LINE_PORT_ERROR, ERR_NOT_HANDLED, e.code().value());
    serial->close();  // opened again on the next command
    return ERR_NOT_HANDLED;
  } catch (const std::exception&) {
    record(LINE_PORT_ERROR, ERR_NOT_HANDLED, 0);
    return ERR_NOT_HANDLED;
  }
}
