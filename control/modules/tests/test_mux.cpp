// The multiplexer on the simulated GPIO chips and a real pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <thread>
#include <chrono>

#include "gpio_sim.h"
#include "mux_control.h"
#include "pty_pair.h"
#include "tav_err.h"
#include "zul_clock.h"
#include "zul_test_env.h"

namespace {

constexpr unsigned kMuxChip = 1;  // "gpio-32-63"
constexpr unsigned kTimeoutMs = 150;

// Physical (A0, A1, A2, EN) per channel, as the board's multiplexer wants them.
constexpr int kLevels[12][4] = {
    {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1},
    {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
};

class mux_fixture : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    const std::string state_path = env.use_gpio_sim("/run/gpio_sim");
    gpio = zul::gpio_sim::state::open(state_path);
    ASSERT_TRUE(gpio);
    mux = std::make_unique<ZUL_MUX>(pty.slave_path(), kTimeoutMs);
    pty.drain();
  }
  void TearDown() override {
    mux.reset();
  }
  std::string levels() const {
    std::string s;
    for (unsigned l = 0; l < 4; ++l) s += std::to_string(gpio->level(kMuxChip, l));
    return s;
  }
  static std::string row(int ch) {
    std::string s;
    for (int v : kLevels[ch]) s += std::to_string(v);
    return s;
  }
  // True once bytes wait in the port's input queue (seen through a second slave descriptor).
  bool input_queued() {
    const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    const bool ready = ::poll(&p, 1, 2000) > 0 && (p.revents & POLLIN) != 0;
    ::close(fd);
    return ready;
  }
  // Reads one reply into a buffer of size + 1 bytes pre-filled with 'X'.
  int read_reply(int size, std::string* text, int* len) {
    std::string buf(static_cast<size_t>(size) + 1, 'X');
    const int rc = mux->read(&buf[0], size, len);
    *text = buf;
    return rc;
  }

  zul_test::pty_pair pty;
  std::unique_ptr<zul::gpio_sim::state> gpio;
  std::unique_ptr<ZUL_MUX> mux;
};

}  // namespace

TEST_F(mux_fixture, every_channel_drives_its_pin_levels) {
  EXPECT_FALSE(mux->init_failed);
  EXPECT_EQ(mux->current_channel, 0);  // the constructor selects channel 0
  for (int ch = 0; ch < 12; ++ch) {
    for (int l = 0; l < 4; ++l) EXPECT_EQ(::mux[ch][l], static_cast<uint32_t>(kLevels[ch][l])) << ch << "/" << l;
  }
  // Visit the channels in an order that changes every line in both directions.
  const int order[] = {7, 8, 3, 11, 0, 5, 10, 6, 9, 1, 4, 2, 0};
  for (int ch : order) {
    ASSERT_EQ(mux->switch_channel(static_cast<unsigned char>(ch)), 0) << ch;
    EXPECT_EQ(levels(), row(ch)) << "channel " << ch;
    EXPECT_EQ(mux->current_channel, ch);
  }
  // The lines are requested active-low under their own names.
  const auto a0 = gpio->find_consumer("MUX_A0");
  ASSERT_TRUE(a0.has_value());
  EXPECT_TRUE(a0->active_low);
  EXPECT_EQ(a0->line, 0u);
  EXPECT_TRUE(gpio->find_consumer("MUX_EN").has_value());
}

TEST_F(mux_fixture, staying_on_a_channel_drives_nothing_and_flushes_nothing) {
  ASSERT_EQ(mux->switch_channel(4), 0);
  const uint32_t gen = gpio->generation();
  ASSERT_TRUE(pty.write("42\r\n"));
  ASSERT_TRUE(input_queued());  // the bytes wait on the port before the no-op switch
  EXPECT_EQ(mux->switch_channel(4), 0);
  EXPECT_EQ(gpio->generation(), gen);
  std::string text;
  int len = -1;
  EXPECT_EQ(read_reply(256, &text, &len), 0);
  EXPECT_EQ(std::string(text.c_str()), "42");

  // A real change discards what was waiting.
  ASSERT_TRUE(pty.write("43\r\n"));
  ASSERT_TRUE(input_queued());
  EXPECT_EQ(mux->switch_channel(9), 0);
  EXPECT_NE(gpio->generation(), gen);
  EXPECT_EQ(read_reply(256, &text, &len), ERR_TIMEOUT);
}

