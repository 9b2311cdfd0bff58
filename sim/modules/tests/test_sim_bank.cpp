// The bank on a real pseudo-terminal: the addressed channel answers, others stay
// silent, injected faults shape the bytes on the line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "gpio_sim.h"
#include "sim_module_bank.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace zul_sim;

namespace {

// The module manager's end of the line, opened through the bank's link.
class port_end {
 public:
  explicit port_end(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0) {
      termios t{};
      tcgetattr(fd_, &t);
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~port_end() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void send(const std::string& s) { ASSERT_EQ(::write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // What arrived within timeout_ms of waiting for the first byte, then until idle for idle_ms.
  std::string receive(int timeout_ms, int idle_ms = 5) {
    std::string out;
    int wait = timeout_ms;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, wait) <= 0) return out;
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
      wait = idle_ms;
    }
  }
  // Reads until a line end arrived or timeout_ms passed.
  std::string line(int timeout_ms = 3000) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) out += receive(20, 1);
    return out;
  }

 private:
  int fd_ = -1;
};

sim_scenario two_modules() {
  sim_scenario sc;
  sim_module_spec h2o;
  h2o.type = "H2O";
  h2o.sn = "H2O-0007";
  sc.slots[0] = h2o;
  sim_module_spec sf6;
  sf6.type = "SF6";
  sf6.sn = "SF6-0003";
  sc.slots[2] = sf6;
  return sc;
}

class bank_fixture : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    sim_bank_options opt;
    opt.channel = [this] { return channel.load(); };
    bank = std::make_unique<sim_module_bank>(two_modules(), opt);
    ASSERT_EQ(bank->start(), 0);
    port = std::make_unique<port_end>(zul::root_path("/dev/ttyS1"));
    ASSERT_TRUE(port->ok());
  }
  void TearDown() override {
    port.reset();
    bank.reset();
  }
  std::atomic<int> channel{0};
  std::unique_ptr<sim_module_bank> bank;
  std::unique_ptr<port_end> port;
};

}  // namespace

TEST_F(bank_fixture, addressed_module_answers_and_empty_channels_stay_silent) {
  // The channel is read when a command line arrives: move it only once the bank saw the line.
  auto seen = [&](size_t n) { return zul_test::wait_until([&] { return bank->log().size() == n; }); };
  channel = 1;  // nothing fitted
  port->send("SN?\r\n");
  ASSERT_TRUE(seen(1));
  channel = -1;  // select lines address no channel
  port->send("SN?\r\n");
  ASSERT_TRUE(seen(2));
  channel = 2;
  port->send("SN?\r\n");
  // The first bytes on the line are the SF6's answer: the two earlier commands got none.
  EXPECT_EQ(port->line(), "SF6-0003\r\n");
  channel = 0;
  port->send("ID?\r\n");
  EXPECT_EQ(port->line(), "H2O\r\n");
  const auto log = bank->log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].channel, 1);
  EXPECT_FALSE(log[0].reply.has_value());
  EXPECT_EQ(log[1].channel, -1);
  EXPECT_FALSE(log[1].reply.has_value());
  EXPECT_EQ(log[2].command, "SN?");
  EXPECT_EQ(*log[2].reply, "SF6-0003");
}

TEST_F(bank_fixture, unplugged_module_is_silent_until_plugged_back) {
  channel = 2;
  bank->set_plugged(2, false);
  port->send("ID?\r\n");
  ASSERT_TRUE(zul_test::wait_until([&] { return bank->log().size() == 1; }));
  bank->set_plugged(2, true);
  port->send("SN?\r\n");
  EXPECT_EQ(port->line(), "SF6-0003\r\n");
}

