// The system's serial port: blocking writes, reads that give up after a time-out.
//
// Each port owns a private I/O context that runs only inside its own read calls,
// so there is no background thread; one thread uses one object. Every read
// leaves no operation or handler behind it: whatever path it returns or raises
// by, the port's read and the deadline are cancelled and their handlers have run.
#pragma once

#include <boost/asio/basic_deadline_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/system/error_code.hpp>

#include <stdexcept>
#include <string>
#include <vector>

// Raised by a read whose time-out expired.
class timeout_exception : public std::runtime_error {
 public:
  // An exception carrying the given text.
  explicit timeout_exception(const std::string& arg) : std::runtime_error(arg) {}
  ~timeout_exception() override;
};

// Deadline clock for the reads: monotonic, so setting the date cannot stretch
// or cut short a time-out. Durations stay Boost posix time durations.
struct uart_monotonic_time_traits {
  using time_type = boost::posix_time::ptime;
  using duration_type = boost::posix_time::time_duration;
  // Monotonic now, counted from a fixed origin.
  static time_type now();
  // t + d.
  static time_type add(const time_type& t, const duration_type& d) { return t + d; }
  // t1 - t2.
  static duration_type subtract(const time_type& t1, const time_type& t2) { return t1 - t2; }
  // t1 < t2.
  static bool less_than(const time_type& t1, const time_type& t2) { return t1 < t2; }
  // The duration as Asio's timer queue wants it.
  static boost::posix_time::time_duration to_posix_duration(const duration_type& d) { return d; }
};

class TimeoutSerial {
 public:
  // The pending read: fixed size into data, or until delim into the read buffer.
  struct ReadSetupParameters {
    ReadSetupParameters() : fixedSize(false), delim(""), data(nullptr), size(0) {}
    explicit ReadSetupParameters(const std::string& delim_)
        : fixedSize(false), delim(delim_), data(nullptr), size(0) {}
    ReadSetupParameters(char* data_, unsigned int size_)
        : fixedSize(true), delim(""), data(data_), size(size_) {}

    bool fixedSize;     // true: exactly size bytes into data; false: until delim
    std::string delim;  // the delimiter of a read-until
    char* data;         // destination of a fixed-size read
    unsigned int size;  // bytes a fixed-size read still needs
  };

