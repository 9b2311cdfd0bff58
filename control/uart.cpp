/*
 * Drives one serial port in two ways that share the descriptor but not their buffers. A timed read
 * starts an Asio read and a deadline, runs the context until one of them settles result, then
 * cancels and drains the other before it returns or raises. The console calls go to the descriptor
 * directly: read_line() polls and splits raw bytes into lines, and bounded writes keep in out_buf_
 * what the device will not take yet. Input left in readData is not seen by read_line(), nor input
 * left in in_raw_ by the timed reads.
 */
#include "uart.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cerrno>

#include "tav_err.h"

namespace {

constexpr const char* kSource = "uart";
constexpr int kLineFlush = 302;
// Largest piece handed to one write call.
constexpr unsigned int kWriteChunk = 65536;
// "No time-out" of a fixed-size read: in effect no limit.
const boost::posix_time::time_duration kReadForever = boost::posix_time::hours(100000);
// What time-out 0 means for a read-until.
const boost::posix_time::time_duration kReadUntilDefault = boost::posix_time::seconds(1);

}  // namespace

// Defined out of line so that, under the Itanium C++ ABI, the class's vtable and type information
// are emitted in this object file alone.
timeout_exception::~timeout_exception() = default;

// The date is arbitrary: ptime needs one, but the timer only compares and subtracts these values.
// It must stay the same for the whole run.
boost::posix_time::ptime uart_monotonic_time_traits::now() {
  static const boost::posix_time::ptime origin(boost::gregorian::date(2000, 1, 1));
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return origin + boost::posix_time::seconds(static_cast<long>(ts.tv_sec)) +
         boost::posix_time::microseconds(static_cast<long>(ts.tv_nsec / 1000));
}

// port and timer are built on io, so io has to stay declared before them; it is then also
// destroyed after them.
TimeoutSerial::TimeoutSerial()
    : io(), port(io), timer(io), timeout(boost::posix_time::seconds(0)), result(resultInProgress),
      bytesTransferred(0) {}

TimeoutSerial::TimeoutSerial(const std::string& devname, unsigned int baud_rate,
                             boost::asio::serial_port_base::parity opt_parity,
                             boost::asio::serial_port_base::character_size opt_csize,
                             boost::asio::serial_port_base::flow_control opt_flow,
                             boost::asio::serial_port_base::stop_bits opt_stop)
    : TimeoutSerial() {
  // The delegated constructor has already finished here, so the destructor runs if open() raises.
  open(devname, baud_rate, opt_parity, opt_csize, opt_flow, opt_stop);
}

TimeoutSerial::~TimeoutSerial() {
  // Reads leave nothing pending, so closing cannot strand a handler.
  close();
}

void TimeoutSerial::open(const std::string& devname, unsigned int baud_rate,
                         boost::asio::serial_port_base::parity opt_parity,
                         boost::asio::serial_port_base::character_size opt_csize,
                         boost::asio::serial_port_base::flow_control opt_flow,
                         boost::asio::serial_port_base::stop_bits opt_stop) {
  if (isOpen()) close();
  port.open(devname);  // raises system_error ("open")
  try {
    port.set_option(boost::asio::serial_port_base::baud_rate(baud_rate));
    port.set_option(opt_parity);
    port.set_option(opt_csize);
    port.set_option(opt_flow);
    port.set_option(opt_stop);
  } catch (...) {
    // A half-configured device must not stay open under the old name.
    close();
    // port_name is assigned only at the very end, so after a failure reOpen() still goes to the
    // device that last worked.
    throw;
  }
  // Bytes that came in before the settings took effect may be garbled, so they are thrown away.
  flush_serial_port();
  port_name = devname;
}

bool TimeoutSerial::isOpen() const {
  // is_open() tests the native handle against -1.
  return port.is_open();
}

void TimeoutSerial::close() {
  if (!isOpen()) return;
  boost::system::error_code ec;
  // The error-code form does not raise, which matters because the destructor and the catch block
  // in open() both come through here.
  port.close(ec);
}

void TimeoutSerial::reOpen() {
  if (isOpen()) return;
  port.open(port_name);  // raises system_error ("open")
  flush_serial_port();
}

void TimeoutSerial::setTimeout(const boost::posix_time::time_duration& t) { timeout = t; }

// TCIOFLUSH empties the kernel's queues in both directions. The object's own buffers, readData,
// in_raw_ and out_buf_, keep their contents.
void TimeoutSerial::flush_serial_port() {
  if (::tcflush(port.native_handle(), TCIOFLUSH) != 0) {
    tav_err_record(kSource, kLineFlush, ERR_FLUSH, errno);
  }
}

void TimeoutSerial::discard_buffer() { readData.consume(readData.size()); }