TEST_F(mux_fixture, failed_switch_drives_all_lines_on_the_next_switch) {
  ASSERT_EQ(mux->switch_channel(0), 0);
  ASSERT_TRUE(gpio->set_faults(kMuxChip, 1, zul::gpio_sim::FAULT_SET));  // A1 refuses a change
  const int rc = mux->switch_channel(3);
  EXPECT_EQ(rc, ERR_GPIO_SET);
  EXPECT_EQ(mux->current_channel, 0xFF);
  // A0 went first; A2 and EN come after A1 and were not touched.
  EXPECT_EQ(gpio->level(kMuxChip, 0), 1);
  EXPECT_EQ(gpio->level(kMuxChip, 2), 0);
  EXPECT_EQ(gpio->level(kMuxChip, 3), 1);

  ASSERT_TRUE(gpio->set_faults(kMuxChip, 1, zul::gpio_sim::FAULT_NONE));
  // The channel that was current before is driven again in full.
  EXPECT_EQ(mux->switch_channel(0), 0);
  EXPECT_EQ(levels(), row(0));
  EXPECT_EQ(mux->current_channel, 0);

  // A command whose switch fails is not sent; the failure is recorded once per channel
  // it appears on, not once per command.
  ASSERT_TRUE(gpio->set_faults(kMuxChip, 1, zul::gpio_sim::FAULT_SET));
  EXPECT_EQ(mux->write("ID?", 2), ERR_GPIO_SET);
  EXPECT_EQ(mux->write("ID?", 2), ERR_GPIO_SET);
  EXPECT_EQ(mux->write("ID?", 3), ERR_GPIO_SET);
  EXPECT_EQ(mux->write("ID?", 3), ERR_GPIO_SET);
  EXPECT_EQ(pty.drain(), "");
  std::vector<int> switch_records;
  for (const auto& e : env.take_errors())
    if (std::string(e.source) == "mux_control" && e.line == 105) switch_records.push_back(e.value);
  EXPECT_EQ(switch_records, (std::vector<int>{2, 3}));
}

TEST_F(mux_fixture, write_puts_the_command_and_crlf_on_the_line) {
  EXPECT_EQ(mux->write("ID?", 0), 0);
  EXPECT_EQ(pty.read(5), "ID?\r\n");
  EXPECT_EQ(mux->write("SF6.avgband=0.500000", 0), 0);
  EXPECT_EQ(pty.read_until("\n"), "SF6.avgband=0.500000\r\n");
}

TEST_F(mux_fixture, read_trims_cuts_and_terminates) {
  struct row_t {
    const char* wire;
    int size;
    const char* text;
  };
  const row_t rows[] = {
      {"  42\r\n", 256, "42"},
      {"\t-1.5e3 \n", 256, "-1.5e3"},
      {"ABCDEFGHIJ\r\n", 4, "ABCD"},  // cut to the caller's size
      {"\r\n", 256, ""},
      {"7\r\n", 256, "7"},  // after a longer reply: no old tail survives
  };
  for (const auto& r : rows) {
    ASSERT_EQ(mux->write("Q?", 1), 0);
    ASSERT_EQ(pty.read_until("\n"), "Q?\r\n");
    ASSERT_TRUE(pty.write(r.wire));
    std::string text;
    int len = -1;
    ASSERT_EQ(read_reply(r.size, &text, &len), 0) << r.wire;
    EXPECT_EQ(len, static_cast<int>(std::strlen(r.text))) << r.wire;
    EXPECT_EQ(text.substr(0, static_cast<size_t>(len) + 1), std::string(r.text) + '\0') << r.wire;
  }
  int len = 0;
  EXPECT_EQ(mux->read(nullptr, 10, &len), ERR_GENERIC);
  char b[4];
  EXPECT_EQ(mux->read(b, 3, nullptr), ERR_GENERIC);
}