  // A closed port with time-out 0.
  TimeoutSerial();
  // A port opened at once with open(); raises boost::system::system_error on failure.
  TimeoutSerial(const std::string& devname, unsigned int baud_rate,
                boost::asio::serial_port_base::parity opt_parity =
                    boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none),
                boost::asio::serial_port_base::character_size opt_csize =
                    boost::asio::serial_port_base::character_size(8),
                boost::asio::serial_port_base::flow_control opt_flow = boost::asio::serial_port_base::flow_control(
                    boost::asio::serial_port_base::flow_control::none),
                boost::asio::serial_port_base::stop_bits opt_stop =
                    boost::asio::serial_port_base::stop_bits(boost::asio::serial_port_base::stop_bits::one));
  ~TimeoutSerial();
  TimeoutSerial(const TimeoutSerial&) = delete;
  TimeoutSerial& operator=(const TimeoutSerial&) = delete;

  // Opens devname (closing first), sets the options in order, flushes, stores the name.
  // Raises boost::system::system_error; a failed open leaves the port closed and the old name.
  void open(const std::string& devname, unsigned int baud_rate,
            boost::asio::serial_port_base::parity opt_parity =
                boost::asio::serial_port_base::parity(boost::asio::serial_port_base::parity::none),
            boost::asio::serial_port_base::character_size opt_csize =
                boost::asio::serial_port_base::character_size(8),
            boost::asio::serial_port_base::flow_control opt_flow =
                boost::asio::serial_port_base::flow_control(boost::asio::serial_port_base::flow_control::none),
            boost::asio::serial_port_base::stop_bits opt_stop =
                boost::asio::serial_port_base::stop_bits(boost::asio::serial_port_base::stop_bits::one));
  // True when the port's native handle is not -1.
  bool isOpen() const;
  // Closes the port when it is open.
  void close();
  // When closed: opens the last successfully opened device again (no options) and flushes.
  void reOpen();
  // Sets the read time-out; 0 means none (read waits indefinitely, readStringUntil 1 s).
  void setTimeout(const boost::posix_time::time_duration& t);
  // The read time-out last set.
  boost::posix_time::time_duration getTimeout() const { return timeout; }
  // The device last opened successfully ("" before the first open).
  const std::string& portName() const { return port_name; }
  // Discards pending input and output on the device; a failure is recorded, not raised.
  void flush_serial_port();
  // Drops the bytes kept in the read buffer (after a delimiter or a time-out); the device is untouched.
  void discard_buffer();
  // Takes, without waiting, the bytes kept in the read buffer and those the kernel has
  // already received, and returns them (the caller decides what they were).
  std::string drain_input();
  // True when a byte is buffered or arrives within timeout_ms (a closed port: false).
  bool wait_input(int timeout_ms);

  // Sends size bytes (blocking, no time-out), then "\r\n" when newline is true.
  void write(const char* data, unsigned int size, bool newline = false);
  // Sends s, then "\r\n" when newline is true.
  void writeString(const std::string& s, bool newline = false);
  // Sends "\r\n".
  void writeNewline();

  // Reads exactly size bytes into data, buffered bytes first; raises timeout_exception
  // or boost::system::system_error.
  void read(char* data, unsigned int size);
  // Reads exactly size bytes.
  std::vector<char> read(unsigned int size);
  // Reads exactly size bytes as a string.
  std::string readString(unsigned int size);
  // Reads up to delim and returns the text without it; later bytes stay buffered.
  std::string readStringUntil(const std::string& delim = "\n");
  // Blocking line editor for a terminal: Ctrl-C clears, backspace erases, CR or ';' ends.
  std::string syncReadUntil(const std::string& delim = "\n");

  // ---- console side: bounded lines, writes that never wait -------------------------

  // What read_line found.
  enum class line_status {
    line,      // a whole line up to LF (without it)
    overlong,  // a line longer than the bound: its first bytes; the rest up to LF is skipped
    idle,      // nothing complete within the time-out (a partial line stays kept)
    failed     // the port failed (error holds errno)
  };
  // Waits at most the read time-out (1 s when it is 0) for one line of at most max_len
  // bytes. A longer line is reported once as overlong with its first max_len bytes; its
  // remaining bytes up to the LF are dropped as they arrive, never kept. Holds at most
  // max_len bytes of an unfinished line, whatever arrives. Raises nothing.
  line_status read_line(std::string* line, size_t max_len, int* error);

  // From now on writes never wait: what the device does not take at once is kept, up to
  // bound bytes in all, and sent by later writes or flush_output(); what does not fit is
  // dropped and counted. 0 returns to blocking writes.
  void set_write_bound(size_t bound);
  // Sends what is kept, as far as the device takes it without waiting; false when the
  // port failed (error holds errno) or is closed.
  bool flush_output(int* error = nullptr);
  // Bytes dropped by bounded writes since the port was made.
  unsigned long long dropped_output() const { return out_dropped_; }
  // Bytes kept for sending.
  size_t pending_output() const { return out_buf_.size(); }

 private:
  using deadline_timer = boost::asio::basic_deadline_timer<boost::posix_time::ptime, uart_monotonic_time_traits>;

  enum ReadResult { resultInProgress = 0, resultSuccess = 1, resultError = 2, resultTimeoutExpired = 3 };

  // Starts the asynchronous read that param describes.
  void performReadSetup(const ReadSetupParameters& param);
  // Cancels the deadline and arms it with the time-out (1 s when it is 0).
  void resetTimer();
  // Arms the deadline for one operation.
  void armTimer(const boost::posix_time::time_duration& d);
  // Handler of the port read.
  void readCompleted(const boost::system::error_code& error, const size_t bytesTransferred);
  // Handler of the deadline.
  void timeoutExpired(const boost::system::error_code& error);
  // Runs the context until the read state leaves "in progress".
  void runUntilDone();
  // Cancels what is still pending and runs the context until both handlers have run.
  void finishOperation();
  // Waits for the started read, leaves nothing pending, and raises timeout_exception
  // or boost::system::system_error unless it succeeded.
  void completeRead();

  std::string port_name;
  boost::asio::io_context io;
  boost::asio::serial_port port;
  deadline_timer timer;
  boost::posix_time::time_duration timeout;
  boost::asio::streambuf readData;
  int result;
  unsigned int bytesTransferred;
  ReadSetupParameters setupParameters;

  // Tags the current operation; a handler of another operation changes nothing.
  unsigned int generation = 0;
  bool read_pending = false;
  bool timer_pending = false;
  boost::system::error_code last_error;  // cause of the last failed read

  // Bounded console reading: raw bytes read but not looked at, the unfinished line, and
  // whether the bytes up to the next LF belong to a line already refused.
  std::string in_raw_;
  size_t in_pos_ = 0;
  std::string in_line_;
  bool in_skipping_ = false;
  // Bounded writing: 0 means blocking writes.
  size_t out_bound_ = 0;
  std::string out_buf_;
  unsigned long long out_dropped_ = 0;
  // Appends to out_buf_ within the bound (counting what does not fit) and sends what it can.
  void write_bounded(const char* data, size_t size);
};
