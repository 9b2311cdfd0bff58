#include "uart.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/system/system_error.hpp>

#include "pty_pair.h"
#include "zul_test_env.h"

namespace {

using boost::posix_time::milliseconds;
using steady = std::chrono::steady_clock;

int64_t elapsed_ms(steady::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - since).count();
}

// A thread joined at the latest when it goes out of scope, so a failed
// assertion cannot leave it running.
class joined_thread {
 public:
  template <class F>
  explicit joined_thread(F f) : t_(std::move(f)) {}
  ~joined_thread() { join(); }
  void join() {
    if (t_.joinable()) t_.join();
  }

 private:
  std::thread t_;
};

class UartTest : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    port.open(pty.slave_path(), 115200);
    port.setTimeout(milliseconds(2000));
    // A second view of the slave, to see what waits in its input queue.
    probe_fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe_fd, 0);
  }
  void TearDown() override {
    if (probe_fd >= 0) ::close(probe_fd);
  }

  // Bytes waiting in the slave's input queue.
  int pending_input() const {
    int n = 0;
    return ::ioctl(probe_fd, FIONREAD, &n) == 0 ? n : -1;
  }

  zul_test::pty_pair pty;
  TimeoutSerial port;
  int probe_fd = -1;
};

// ---- reading up to a delimiter ------------------------------------------------

struct until_case {
  const char* input;
  const char* delim;
  std::vector<std::string> lines;
};

TEST_F(UartTest, ReadStringUntilSplitsLinesThatArriveTogether) {
  const until_case cases[] = {
      {"ab\r\nwxyz\n", "\n", {"ab\r", "wxyz"}},  // the CR stays, the LF goes
      {"OK>>x>>", ">>", {"OK", "x"}},
      {"\n\nq\n", "\n", {"", "", "q"}},
      {"1\r\n2\r\n", "\r\n", {"1", "2"}},
  };
  port.setTimeout(milliseconds(100));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_TRUE(pty.write(c.input));
    for (const auto& expected : c.lines) EXPECT_EQ(port.readStringUntil(c.delim), expected);
    // Everything was consumed: a further read finds nothing.
    EXPECT_THROW(port.readStringUntil(c.delim), timeout_exception);
  }
}