// The bytes in readData were received before those still in the kernel, so they go first to keep
// the order of arrival.
std::string TimeoutSerial::drain_input() {
  const auto begin = boost::asio::buffers_begin(readData.data());
  std::string out(begin, begin + static_cast<std::ptrdiff_t>(readData.size()));
  readData.consume(readData.size());
  if (!isOpen()) return out;
  const int fd = port.native_handle();
  for (;;) {
    // Only what is already queued: FIONREAD bounds the read, so it never blocks.
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0 || queued <= 0) break;
    char buf[512];
    // With 1300 bytes queued the passes take 512, 512 and 276. The queue is asked again each time,
    // so bytes that arrive meanwhile are taken too.
    const size_t want = std::min(static_cast<size_t>(queued), sizeof buf);
    const ssize_t got = ::read(fd, buf, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

bool TimeoutSerial::wait_input(int timeout_ms) {
  // poll() cannot see bytes that have already left the kernel, so the buffer has to be checked
  // first.
  if (readData.size() > 0) return true;
  if (!isOpen()) return false;
  pollfd p{port.native_handle(), POLLIN, 0};
  for (;;) {
    // A negative time-out would make poll() wait forever; here it becomes an immediate check.
    const int r = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & POLLIN) != 0;
  }
}

void TimeoutSerial::write(const char* data, unsigned int size, bool newline) {
  if (out_bound_ > 0) {
    // One piece, so a reply and its line end are kept or dropped together.
    if (!newline) {
      write_bounded(data, size);
    } else {
      std::string piece(data, size);
      piece += "\r\n";
      write_bounded(piece.data(), piece.size());
    }
    return;
  }
  unsigned int done = 0;
  while (done < size) {
    const unsigned int piece = std::min(size - done, kWriteChunk);
    boost::system::error_code ec;
    // Returns only when the whole piece is written or ec is set, so done may advance by the full
    // piece. 150000 bytes go out as 65536, 65536 and 18928.
    boost::asio::write(port, boost::asio::buffer(data + done, piece), ec);
    if (ec) throw boost::system::system_error(ec, "write");
    done += piece;
  }
  if (newline) writeNewline();
}

void TimeoutSerial::writeString(const std::string& s, bool newline) {
  write(s.data(), static_cast<unsigned int>(s.size()), newline);
}

// newline must be false here: write() calls this function for its line end, and true would make
// the two call each other without end.
void TimeoutSerial::writeNewline() { write("\r\n", 2, false); }

void TimeoutSerial::read(char* data, unsigned int size) {
  // Bytes left over by readStringUntil come first.
  if (readData.size() > 0) {
    // Takes no more than is buffered: with 3 bytes kept and 10 wanted, 3 are copied and the port
    // is asked for 7.
    const std::streamsize got = readData.sgetn(data, static_cast<std::streamsize>(size));
    data += got;
    size -= static_cast<unsigned int>(got);
  }
  if (size == 0) return;

  setupParameters = ReadSetupParameters(data, size);
  // Must come before armTimer(): it advances generation, and the deadline handler is tagged with
  // the value found then. The other way round, the deadline would be ignored as belonging to an
  // older read.
  performReadSetup(setupParameters);
  armTimer(timeout.total_microseconds() != 0 ? timeout : kReadForever);
  completeRead();
}

std::vector<char> TimeoutSerial::read(unsigned int size) {
  std::vector<char> out(size, '\0');
  if (size > 0) read(out.data(), size);
  return out;
}

std::string TimeoutSerial::readString(unsigned int size) {
  std::string out(size, '\0');
  if (size > 0) read(&out[0], size);
  return out;
}

// Asio searches readData before it reads the port, so a line that is already buffered is returned
// without new input. After a time-out the partial line stays there and the next call continues it.
std::string TimeoutSerial::readStringUntil(const std::string& delim) {
  setupParameters = ReadSetupParameters(delim);
  performReadSetup(setupParameters);
  resetTimer();
  completeRead();
  // bytesTransferred ends just after the delimiter; what follows stays buffered.
  const size_t line_end = bytesTransferred >= delim.size() ? bytesTransferred - delim.size() : 0;
  const auto begin = boost::asio::buffers_begin(readData.data());
  // With "OK\r\nX" buffered and "\n" as delimiter, bytesTransferred is 4 and line_end 3: the
  // result is "OK\r" and "X" stays. The copy must precede consume(), which gives up the bytes the
  // iterators point at.
  std::string line(begin, begin + static_cast<std::ptrdiff_t>(line_end));
  readData.consume(bytesTransferred);
  return line;
}

// Reads the port one byte at a time with no deadline, and does not look at readData. The delimiter
// is ignored; CR or ';' ends the line.
std::string TimeoutSerial::syncReadUntil(const std::string& /*delim*/) {
  if (result == resultTimeoutExpired) {
    // Reported once: the stale state of the earlier read is cleared with it.
    result = resultInProgress;
    throw timeout_exception("Sync timeout expired");
  }
  std::string line;
  bytesTransferred = 0;
  for (;;) {
    char c = 0;
    boost::system::error_code ec;
    const size_t n = port.read_some(boost::asio::buffer(&c, 1), ec);
    // End of input drops what was typed so far and looks to the caller like an empty line.
    if (ec == boost::asio::error::eof) return std::string();
    if (ec) throw boost::system::system_error(ec, "read");
    if (n == 0) return std::string();
    switch (c) {
      case 0x03:  // Ctrl-C: start the line again
        line.clear();
        break;
      case 0x08:  // backspace
        if (!line.empty()) line.pop_back();
        break;
      // After CR LF, the LF turns up at the start of the next call; skipping it avoids a stray
      // character there.
      case 0x0A:  // LF: the terminal's CR ends the line
        break;
      case 0x0D:
      case ';':
        bytesTransferred = static_cast<unsigned int>(line.size());
        return line;
      default:
        line.push_back(c);
        break;
    }
    bytesTransferred = static_cast<unsigned int>(line.size());
  }
}

void TimeoutSerial::performReadSetup(const ReadSetupParameters& param) {
  const unsigned int gen = ++generation;
  // Asio does not run a handler inside the call that starts the operation, so the flag can be
  // cleared only later, from run_one().
  read_pending = true;
  auto handler = [this, gen](const boost::system::error_code& ec, std::size_t n) {
    if (gen != generation) return;  // belongs to another operation
    read_pending = false;
    readCompleted(ec, n);
  };
  if (param.fixedSize) {
    // Completes only when all size bytes are in or an error occurs. The destination must stay
    // valid until the handler has run, which completeRead() ensures by draining before it returns
    // or raises.
    boost::asio::async_read(port, boost::asio::buffer(param.data, param.size), handler);
  } else {
    boost::asio::async_read_until(port, readData, param.delim, handler);
  }
}

void TimeoutSerial::resetTimer() {
  timer.cancel();
  armTimer(timeout.total_microseconds() != 0 ? timeout : kReadUntilDefault);
}

void TimeoutSerial::armTimer(const boost::posix_time::time_duration& d) {
  const unsigned int gen = generation;
  timer.expires_from_now(d);
  timer_pending = true;
  timer.async_wait([this, gen](const boost::system::error_code& ec) {
    if (gen != generation) return;
    timer_pending = false;
    timeoutExpired(ec);
  });
}

void TimeoutSerial::readCompleted(const boost::system::error_code& error, const size_t n) {
  if (!error) {
    // A success wins even over a deadline that fired in the same instant: the
    // bytes are in place, so they are delivered rather than lost.
    result = resultSuccess;
    bytesTransferred = static_cast<unsigned int>(n);
    return;
  }
  // This is the usual end of a timed-out read: finishOperation() cancels it, and result must stay
  // at resultTimeoutExpired.
  if (error == boost::asio::error::operation_aborted) return;  // cancelled: state unchanged
  last_error = error;
  // A real port error seen while cancelling replaces a time-out, so the caller learns the actual
  // cause.
  if (result != resultSuccess) result = resultError;
}

void TimeoutSerial::timeoutExpired(const boost::system::error_code& error) {
  // A cancelled wait arrives with an error set and is ignored, as is a deadline that fires after
  // the read has settled.
  if (!error && result == resultInProgress) result = resultTimeoutExpired;
}

void TimeoutSerial::runUntilDone() {
  // A context that ran out of work stays stopped, and run_one() would then return 0 at once and
  // fail a new read.
  io.restart();
  while (result == resultInProgress) {
    // run_one blocks while the read or the deadline is pending; 0 means nothing is.
    if (io.run_one() == 0) {
      last_error = boost::asio::error::operation_aborted;
      result = resultError;
    }
  }
}

void TimeoutSerial::completeRead() {
  result = resultInProgress;
  bytesTransferred = 0;
  runUntilDone();
  // Comes before the switch for two reasons: the caller's buffer must no longer be in use when an
  // exception leaves, and a read that completes during the drain may still turn a time-out into
  // success.
  finishOperation();
  switch (result) {
    case resultSuccess:
      return;
    case resultTimeoutExpired:
      throw timeout_exception("Timeout expired");
    default:
      throw boost::system::system_error(last_error, "Error while reading");
  }
}

void TimeoutSerial::finishOperation() {
  boost::system::error_code ec;
  if (read_pending) port.cancel(ec);
  if (timer_pending) timer.cancel();
  io.restart();
  // Cancelling only queues the handlers with operation_aborted; they have to be run here, or they
  // would linger into the next read.
  while (read_pending || timer_pending) {
    if (io.run_one() == 0) break;
  }
  read_pending = false;
  timer_pending = false;
}

// ---- console side ------------------------------------------------------------------

namespace {

int64_t uart_mono_ms() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, so a 32-bit time_t cannot overflow. 12 s and 345678900 ns give
  // 12345.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Bytes taken from the device per read: a flood is looked at in pieces of this size.
constexpr size_t kReadPiece = 4096;

}  // namespace

TimeoutSerial::line_status TimeoutSerial::read_line(std::string* line, size_t max_len, int* error) {
  int dummy = 0;
  int& err = error != nullptr ? *error : dummy;
  err = 0;
  line->clear();
  if (!isOpen()) {
    err = EBADF;
    return line_status::failed;
  }
  const int fd = port.native_handle();
  // total_milliseconds() drops fractions, so a time-out under 1 ms counts as 0 and becomes 1000.
  const int64_t limit = timeout.total_milliseconds() > 0 ? timeout.total_milliseconds() : 1000;
  // Taken once per call, so a slow trickle of bytes cannot keep extending the wait.
  const int64_t start = uart_mono_ms();
  for (;;) {
    // One piece from the device may hold several lines. Each call returns one, and the rest is
    // used up here by later calls before the port is polled again.
    while (in_pos_ < in_raw_.size()) {
      const char c = in_raw_[in_pos_++];
      if (c == '\n') {
        // This LF ends a line already reported as overlong, so it yields nothing and normal
        // collecting resumes.
        if (in_skipping_) {
          in_skipping_ = false;
          continue;
        }
        // CR is not stripped: "ok\r\n" comes back as "ok\r".
        line->swap(in_line_);
        in_line_.clear();
        return line_status::line;
      }
      if (in_skipping_) continue;
      // A line of exactly max_len bytes is still whole. With max_len 4, "abcd\n" is returned as a
      // line, while the "e" of "abcde" triggers overlong with "abcd".
      if (in_line_.size() < max_len) {
        in_line_.push_back(c);
        continue;
      }
      // Reported once, with what was kept; the rest of it is dropped as it comes.
      in_skipping_ = true;
      line->swap(in_line_);
      in_line_.clear();
      return line_status::overlong;
    }
    in_raw_.clear();
    in_pos_ = 0;
    const int64_t left = limit - (uart_mono_ms() - start);
    if (left <= 0) return line_status::idle;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return line_status::failed;
    }
    if (r == 0) return line_status::idle;
    // A hang-up or error with no data to read. If input is waiting as well, POLLIN is set and that
    // input is read first.
    if ((p.revents & POLLIN) == 0) {
      err = (p.revents & POLLNVAL) != 0 ? EBADF : EIO;
      return line_status::failed;
    }
    char buf[kReadPiece];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      err = errno;
      return line_status::failed;
    }
    if (n == 0) {
      err = EIO;  // the other side is gone
      return line_status::failed;
    }
    in_raw_.assign(buf, static_cast<size_t>(n));
  }
}