TEST_F(mux_fixture, timeout_leaves_the_buffer_and_drops_the_partial_reply) {
  ASSERT_EQ(mux->write("FP.avg?", 0), 0);
  ASSERT_EQ(pty.read_until("\n"), "FP.avg?\r\n");
  ASSERT_TRUE(pty.write("12"));  // half a reply, then silence
  std::string text;
  int len = -1;
  EXPECT_EQ(read_reply(256, &text, &len), ERR_TIMEOUT);
  EXPECT_EQ(text, std::string(257, 'X'));
  EXPECT_EQ(len, -1);
  // The next slot's answer is its own, not glued to the stale half.
  ASSERT_EQ(mux->write("ID?", 2), 0);
  EXPECT_EQ(pty.read(5), "ID?\r\n");
  ASSERT_TRUE(pty.write("SF6\r\n"));
  ASSERT_EQ(read_reply(256, &text, &len), 0);
  EXPECT_EQ(std::string(text.c_str()), "SF6");
}

TEST_F(mux_fixture, an_extra_line_does_not_become_the_next_reply) {
  ASSERT_EQ(mux->write("ID?", 0), 0);
  ASSERT_EQ(pty.read_until("\n"), "ID?\r\n");
  ASSERT_TRUE(pty.write("H2O\r\nOK\r\n"));
  std::string text;
  int len = -1;
  ASSERT_EQ(read_reply(256, &text, &len), 0);
  EXPECT_EQ(std::string(text.c_str()), "H2O");
  ASSERT_EQ(mux->write("SN?", 0), 0);
  EXPECT_EQ(pty.read_until("\n"), "SN?\r\n");
  ASSERT_TRUE(pty.write("H-1\r\n"));
  ASSERT_EQ(read_reply(256, &text, &len), 0);
  EXPECT_EQ(std::string(text.c_str()), "H-1");
}

TEST(mux_port, missing_port_gives_codes_and_is_opened_once_it_appears) {
  zul_test::test_env env;
  const std::string state_path = env.use_gpio_sim("/run/gpio_sim");
  const std::string port_path = env.path("/dev/ttyS1");
  zul::scoped_fake_clock clock;
  ZUL_MUX mux(port_path, kTimeoutMs);  // must not throw
  EXPECT_FALSE(mux.port_open());
  char buf[16];
  int len = 0;
  EXPECT_EQ(mux.read(buf, 15, &len), ERR_PORT_CLOSED);
  EXPECT_EQ(mux.write("ID?", 0), ERR_PORT_CLOSED);
  clock.advance_ms(2000);
  EXPECT_EQ(mux.write("ID?", 0), ERR_PORT_CLOSED);
  const auto errs = env.take_errors();
  int open_records = 0;
  for (const auto& e : errs)
    if (std::string(e.source) == "mux_control" && e.code == ERR_PORT_CLOSED) ++open_records;
  EXPECT_EQ(open_records, 1);  // recorded when the fault appears, not on each retry

  zul_test::pty_pair pty;
  ASSERT_EQ(symlink(pty.slave_path().c_str(), port_path.c_str()), 0);
  EXPECT_EQ(mux.write("ID?", 0), ERR_PORT_CLOSED);  // too soon after the last attempt
  clock.advance_ms(1500);
  EXPECT_EQ(mux.write("ID?", 0), 0);
  EXPECT_TRUE(mux.port_open());
  EXPECT_EQ(pty.read(5), "ID?\r\n");
}

TEST(mux_port, missing_chip_fails_the_switch_without_crashing) {
  zul_test::test_env env;
  const std::string state_path = env.use_gpio_sim("/run/gpio_sim");
  auto gpio = zul::gpio_sim::state::open(state_path);
  ASSERT_TRUE(gpio);
  ASSERT_TRUE(gpio->set_chip_missing(kMuxChip, true));
  zul_test::pty_pair pty;
  ZUL_MUX mux(pty.slave_path(), kTimeoutMs);
  EXPECT_TRUE(mux.init_failed);
  EXPECT_EQ(mux.current_channel, 0xFF);
  EXPECT_NE(mux.write("ID?", 3), 0);
  EXPECT_EQ(pty.drain(), "");
}

