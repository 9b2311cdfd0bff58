// A console port relayed between its pty and a local socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console_relay.h"
#include "zul_test_env.h"

using zul_sim::console_relay;

namespace {

int connect_to(const std::string& path) {
  sockaddr_un a;
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  return s;
}

// Services the relay while collecting what arrives on fd, until want is in it.
std::string read_until(console_relay& relay, int fd, const std::string& want) {
  std::string got;
  zul_test::wait_until([&] {
    relay.service();
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    return got.find(want) != std::string::npos;
  });
  return got;
}

class ConsoleRelay : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    relay = std::make_unique<console_relay>(env.path("/dev/ttyS2"), env.path("/run/c.sock"));
    ASSERT_EQ(relay->open(), 0);
    // The controller's side: the port as it opens it, through the link.
    port = ::open(relay->link_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(port, 0);
  }
  void TearDown() override {
    if (port >= 0) ::close(port);
  }
  std::unique_ptr<console_relay> relay;
  int port = -1;
};

}  // namespace

TEST_F(ConsoleRelay, RelaysBothWays) {
  const int client = connect_to(relay->socket_path());
  ASSERT_GE(client, 0);
  ASSERT_TRUE(zul_test::wait_until([&] { relay->service(); return relay->has_client(); }));
  ASSERT_EQ(::write(port, "ST.SS?\r\n", 8), 8);
  EXPECT_NE(read_until(*relay, client, "ST.SS?\r\n").find("ST.SS?\r\n"), std::string::npos);
  ASSERT_EQ(::write(client, "ST=4\n", 5), 5);
  // Raw: no echo back to the client and no translation of the line end.
  EXPECT_EQ(read_until(*relay, port, "ST=4\n"), "ST=4\n");
  ::close(client);
}

// Without a client the port's output is read and dropped, so the writer never blocks.
TEST_F(ConsoleRelay, DrainsThePortWithoutAClient) {
  const std::string chunk(1024, 'x');
  size_t written = 0;
  for (int i = 0; i < 256; ++i) {  // far more than a pty buffers
    const ssize_t n = ::write(port, chunk.data(), chunk.size());
    if (n > 0) written += static_cast<size_t>(n);
    relay->service();
  }
  ASSERT_TRUE(zul_test::wait_until([&] { relay->service(); return relay->bytes_from_port() == written; }));
  EXPECT_EQ(written, 256u * 1024u);
}

// A burst far beyond what the pty holds reaches the port whole and in order, at the pace
// the port is read; the client waits meanwhile.
TEST_F(ConsoleRelay, KeepsABurstOfAnySizeWhole) {
  const int client = connect_to(relay->socket_path());
  ASSERT_GE(client, 0);
  ASSERT_TRUE(zul_test::wait_until([&] { relay->service(); return relay->has_client(); }));
  std::string burst;
  for (int i = 0; burst.size() < 1024 * 1024; ++i) burst += "LINE" + std::to_string(i) + "\n";
  size_t sent = 0, seen_pending = 0;
  std::string got;
  got.reserve(burst.size());
  ASSERT_TRUE(zul_test::wait_until(
      [&] {
        if (sent < burst.size()) {
          const ssize_t n = ::write(client, burst.data() + sent, std::min<size_t>(65536, burst.size() - sent));
          if (n > 0) sent += static_cast<size_t>(n);
        }
        relay->service();
        seen_pending = std::max(seen_pending, relay->pending_to_port());
        char buf[1024];  // a slow reader: a little per round
        const ssize_t n = ::read(port, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return got.size() >= burst.size();
      },
      60000));
  EXPECT_EQ(sent, burst.size());
  EXPECT_TRUE(got == burst) << "lost or reordered bytes: " << got.size() << " of " << burst.size();
  EXPECT_EQ(relay->bytes_to_port(), burst.size());
  EXPECT_LE(seen_pending, 4096u);  // never more than one read of the client's kept
  ::close(client);
}

// A second client takes over; the first is disconnected.
TEST_F(ConsoleRelay, NewestClientWins) {
  const int first = connect_to(relay->socket_path());
  ASSERT_GE(first, 0);
  ASSERT_TRUE(zul_test::wait_until([&] { relay->service(); return relay->has_client(); }));
  const int second = connect_to(relay->socket_path());
  ASSERT_GE(second, 0);
  // The first sees its end of the connection close.
  ASSERT_TRUE(zul_test::wait_until([&] {
    relay->service();
    char c;
    return ::read(first, &c, 1) == 0;
  }));
  ASSERT_EQ(::write(port, "OK\r\n", 4), 4);
  EXPECT_NE(read_until(*relay, second, "OK\r\n").find("OK"), std::string::npos);
  ::close(first);
  ::close(second);
}

// The relay removes its link and socket when it goes.
TEST_F(ConsoleRelay, RemovesLinkAndSocket) {
  const std::string link = relay->link_path(), sock = relay->socket_path();
  ::close(port);
  port = -1;
  relay.reset();
  EXPECT_NE(::access(link.c_str(), F_OK), 0);
  EXPECT_NE(::access(sock.c_str(), F_OK), 0);
}