void TimeoutSerial::set_write_bound(size_t bound) {
  out_bound_ = bound;
  // Bytes kept from bounded mode would otherwise go out after newer blocking writes. They are
  // dropped without being counted, so call flush_output() first if they matter.
  if (bound == 0) out_buf_.clear();
}

bool TimeoutSerial::flush_output(int* error) {
  int dummy = 0;
  int& err = error != nullptr ? *error : dummy;
  err = 0;
  if (!isOpen()) {
    err = EBADF;
    return false;
  }
  if (out_buf_.empty()) return true;
  const int fd = port.native_handle();
  // Asio's reads leave the descriptor non-blocking already; a reopened one may not be.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  size_t done = 0;
  bool ok = true;
  while (done < out_buf_.size()) {
    const ssize_t n = ::write(fd, out_buf_.data() + done, out_buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The device is full, which is not a failure: the rest stays in out_buf_ and the result is
    // still true.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  out_buf_.erase(0, done);
  // After a failure the unsent rest is discarded, so it cannot appear in the middle of later
  // output once the port works again.
  if (!ok) out_buf_.clear();
  return ok;
}

void TimeoutSerial::write_bounded(const char* data, size_t size) {
  int err = 0;
  // Older bytes first, so what is kept goes out in order.
  if (!flush_output(&err))
    throw boost::system::system_error(boost::system::error_code(err, boost::system::system_category()), "write");
  // A piece is dropped whole, never cut. With a bound of 100 and 90 bytes kept, a 20-byte piece is
  // refused and counted as 20, while a 10-byte piece still fits. A piece larger than the bound is
  // refused even when nothing is waiting.
  if (out_buf_.size() + size > out_bound_) {
    out_dropped_ += size;
    return;
  }
  out_buf_.append(data, size);
  if (!flush_output(&err))
    throw boost::system::system_error(boost::system::error_code(err, boost::system::system_category()), "write");
}