// The far end hanging up while the port is in use: codes, never an exception, and
// the port is opened again once the device is back.
TEST(mux_port, port_failing_in_use_gives_codes_and_is_opened_again) {
  zul_test::test_env env;
  const std::string state_path = env.use_gpio_sim("/run/gpio_sim");
  const std::string port_path = env.path("/dev/ttyS1");
  zul::scoped_fake_clock clock;
  auto first = std::make_unique<zul_test::pty_pair>();
  ASSERT_EQ(symlink(first->slave_path().c_str(), port_path.c_str()), 0);
  ZUL_MUX mux(port_path, kTimeoutMs);
  ASSERT_TRUE(mux.port_open());
  ASSERT_EQ(mux.write("ID?", 0), 0);
  EXPECT_EQ(first->read(5), "ID?\r\n");
  env.take_errors();

  first.reset();  // the far end goes away
  EXPECT_EQ(mux.write("SN?", 0), ERR_NOT_HANDLED);
  EXPECT_FALSE(mux.port_open());
  char buf[16];
  int len = -1;
  EXPECT_EQ(mux.read(buf, 15, &len), ERR_PORT_CLOSED);
  EXPECT_EQ(len, -1);
  const auto errs = env.take_errors();
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_STREQ(errs[0].source, "mux_control");
  EXPECT_EQ(errs[0].code, ERR_NOT_HANDLED);

  zul_test::pty_pair second;
  ASSERT_EQ(unlink(port_path.c_str()), 0);
  ASSERT_EQ(symlink(second.slave_path().c_str(), port_path.c_str()), 0);
  clock.advance_ms(1500);
  EXPECT_EQ(mux.write("SN?", 0), 0);
  EXPECT_TRUE(mux.port_open());
  EXPECT_EQ(second.read(5), "SN?\r\n");
  ASSERT_TRUE(second.write("H-1\r\n"));
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(mux.read(buf, 15, &len), 0);
  EXPECT_STREQ(buf, "H-1");
}

// Bytes a module sends late or unasked never pose as the reply of a later command.
class mux_line_fixture : public mux_fixture {
 protected:
  // Sends command on channel 0 and checks it arrived whole.
  void command(const std::string& text) {
    ASSERT_EQ(mux->write(text, 0), 0);
    ASSERT_EQ(pty.read_until("\n"), text + "\r\n");
  }
  std::string reply(int* rc) {
    std::string text;
    int len = -1;
    *rc = read_reply(256, &text, &len);
    return *rc == 0 ? std::string(text.c_str()) : std::string();
  }
  // Writes bytes to the line after delay_ms, from another thread (a module that is slow).
  void later(int delay_ms, const std::string& bytes) {
    writers.emplace_back([this, delay_ms, bytes] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      pty.write(bytes);
    });
  }
  void join_writers() {
    for (auto& w : writers)
      if (w.joinable()) w.join();
    writers.clear();
  }
  void TearDown() override {
    join_writers();
    mux_fixture::TearDown();
  }
  std::vector<std::thread> writers;
};

TEST_F(mux_line_fixture, a_late_answer_is_not_the_next_reply) {
  command("FP.avg?");
  int rc = 0;
  EXPECT_EQ(reply(&rc), "");
  EXPECT_EQ(rc, ERR_TIMEOUT);
  later(40, "12.5\r\n");  // the answer comes after the time-out, while the next command waits
  command("FP.d?");
  ASSERT_TRUE(pty.write("0.25\r\n"));
  EXPECT_EQ(reply(&rc), "0.25");
  EXPECT_EQ(rc, 0);
}

TEST_F(mux_line_fixture, a_late_answer_already_received_is_dropped) {
  command("FP.avg?");
  int rc = 0;
  reply(&rc);
  ASSERT_EQ(rc, ERR_TIMEOUT);
  ASSERT_TRUE(pty.write("12.5\r\n"));
  ASSERT_TRUE(input_queued());
  command("FP.d?");
  ASSERT_TRUE(pty.write("0.25\r\n"));
  EXPECT_EQ(reply(&rc), "0.25");
}

