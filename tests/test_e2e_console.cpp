// End to end: a service engineer's session through `zul_sim console ttyS2` on the
// simulated instrument, with the real zul_ctrl, zul_mod and zul_adc behind it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "instrument.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using zul_e2e::instrument;

namespace {

// `zul_sim console <port>` with its terminal replaced by two pipes.
class console_session {
 public:
  explicit console_session(const char* port) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execl(ZUL_SIM_BIN, ZUL_SIM_BIN, "console", port, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~console_session() {
    if (in_ >= 0) ::close(in_);  // the client ends on end of input
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      int status = 0;
      if (!zul_test::wait_child_for(pid_, 3000, &status)) ADD_FAILURE() << "console client did not end";
    }
  }
  bool ok() const { return pid_ > 0 && in_ >= 0; }

  // Sends a line and answers the next reply line (with its "\r\n"), "" after timeout_ms.
  std::string ask(const std::string& line, int timeout_ms = 10000) {
    const std::string l = line + "\n";
    if (::write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "";
    return read_line(timeout_ms);
  }
  std::string read_line(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (buffer_.find("\r\n") == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return "";
      buffer_.append(buf, static_cast<size_t>(n));
    }
    const size_t at = buffer_.find("\r\n") + 2;
    std::string line = buffer_.substr(0, at);
    buffer_.erase(0, at);
    return line;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

class E2EConsole : public zul_test::env_fixture {};

}  // namespace

TEST_F(E2EConsole, SessionReadsAModuleSetsATimingAndRequestsTheVesselTest) {
  instrument inst(env, zul_e2e::shipped_scenario("healthy").dump(2));
  ASSERT_TRUE(inst.start({0, 1, 2})) << inst.log_of("zul_ctrl");
  console_session console("ttyS2");
  ASSERT_TRUE(console.ok());

  // The first line may arrive before the relay has the client: ask until the controller answers.
  std::string version;
  for (int i = 0; i < 20 && version.empty(); ++i) version = console.ask("VERSION?", 500);
  ASSERT_EQ(version, "1.0\r\n") << inst.log_of("zul_ctrl");

  EXPECT_EQ(console.ask("M1.ID?"), "H2O\r\n");
  EXPECT_EQ(console.ask("m2.sn?"), "SF6-20417\r\n");
  EXPECT_EQ(console.ask("ST.TCS=2500"), "2500\r\n");
  const nlohmann::json saved =
      nlohmann::json::parse(zul_test::read_text(env.path(zul::CTRL_CFG_FILE)), nullptr, false);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["SYS"]["state_cfg"]["sol_close_time_ms"], 2500u);
  EXPECT_EQ(console.ask("nope?"), "Error invalid command nope?\r\n");

  // The vessel test starts only from the console. The state controller runs it when it
  // is built in, and otherwise refuses the transition with its record for state 1.
  EXPECT_EQ(console.ask("ST=1"), "IDLE\r\n");
  // The vessel test runs and ends back in IDLE.
  ASSERT_TRUE(inst.wait_status([](const UI_DATA& d) { return d.prev_state == 1 && d.cur_state == 0; }, 30000))
      << inst.log_of("zul_ctrl");
  EXPECT_NE(inst.log_of("zul_ctrl").find("Vessel test: connected"), std::string::npos) << inst.log_of("zul_ctrl");
}