TEST_F(bank_fixture, faults_shape_the_reply) {
  channel = 0;
  // Garbled: noise without digits in place of the value.
  bank->inputs().add_fault(0, sim_fault::garble, 1);
  port->send("FP.avgcount?\r\n");
  const std::string garbled = port->line();
  EXPECT_EQ(garbled.find_first_of("0123456789"), std::string::npos) << garbled;
  ASSERT_FALSE(garbled.empty());
  EXPECT_EQ(garbled.back(), '\n');

  // Split: the first half comes alone, the rest after the gap.
  bank->inputs().add_fault(0, sim_fault::split, 1, 600);
  port->send("SN?\r\n");
  const std::string first = port->receive(2000);
  EXPECT_EQ(first, std::string("H2O-0007\r\n").substr(0, 5));
  EXPECT_EQ(first + port->line(), "H2O-0007\r\n");

  // Extra line: an unasked line follows the reply, as a write of its own after the gap.
  bank->inputs().add_fault(0, sim_fault::extra_line, 1, 300);
  port->send("ID?\r\n");
  EXPECT_EQ(port->receive(2000), "H2O\r\n");
  EXPECT_EQ(port->line(), "OK\r\n");
}

TEST_F(bank_fixture, late_reply_waits_and_is_cut_off_by_a_channel_switch) {
  channel = 0;
  bank->inputs().add_fault(0, sim_fault::late, 1, 1000);
  port->send("ID?\r\n");
  EXPECT_EQ(port->receive(100), "");  // not yet
  EXPECT_EQ(port->line(), "H2O\r\n");

  // A late reply still pending when the lines move to slot 2 never reaches the port.
  bank->inputs().add_fault(0, sim_fault::late, 1, 500);
  port->send("SN?\r\n");
  ASSERT_TRUE(zul_test::wait_until([&] { return bank->log().size() == 2; }));
  channel = 2;
  port->send("ID?\r\n");
  EXPECT_EQ(port->line(), "SF6\r\n");
  EXPECT_EQ(port->receive(900), "");
}

TEST(sim_bank_gpio, channel_comes_from_the_simulated_select_lines) {
  zul_test::test_env env;
  const std::string state_path = env.use_gpio_sim("/run/gpio_sim");
  auto gpio = zul::gpio_sim::state::open(state_path);
  ASSERT_TRUE(gpio);
  const unsigned chip = static_cast<unsigned>(zul::gpio_sim::state::chip_index("gpio-32-63"));
  auto select = [&](int a0, int a1, int a2, int en) {
    gpio->set_level(chip, 0, a0);
    gpio->set_level(chip, 1, a1);
    gpio->set_level(chip, 2, a2);
    gpio->set_level(chip, 3, en);
  };
  sim_module_bank bank(two_modules());
  ASSERT_EQ(bank.start(), 0);
  port_end port(bank.link_path());
  ASSERT_TRUE(port.ok());
  select(0, 1, 0, 1);  // channel 2
  port.send("ID?\r\n");
  EXPECT_EQ(port.line(), "SF6\r\n");
  select(0, 0, 0, 1);  // channel 0
  port.send("ID?\r\n");
  EXPECT_EQ(port.line(), "H2O\r\n");
  select(0, 0, 0, 0);  // channel 8: nothing fitted
  port.send("ID?\r\n");
  ASSERT_TRUE(zul_test::wait_until([&] { return bank.log().size() == 3; }));
  EXPECT_EQ(bank.log()[2].channel, 8);
  EXPECT_FALSE(bank.log()[2].reply.has_value());
}

// A bank that serves for days keeps its size: the exchange record holds the latest only.
TEST_F(bank_fixture, the_exchange_record_is_bounded) {
  channel = 1;  // nothing fitted: commands are recorded, nothing answers
  const size_t n = sim_module_bank::LOG_LIMIT + 50;
  for (size_t i = 0; i < n; ++i) port->send("K" + std::to_string(i) + "?\r\n");
  ASSERT_TRUE(zul_test::wait_until([&] {
    const auto log = bank->log();
    return !log.empty() && log.back().command == "K" + std::to_string(n - 1) + "?";
  }));
  const auto log = bank->log();
  ASSERT_EQ(log.size(), sim_module_bank::LOG_LIMIT);
  EXPECT_EQ(log.front().command, "K50?");
}