TEST_F(mux_line_fixture, an_extra_line_soon_after_the_reply_is_dropped) {
  mux = std::make_unique<ZUL_MUX>(pty.slave_path(), kTimeoutMs, 60);
  pty.drain();
  command("ID?");
  ASSERT_TRUE(pty.write("H2O\r\n"));
  int rc = 0;
  EXPECT_EQ(reply(&rc), "H2O");
  later(5, "OK\r\n");  // an unasked line a few milliseconds after the reply
  command("SN?");
  ASSERT_TRUE(pty.write("H-1\r\n"));
  EXPECT_EQ(reply(&rc), "H-1");
}

TEST_F(mux_line_fixture, the_tail_of_a_dropped_line_is_not_the_reply) {
  command("ID?");
  ASSERT_TRUE(pty.write("H2O\r\nO"));  // an extra line cut in two
  int rc = 0;
  EXPECT_EQ(reply(&rc), "H2O");
  command("SN?");
  ASSERT_TRUE(pty.write("K\r\nH-1\r\n"));
  EXPECT_EQ(reply(&rc), "H-1");
}

TEST_F(mux_line_fixture, a_reply_across_the_deadline_is_completed_by_the_re_read) {
  command("SF6?");
  ASSERT_TRUE(pty.write("97."));
  int rc = 0;
  reply(&rc);
  ASSERT_EQ(rc, ERR_TIMEOUT);
  ASSERT_TRUE(pty.write("5\r\nJUNK\r\n"));
  EXPECT_EQ(reply(&rc), "97.5");  // read again without a new command
  EXPECT_EQ(rc, 0);
  // What is left after it goes before the next command.
  command("T?");
  ASSERT_TRUE(pty.write("21.0\r\n"));
  EXPECT_EQ(reply(&rc), "21.0");
}