TEST_F(UartTest, ReadStringUntilJoinsBytesTricklingIn) {
  const until_case cases[] = {
      {"hel|lo w|orld\n", "\n", {"hello world"}},
      {"AB\r|\nC|D\r\n", "\r\n", {"AB", "CD"}},  // a delimiter split across writes
      {"x|y|z|;", ";", {"xyz"}},
  };
  port.setTimeout(milliseconds(5000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::thread writer([&] {
      std::string piece;
      for (const char* p = c.input;; ++p) {
        if (*p == '|' || *p == '\0') {
          pty.write(piece);
          piece.clear();
          if (*p == '\0') break;
          // Separate arrivals, so the read sees the line in pieces.
          std::this_thread::sleep_for(std::chrono::milliseconds(15));
        } else {
          piece.push_back(*p);
        }
      }
    });
    std::vector<std::string> got;
    for (size_t i = 0; i < c.lines.size(); ++i) got.push_back(port.readStringUntil(c.delim));
    writer.join();
    EXPECT_EQ(got, c.lines);
  }
}

// ---- fixed-size reads -------------------------------------------------------

TEST_F(UartTest, FixedReadTakesBufferedBytesThenWaitsForTheRest) {
  ASSERT_TRUE(pty.write("x\nAB"));
  ASSERT_EQ(port.readStringUntil("\n"), "x");  // "AB" stays in the read buffer
  port.setTimeout(milliseconds(0));           // no limit
  auto reader = std::async(std::launch::async, [&] { return port.readString(4); });
  // Two bytes are still missing: the read must be waiting for them.
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(pty.write("CD"));
  EXPECT_EQ(reader.get(), "ABCD");
}

TEST_F(UartTest, FixedReadFormsReturnExactlyTheRequestedBytes) {
  ASSERT_TRUE(pty.write("0123456789"));
  const std::vector<char> v = port.read(3);
  EXPECT_EQ(std::string(v.begin(), v.end()), "012");
  EXPECT_EQ(port.readString(4), "3456");
  char raw[3] = {0, 0, 0};
  port.read(raw, 3);
  EXPECT_EQ(std::string(raw, 3), "789");
  EXPECT_TRUE(port.readString(0).empty());
}

TEST_F(UartTest, ReadWithTimeoutZeroWaitsUntilBytesCome) {
  port.setTimeout(milliseconds(0));
  auto reader = std::async(std::launch::async, [&] { return port.readString(3); });
  // Well past the one second of a read-until: a fixed read has no limit.
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  ASSERT_TRUE(pty.write("xyz"));
  EXPECT_EQ(reader.get(), "xyz");
}

// ---- time-outs ----------------------------------------------------------------

TEST_F(UartTest, TimeoutWithoutInputRaisesAfterTheTimeout) {
  struct tcase {
    const char* name;
    int timeout_ms;     // what is set
    int at_least_ms;    // what the read must wait
    bool until;         // readStringUntil or readString
  } cases[] = {
      {"until 50 ms", 50, 50, true},
      {"fixed 50 ms", 50, 50, false},
      {"until, 0 means 1 s", 0, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port.setTimeout(milliseconds(c.timeout_ms));
    const auto t0 = steady::now();
    try {
      if (c.until) {
        port.readStringUntil("\n");
      } else {
        port.readString(4);
      }
      ADD_FAILURE() << "no time-out raised";
    } catch (const timeout_exception& e) {
      EXPECT_STREQ(e.what(), "Timeout expired");
    }
    // The timer works in microseconds; allow its rounding, nothing more.
    EXPECT_GE(elapsed_ms(t0), c.at_least_ms - 1);
    // The port is usable straight after a time-out.
    ASSERT_TRUE(pty.write("ok\n"));
    port.setTimeout(milliseconds(2000));
    EXPECT_EQ(port.readStringUntil("\n"), "ok");
  }
}

TEST_F(UartTest, TimeoutBoundsTheWholeCallAndKeepsTheBytes) {
  // Bytes keep coming, never the delimiter: a gap time-out would never fire.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread writer([&] {
    while (!stop) {
      pty.write("x");
      ++sent;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  port.setTimeout(milliseconds(100));
  EXPECT_THROW(port.readStringUntil("\n"), timeout_exception);
  stop = true;
  writer.join();
  // What came before and after the time-out is all still there, in order.
  ASSERT_TRUE(pty.write("\n"));
  port.setTimeout(milliseconds(2000));
  EXPECT_EQ(port.readStringUntil("\n"), std::string(static_cast<size_t>(sent.load()), 'x'));
}

TEST_F(UartTest, ReadAfterATimedOutFixedReadGetsFreshBytes) {
  // A read left pending after its call would swallow these bytes (and write them
  // into the freed buffer of the first call).
  port.setTimeout(milliseconds(30));
  EXPECT_THROW(port.readString(8), timeout_exception);
  ASSERT_TRUE(pty.write("12345678"));
  port.setTimeout(milliseconds(2000));
  EXPECT_EQ(port.readString(8), "12345678");
}

// Replies that arrive right at the deadline: each is returned by its own read or
// by a later one, never lost, never twice, and no read succeeds with nothing.
TEST_F(UartTest, RepliesAtTheDeadlineAreNeitherLostNorDuplicated) {
  constexpr int kRounds = 300;
  constexpr int kTimeoutMs = 6;
  int timeouts = 0;
  port.setTimeout(milliseconds(kTimeoutMs));
  for (int i = 0; i < kRounds; ++i) {
    // Spread the replies over the deadline: 2 ms early to 2 ms late.
    const auto delay = std::chrono::microseconds((kTimeoutMs - 2) * 1000 + (i * 397) % 4000);
    joined_thread writer([&, i, delay] {
      std::this_thread::sleep_for(delay);
      pty.write("L" + std::to_string(i) + "\n");
    });
    const std::string want = "L" + std::to_string(i);
    const auto t0 = steady::now();
    try {
      const std::string line = port.readStringUntil("\n");
      writer.join();
      ASSERT_EQ(line, want) << "round " << i;
    } catch (const timeout_exception&) {
      // A deadline left over from the round before would fire at once.
      ASSERT_GE(elapsed_ms(t0), kTimeoutMs - 1) << "round " << i;
      writer.join();
      ++timeouts;
      // The reply is on the wire now: it must be the next thing read.
      port.setTimeout(milliseconds(2000));
      ASSERT_EQ(port.readStringUntil("\n"), want) << "round " << i;
      port.setTimeout(milliseconds(kTimeoutMs));
    }
  }
  // Nothing duplicated was left behind.
  ASSERT_TRUE(pty.write("END\n"));
  port.setTimeout(milliseconds(2000));
  EXPECT_EQ(port.readStringUntil("\n"), "END");
  std::cout << "time-outs: " << timeouts << " of " << kRounds << " rounds\n";
}

TEST_F(UartTest, FixedRepliesAtTheDeadlineAreNeitherLostNorDuplicated) {
  constexpr int kRounds = 300;
  constexpr int kTimeoutMs = 6;
  int timeouts = 0;
  port.setTimeout(milliseconds(kTimeoutMs));
  for (int i = 0; i < kRounds; ++i) {
    // One byte per reply, so a reply is never half delivered.
    const std::string want(1, static_cast<char>('A' + i % 26));
    const auto delay = std::chrono::microseconds((kTimeoutMs - 2) * 1000 + (i * 397) % 4000);
    joined_thread writer([&, delay] {
      std::this_thread::sleep_for(delay);
      pty.write(want);
    });
    const auto t0 = steady::now();
    try {
      const std::string got = port.readString(1);  // an unfilled buffer would read "\0"
      writer.join();
      ASSERT_EQ(got, want) << "round " << i;
    } catch (const timeout_exception&) {
      ASSERT_GE(elapsed_ms(t0), kTimeoutMs - 1) << "round " << i;
      writer.join();
      ++timeouts;
      port.setTimeout(milliseconds(2000));
      ASSERT_EQ(port.readString(1), want) << "round " << i;
      port.setTimeout(milliseconds(kTimeoutMs));
    }
  }
  ASSERT_TRUE(pty.write("!"));
  port.setTimeout(milliseconds(2000));
  EXPECT_EQ(port.readString(1), "!");
  std::cout << "time-outs: " << timeouts << " of " << kRounds << " rounds\n";
}

// ---- errors -------------------------------------------------------------------

TEST_F(UartTest, ReadsOnAClosedPortRaiseReadErrors) {
  port.close();
  port.setTimeout(milliseconds(0));  // an error must not turn into a wait
  auto expect_read_error = [](auto&& fn) {
    try {
      fn();
      ADD_FAILURE() << "no error raised";
    } catch (const timeout_exception&) {
      ADD_FAILURE() << "time-out instead of a read error";
    } catch (const boost::system::system_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Error while reading", 0), 0u) << e.what();
    }
  };
  expect_read_error([&] { port.readString(2); });
  expect_read_error([&] { port.readStringUntil("\n"); });
  EXPECT_THROW(port.writeString("x"), boost::system::system_error);
}

// ---- writes -----------------------------------------------------------------

TEST_F(UartTest, WritesSendExactlyTheBytesAndTheNewline) {
  struct wcase {
    const char* name;
    std::function<void()> act;
    std::string wire;
  } cases[] = {
      {"write with newline", [&] { port.write("ID?", 3, true); }, "ID?\r\n"},
      {"write without", [&] { port.write("ID?", 3, false); }, "ID?"},
      {"writeString with newline", [&] { port.writeString("GO", true); }, "GO\r\n"},
      {"writeString embedded NUL", [&] { port.writeString(std::string("a\0b", 3)); }, std::string("a\0b", 3)},
      {"writeNewline", [&] { port.writeNewline(); }, "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    // Read more than expected: nothing beyond the expected bytes may come.
    EXPECT_EQ(pty.read(c.wire.size() + 8, 200), c.wire);
  }
}

TEST_F(UartTest, LargeWriteArrivesWholeAndInOrder) {
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
  // The pty holds a few KiB only: the master must read while the port writes.
  auto reader = std::async(std::launch::async, [&] { return pty.read(big.size(), 10000); });
  port.writeString(big);
  EXPECT_EQ(reader.get(), big);
}

// ---- flush, open, close -------------------------------------------------------

TEST_F(UartTest, FlushDiscardsPendingInput) {
  ASSERT_TRUE(pty.write("junk that must go"));
  ASSERT_TRUE(zul_test::wait_until([&] { return pending_input() > 0; }));
  port.flush_serial_port();
  EXPECT_EQ(pending_input(), 0);
  ASSERT_TRUE(pty.write("fresh\n"));
  EXPECT_EQ(port.readStringUntil("\n"), "fresh");
  EXPECT_TRUE(env.take_errors().empty());
}

TEST_F(UartTest, DiscardBufferDropsOnlyTheKeptBytes) {
  ASSERT_TRUE(pty.write("one\nleft over"));
  ASSERT_EQ(port.readStringUntil("\n"), "one");  // "left over" stays buffered
  port.discard_buffer();
  // Bytes still in the device are not touched.
  ASSERT_TRUE(pty.write("two\n"));
  EXPECT_EQ(port.readStringUntil("\n"), "two");
  port.setTimeout(milliseconds(50));
  EXPECT_THROW(port.readStringUntil("\n"), timeout_exception);
}

TEST_F(UartTest, FlushFailureIsRecordedNotRaised) {
  port.close();
  EXPECT_NO_THROW(port.flush_serial_port());
  const auto errs = env.take_errors();
  ASSERT_TRUE(zul_test::test_env::has_error(errs, "uart", 302, ERR_FLUSH));
  EXPECT_EQ(errs.front().value, EBADF);
}

TEST_F(UartTest, CloseAndReOpenUseTheSameDevice) {
  port.close();
  EXPECT_FALSE(port.isOpen());
  // Bytes that arrive while closed are flushed by the reopen.
  ASSERT_TRUE(pty.write("stale\n"));
  ASSERT_TRUE(zul_test::wait_until([&] { return pending_input() > 0; }));
  port.reOpen();
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.portName(), pty.slave_path());
  ASSERT_TRUE(pty.write("fresh\n"));
  EXPECT_EQ(port.readStringUntil("\n"), "fresh");
  port.write("up", 2, false);
  EXPECT_EQ(pty.read(2), "up");
}

TEST_F(UartTest, ReOpenOnAnOpenPortDoesNothing) {
  ASSERT_TRUE(pty.write("keep\n"));
  ASSERT_TRUE(zul_test::wait_until([&] { return pending_input() > 0; }));
  port.reOpen();  // would flush "keep" if it reopened
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.readStringUntil("\n"), "keep");
}

TEST_F(UartTest, OpeningAMissingDeviceRaisesAndKeepsTheOldName) {
  const std::string missing = env.root() + "/dev/ttyS9";
  EXPECT_THROW(port.open(missing, 115200), boost::system::system_error);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.portName(), pty.slave_path());
  port.reOpen();  // back on the device that last opened
  ASSERT_TRUE(port.isOpen());
  ASSERT_TRUE(pty.write("back\n"));
  EXPECT_EQ(port.readStringUntil("\n"), "back");

  EXPECT_THROW(TimeoutSerial(missing, 115200), boost::system::system_error);
  TimeoutSerial fresh;
  EXPECT_FALSE(fresh.isOpen());
  EXPECT_EQ(fresh.portName(), "");
  EXPECT_THROW(fresh.reOpen(), boost::system::system_error);
}

TEST_F(UartTest, ConstructorOpensWithTheGivenOptions) {
  port.close();
  using base = boost::asio::serial_port_base;
  TimeoutSerial direct(pty.slave_path(), 9600, base::parity(base::parity::even), base::character_size(8),
                       base::flow_control(base::flow_control::none), base::stop_bits(base::stop_bits::two));
  ASSERT_TRUE(direct.isOpen());
  termios t{};
  ASSERT_EQ(::tcgetattr(probe_fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  // A pty keeps 8 bits without parity whatever is asked; speed and stop bits stick.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // Raw: the "\r" of a reply must reach the reader unchanged.
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
}

TEST_F(UartTest, RefusedOptionLeavesThePortClosedUnderTheOldName) {
  using base = boost::asio::serial_port_base;
  zul_test::pty_pair other;
  // Serial ports here have no 1.5 stop bits: the last option fails.
  EXPECT_THROW(port.open(other.slave_path(), 115200, base::parity(base::parity::none), base::character_size(8),
                         base::flow_control(base::flow_control::none),
                         base::stop_bits(base::stop_bits::onepointfive)),
               boost::system::system_error);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.portName(), pty.slave_path());
  port.reOpen();
  ASSERT_TRUE(pty.write("first\n"));
  EXPECT_EQ(port.readStringUntil("\n"), "first");
}

// ---- the terminal line editor -------------------------------------------------

TEST_F(UartTest, SyncReadUntilEditsTheLine) {
  struct scase {
    std::string typed;
    std::vector<std::string> lines;
  } cases[] = {
      {"AB\bD\r", {"AD"}},
      {"XY\x03Z\r", {"Z"}},          // Ctrl-C drops what came before
      {"\b\bq\r", {"q"}},            // backspace on an empty line
      {"ab\ncd\r", {"abcd"}},        // LF ignored
      {"A;B\r", {"A", "B"}},         // ';' ends a line too
      {"\r", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(pty.write(c.typed));
    for (const auto& line : c.lines) EXPECT_EQ(port.syncReadUntil("\n"), line);
  }
}

TEST_F(UartTest, SyncReadUntilReportsAnEarlierTimeoutOnce) {
  port.setTimeout(milliseconds(20));
  EXPECT_THROW(port.readStringUntil("\n"), timeout_exception);
  try {
    port.syncReadUntil("\n");
    ADD_FAILURE() << "no time-out raised";
  } catch (const timeout_exception& e) {
    EXPECT_STREQ(e.what(), "Sync timeout expired");
  }
  ASSERT_TRUE(pty.write("ok\r"));
  EXPECT_EQ(port.syncReadUntil("\n"), "ok");
}

// ---- bounded console lines ------------------------------------------------------------

using line_status = TimeoutSerial::line_status;

TEST_F(UartTest, ReadLineKeepsLinesAndRefusesALongOneOnce) {
  port.setTimeout(milliseconds(200));
  const std::string at_bound(16, 'a');
  ASSERT_TRUE(pty.write("ID?\r\nST.T"));
  ASSERT_TRUE(pty.write("CS?\n" + at_bound + "\n" + std::string(40, 'b') + "\n" + "VERSION?\n"));
  struct step {
    line_status status;
    std::string line;
  } steps[] = {
      {line_status::line, "ID?\r"},
      {line_status::line, "ST.TCS?"},  // split over two writes
      {line_status::line, at_bound},   // exactly the bound
      {line_status::overlong, std::string(16, 'b')},
      {line_status::line, "VERSION?"},  // the long line's rest is gone
      {line_status::idle, ""},
  };
  for (const step& s : steps) {
    std::string line = "stale";
    int err = -1;
    EXPECT_EQ(port.read_line(&line, 16, &err), s.status) << s.line;
    EXPECT_EQ(line, s.line);
    EXPECT_EQ(err, 0);
  }
}

TEST_F(UartTest, IdleReadLineAnswersAStatusAndKeepsAPartialLine) {
  port.setTimeout(milliseconds(20));
  ASSERT_TRUE(pty.write("ST.T"));
  std::string line;
  int err = -1;
  // No exception on the idle path: the answer says it.
  EXPECT_EQ(port.read_line(&line, 256, &err), line_status::idle);
  EXPECT_EQ(port.read_line(&line, 256, &err), line_status::idle);
  EXPECT_EQ(err, 0);
  ASSERT_TRUE(pty.write("CS?\n"));
  EXPECT_EQ(port.read_line(&line, 256, &err), line_status::line);
  EXPECT_EQ(line, "ST.TCS?");
}

TEST_F(UartTest, FloodWithoutALineFeedIsRefusedOnceAndNeverKept) {
  port.setTimeout(milliseconds(100));
  constexpr size_t kFlood = 2 * 1024 * 1024;
  bool written = false;
  joined_thread writer([&] {
    std::string chunk(64 * 1024, 'z');
    written = true;
    for (size_t done = 0; done < kFlood; done += chunk.size()) written = written && pty.write(chunk);
    written = written && pty.write("\nID?\n");
  });
  int overlong = 0, lines = 0;
  std::string last;
  for (int i = 0; i < 100000 && lines == 0; ++i) {
    std::string line;
    int err = 0;
    const line_status st = port.read_line(&line, 256, &err);
    ASSERT_NE(st, line_status::failed) << err;
    EXPECT_LE(line.size(), 256u);
    if (st == line_status::overlong) ++overlong;
    if (st == line_status::line) {
      ++lines;
      last = line;
    }
  }
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(overlong, 1);
  EXPECT_EQ(last, "ID?");
}

TEST_F(UartTest, BoundedWritesToAPortNobodyReadsDropAndCount) {
  port.set_write_bound(4096);
  const std::string reply(100, 'r');
  // Far more than the pseudo-terminal holds: a blocking write would never return.
  for (int i = 0; i < 20000; ++i) port.writeString(reply, true);
  EXPECT_LE(port.pending_output(), 4096u);
  EXPECT_GT(port.dropped_output(), 0u);
  EXPECT_EQ(port.dropped_output() % (reply.size() + 2), 0u);  // whole replies, never torn
  // What was kept goes out, in order, once the other side reads.
  const std::string first = pty.read(reply.size() + 2);
  EXPECT_EQ(first, reply + "\r\n");
  std::string rest;
  for (int i = 0; i < 200 && port.pending_output() > 0; ++i) {
    EXPECT_TRUE(port.flush_output());
    rest += pty.read(65536, 20);
  }
  EXPECT_EQ(port.pending_output(), 0u);
}

}  // namespace
