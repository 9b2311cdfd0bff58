// The update player against the progress channel the update display uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "progress_channel.h"
#include "update_player.h"

namespace {

// A folder for one test, removed with its contents. mkdtemp fills in the X's in place, so the
// template is a writable array; on failure the path stays empty and the destructor removes
// nothing.
struct temp_dir {
  std::string path;
  temp_dir() {
    char tmpl[] = "/tmp/zul_update_player_XXXXXX";
    path = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~temp_dir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

// The server starts on another thread and may not listen yet, so connecting is retried up to 500
// times, 5 ms apart, about 2.5 s in all. Then it reads until receive fails.
std::vector<progress_msg> follow(const std::string& sock) {
  swu::swupdate_channel ch(sock, {0, getuid()});
  for (int i = 0; i < 500 && !ch.connect(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::vector<progress_msg> got;
  progress_msg m;
  while (ch.receive(&m)) got.push_back(m);
  return got;
}

class UpdatePlayer : public ::testing::TestWithParam<bool> {};

TEST_P(UpdatePlayer, PlaysAWholeUpdateToOneClient) {
  temp_dir dir;
  ASSERT_FALSE(dir.path.empty());
  zul_sim::update_play_options o;
  o.socket_path = dir.path + "/swupdateprog";
  o.success = GetParam();
  o.gap_ms = 0;
  std::atomic<bool> stop{false};
  // play_update blocks until a client was served, and follow() is that client. A deferred launch
  // would start the server only at get(), after follow() had given up.
  auto played = std::async(std::launch::async, [&] { return zul_sim::play_update(o, stop, nullptr); });
  const std::vector<progress_msg> got = follow(o.socket_path);
  EXPECT_EQ(played.get(), 0);

  // An assertion that ends the test, because the index size() - 2 below needs at least two
  // messages.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got.front().status, START);
  EXPECT_EQ(got.back().status, DONE);
  EXPECT_EQ(got[got.size() - 2].status, o.success ? SUCCESS : FAILURE);
  bool saw_run = false, saw_progress = false;
  unsigned last_step = 0;
  for (const progress_msg& m : got) {
    saw_run |= m.status == RUN;
    saw_progress |= m.status == PROGRESS && m.cur_percent > 0 && m.cur_percent <= 100;
    // Equal is allowed, as one step sends several messages.
    EXPECT_GE(m.cur_step, last_step) << "steps go forward";
    last_step = m.cur_step;
    EXPECT_EQ(m.nsteps, 4u);
  }
  EXPECT_TRUE(saw_run);
  EXPECT_TRUE(saw_progress);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, UpdatePlayer, ::testing::Values(true, false));

TEST(UpdatePlayerStop, StopsWithoutAClient) {
  temp_dir dir;
  zul_sim::update_play_options o;
  o.socket_path = dir.path + "/swupdateprog";
  // Stop is set beforehand, so the waiting loop is never entered and 2 comes back at once.
  std::atomic<bool> stop{true};
  EXPECT_EQ(zul_sim::play_update(o, stop, nullptr), 2);
}

TEST(UpdatePlayerStop, RefusesAPathItCannotServe) {
  zul_sim::update_play_options o;
  o.socket_path = "/nonexistent-folder/swupdateprog";
  std::atomic<bool> stop{false};
  EXPECT_EQ(zul_sim::play_update(o, stop, nullptr), 1);
}

}  // namespace