// After an exchange that went wrong, what else the module sends then never answers the
// next command, even when the module takes its time over the real answer: the next
// command waits for the line to go quiet first. (Without that wait each stray line
// below would arrive after the command and before its answer.)
TEST_F(mux_line_fixture, after_an_exchange_that_went_wrong_the_next_command_waits_for_a_quiet_line) {
  struct row_t {
    const char* name;
    const char* answer;   // the module's answer to the first command ("": none, a time-out)
    bool refused;         // the caller finds the reply unusable
    int stray_after_ms;   // when a stray line follows the first exchange
    const char* stray;
  };
  // A long quiet window, so a stray line that a busy machine writes late still falls in it.
  mux = std::make_unique<ZUL_MUX>(pty.slave_path(), kTimeoutMs, 60);
  pty.drain();
  const std::string too_long = std::string(300, '7') + "\r\n";
  const row_t rows[] = {
      {"time-out, the answer comes late", "", false, 40, "12.5\r\n"},
      {"a second line behind the reply", "H2O\r\nOK\r\n", false, 5, "OK\r\n"},
      {"bytes no module sends", "4\x01\x7f" "2\r\n", false, 5, "42\r\n"},
      {"a reply too long for the buffer", too_long.c_str(), false, 5, "1\r\n"},
      {"a reply the caller refuses", "XYZ\r\n", true, 5, "1.5\r\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_NO_FATAL_FAILURE(command("FP.avg?"));
    if (*r.answer != '\0') {
      ASSERT_TRUE(pty.write(r.answer));
    }
    int rc = 0;
    reply(&rc);
    ASSERT_EQ(rc, *r.answer != '\0' ? 0 : ERR_TIMEOUT);
    if (r.refused) mux->reply_refused();
    later(r.stray_after_ms, r.stray);
    ASSERT_NO_FATAL_FAILURE(command("T?"));
    later(90, "21.0\r\n");  // a module slow to answer
    EXPECT_EQ(reply(&rc), "21.0");
    EXPECT_EQ(rc, 0);
    join_writers();
  }
}

// A clean exchange leaves nothing to wait for, but bytes already received when the
// next command goes out are still never its reply.
TEST_F(mux_line_fixture, after_a_clean_exchange_what_was_already_received_is_dropped) {
  command("FP.avg?");
  ASSERT_TRUE(pty.write("1.0\r\n"));
  int rc = 0;
  ASSERT_EQ(reply(&rc), "1.0");
  ASSERT_TRUE(pty.write("OK\r\n"));  // unasked, after the reply was taken
  ASSERT_TRUE(input_queued());
  command("FP.d?");
  later(30, "0.25\r\n");
  EXPECT_EQ(reply(&rc), "0.25");
  // And the line is clean again: the next exchange is one line for one command.
  command("T?");
  ASSERT_TRUE(pty.write("21.0\r\n"));
  EXPECT_EQ(reply(&rc), "21.0");
}

// A module new on its channel has to show a clean run before its commands stop waiting:
// an unasked line a few milliseconds after its very first reply is not the next reply.
TEST_F(mux_line_fixture, a_module_new_on_its_channel_waits_for_quiet_until_it_has_answered_cleanly) {
  mux = std::make_unique<ZUL_MUX>(pty.slave_path(), kTimeoutMs, 60);
  pty.drain();
  command("ID?");
  ASSERT_TRUE(pty.write("H2O\r\n"));
  int rc = 0;
  ASSERT_EQ(reply(&rc), "H2O");
  later(5, "OK\r\n");
  command("SN?");
  later(90, "H-1\r\n");  // a module slow to answer
  EXPECT_EQ(reply(&rc), "H-1");
  EXPECT_EQ(rc, 0);
}

// Which commands wait for a quiet line: those of a channel without a clean run behind it,
// and those after an exchange that went wrong; never those of a proven, clean channel.
TEST_F(mux_line_fixture, only_a_channel_without_a_clean_run_waits_for_quiet) {
  auto exchange = [&](unsigned char ch, const char* answer) {
    ASSERT_EQ(mux->write("Q?", ch), 0);
    ASSERT_EQ(pty.read_until("\n"), "Q?\r\n");
    if (*answer != '\0') {
      ASSERT_TRUE(pty.write(answer));
    }
    std::string text;
    int len = -1;
    read_reply(256, &text, &len);
  };
  for (unsigned i = 0; i < ZUL_MUX::CLEAN_RUN; ++i) ASSERT_NO_FATAL_FAILURE(exchange(0, "1\r\n"));
  EXPECT_EQ(mux->quiet_waits(), ZUL_MUX::CLEAN_RUN);  // each of the first run waited
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(exchange(0, "1\r\n"));
  EXPECT_EQ(mux->quiet_waits(), ZUL_MUX::CLEAN_RUN);  // proven: no more waits

  // Another channel has its own run; coming back keeps channel 0's.
  ASSERT_NO_FATAL_FAILURE(exchange(1, "1\r\n"));
  EXPECT_EQ(mux->quiet_waits(), ZUL_MUX::CLEAN_RUN + 1);
  ASSERT_NO_FATAL_FAILURE(exchange(0, "1\r\n"));
  EXPECT_EQ(mux->quiet_waits(), ZUL_MUX::CLEAN_RUN + 1);

  // An exchange that went wrong costs the channel its run.
  struct row_t {
    const char* name;
    const char* answer;
  };
  const row_t rows[] = {{"time-out", ""}, {"two lines", "1\r\n2\r\n"}, {"a control byte", "1\x02\r\n"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const unsigned long before = mux->quiet_waits();
    ASSERT_NO_FATAL_FAILURE(exchange(0, r.answer));
    for (unsigned i = 0; i < ZUL_MUX::CLEAN_RUN + 3; ++i) ASSERT_NO_FATAL_FAILURE(exchange(0, "1\r\n"));
    EXPECT_EQ(mux->quiet_waits() - before, ZUL_MUX::CLEAN_RUN);  // the next CLEAN_RUN commands wait
  }
  // So does a reply the caller refused.
  const unsigned long before = mux->quiet_waits();
  ASSERT_NO_FATAL_FAILURE(exchange(0, "X\r\n"));
  mux->reply_refused();
  for (unsigned i = 0; i < ZUL_MUX::CLEAN_RUN + 3; ++i) ASSERT_NO_FATAL_FAILURE(exchange(0, "1\r\n"));
  EXPECT_EQ(mux->quiet_waits() - before, ZUL_MUX::CLEAN_RUN);
}
