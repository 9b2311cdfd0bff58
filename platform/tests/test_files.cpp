#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zul_files.h"
#include "zul_test_env.h"

namespace {

TEST(safe_name, refuses_what_could_leave_the_folder) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"SN1234_2026-01-01.log", true}, {"a b", true},   {"", false},       {".", false},
      {"..", false},                   {"../x", false}, {"a/b", false},    {"a..b", false},
      {"tab\there", false},            {"nl\n", false}, {"\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zul::is_safe_name(c.name), c.ok) << c.name;
  EXPECT_FALSE(zul::is_safe_name(std::string(256, 'a')));
}

class files : public zul_test::env_fixture {};

TEST_F(files, atomic_write_replaces_and_exclusive_write_refuses) {
  const std::string p = env.path("/data/cfg/x.json");
  ASSERT_EQ(zul::write_file_atomic(p, "one"), 0);
  ASSERT_EQ(zul::write_file_atomic(p, "two"), 0);
  EXPECT_EQ(zul_test::read_text(p), "two");
  EXPECT_EQ(zul::write_file_exclusive(p, "three"), EEXIST);
  EXPECT_EQ(zul_test::read_text(p), "two");
  EXPECT_EQ(zul::write_file_exclusive(p + ".2", "three"), 0);
  EXPECT_EQ(zul_test::read_text(p + ".2"), "three");
  EXPECT_NE(zul::write_file_atomic(env.root() + "/no/such/dir/f", "x"), 0);
}

// FAT and exFAT sticks have no hard links: link() says EPERM there.
TEST_F(files, exclusive_write_without_hard_links_still_never_replaces) {
  const std::string p = env.path("/media/usb0/run.log");
  ASSERT_EQ(zul::make_dirs(p.substr(0, p.find_last_of('/'))), 0);
  static int refused;
  static int calls;
  const struct {
    int err;
    bool written;
  } cases[] = {{EPERM, true}, {EOPNOTSUPP, true}, {EIO, false}};
  for (const auto& c : cases) {
    refused = c.err;
    calls = 0;
    zul::set_link_for_tests([](const char*, const char*) {
      ++calls;
      errno = refused;
      return -1;
    });
    unlink(p.c_str());
    EXPECT_EQ(zul::write_file_exclusive(p, "first"), c.written ? 0 : EIO) << c.err;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(access(p.c_str(), F_OK) == 0, c.written) << c.err;
    if (c.written) {
      EXPECT_EQ(zul_test::read_text(p), "first");
      EXPECT_EQ(zul::write_file_exclusive(p, "second"), EEXIST);
      EXPECT_EQ(zul_test::read_text(p), "first");
    }
  }
  zul::set_link_for_tests(nullptr);
  // Nothing but the file itself is left on the stick.
  DIR* d = opendir(p.substr(0, p.find_last_of('/')).c_str());
  ASSERT_NE(d, nullptr);
  int others = 0;
  while (const dirent* e = readdir(d)) others += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  closedir(d);
  EXPECT_EQ(others, 0);
}

TEST_F(files, keep_aside_never_overwrites_an_earlier_copy) {
  const std::string p = env.path("/data/cfg/x.json");
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(zul::write_file_atomic(p, "broken " + std::to_string(i)), 0);
    std::string kept;
    ASSERT_EQ(zul::keep_aside(p, &kept), 0);
    EXPECT_EQ(kept, p + ".bad" + (i == 0 ? std::string() : "." + std::to_string(i)));
  }
  ASSERT_EQ(zul::write_file_atomic(p, "one more"), 0);
  // All copies taken: the file stays where it is, the copies as they were.
  EXPECT_EQ(zul::keep_aside(p), EEXIST);
  EXPECT_EQ(zul_test::read_text(p), "one more");
  EXPECT_EQ(zul_test::read_text(p + ".bad"), "broken 0");
  EXPECT_EQ(zul_test::read_text(p + ".bad.4"), "broken 4");
}

TEST_F(files, move_aside_and_make_dirs) {
  const std::string d = env.root() + "/a/b/c";
  EXPECT_EQ(zul::make_dirs(d), 0);
  EXPECT_EQ(zul::make_dirs(d), 0);
  const std::string p = d + "/f";
  ASSERT_EQ(zul::write_file_atomic(p, "broken{"), 0);
  EXPECT_EQ(zul::move_aside(p), 0);
  EXPECT_EQ(zul_test::read_text(p + ".bad"), "broken{");
  EXPECT_NE(access(p.c_str(), F_OK), 0);
}

// A second refused file never replaces the first one's copy: earlier copies move on.
TEST_F(files, refused_copies_are_kept_up_to_a_few) {
  const std::string p = env.path("/data/cfg/x.json");
  for (int n = 1; n <= zul::BAD_COPIES + 1; ++n) {
    ASSERT_EQ(zul::write_file_atomic(p, "broken " + std::to_string(n)), 0);
    ASSERT_EQ(zul::move_aside(p), 0);
  }
  // The newest as ".bad", then older and older; the oldest beyond the few is gone.
  EXPECT_EQ(zul_test::read_text(p + ".bad"), "broken 5");
  EXPECT_EQ(zul_test::read_text(p + ".bad.1"), "broken 4");
  EXPECT_EQ(zul_test::read_text(p + ".bad.2"), "broken 3");
  EXPECT_EQ(zul_test::read_text(p + ".bad.3"), "broken 2");
  EXPECT_NE(access((p + ".bad.4").c_str(), F_OK), 0);
  // Nothing to move aside moves none of the copies either.
  EXPECT_EQ(zul::move_aside(p), ENOENT);
  EXPECT_EQ(zul_test::read_text(p + ".bad"), "broken 5");
  // A folder among the copies stops the move rather than losing a copy.
  ASSERT_EQ(unlink((p + ".bad.3").c_str()), 0);
  ASSERT_EQ(mkdir((p + ".bad.3").c_str(), 0755), 0);
  ASSERT_EQ(zul::write_file_atomic(p, "broken 6"), 0);
  EXPECT_EQ(zul::move_aside(p), EISDIR);
  EXPECT_EQ(zul_test::read_text(p), "broken 6");
  EXPECT_EQ(zul_test::read_text(p + ".bad"), "broken 5");
  EXPECT_EQ(zul_test::read_text(p + ".bad.1"), "broken 4");
}

// At start-up a program removes the temporary files of its own saves that were cut short,
// and nothing else.
TEST_F(files, start_up_sweep_removes_only_its_own_stale_temporary_files) {
  const std::string dir = env.path("/data/cfg");
  ASSERT_EQ(zul::make_dirs(dir), 0);
  const time_t started = time(nullptr);
  auto make = [&](const std::string& name, time_t at) {
    const std::string f = dir + "/" + name;
    ASSERT_EQ(zul::write_file_atomic(f, "{\"half\": "), 0);
    const struct timespec t[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  };
  const struct {
    std::string name;
    time_t at;
    bool removed;
  } cases[] = {
      {"mine.json.tmpAb12Cd", started - 5, true},       // cut short by a kill before this start
      {"2027-01-01[SN1].log.tmpZZ9a0b", started - 3600, true},
      {"mine.json.tmpQw3Er5", started + 1, false},       // written since the start
      {"theirs.json.tmpAb12Cd", started - 5, false},     // another program's
      {"mine.json.tmpAb12", started - 5, false},         // not the pattern
      {"mine.json.tmpAb-2Cd", started - 5, false},
      {"mine.json", started - 5, false},
      {"mine.json.bad", started - 5, false},
  };
  for (const auto& c : cases) ASSERT_NO_FATAL_FAILURE(make(c.name, c.at));
  ASSERT_EQ(mkdir((dir + "/mine.json.tmpDirDir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/nonexistent", (dir + "/mine.json.tmpLnkLnk").c_str()), 0);
  const auto ours = [](const std::string& base) {
    return base == "mine.json" || (base.size() > 4 && base.compare(base.size() - 4, 4, ".log") == 0);
  };
  EXPECT_EQ(zul::remove_own_stale_temps(dir, ours, started), 2);
  for (const auto& c : cases) EXPECT_EQ(access((dir + "/" + c.name).c_str(), F_OK) != 0, c.removed) << c.name;
  struct stat st {};
  EXPECT_EQ(lstat((dir + "/mine.json.tmpDirDir").c_str(), &st), 0);
  EXPECT_EQ(lstat((dir + "/mine.json.tmpLnkLnk").c_str(), &st), 0);
  EXPECT_EQ(zul::remove_own_stale_temps(env.path("/no/such"), ours, started), 0);
}

// What a killed writer left beside a file goes at that file's next write; nothing else does.
TEST_F(files, stale_temporary_files_of_a_file_go_at_its_next_write) {
  const std::string p = env.path("/data/cfg/x.json");
  const std::string dir = p.substr(0, p.find_last_of('/'));
  ASSERT_EQ(zul::write_file_atomic(p, "one"), 0);
  auto make = [](const std::string& f, time_t age_s) {
    ASSERT_EQ(zul::write_file_atomic(f, "left"), 0);
    const struct timespec t[2] = {{time(nullptr) - age_s, 0}, {time(nullptr) - age_s, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  };
  const struct {
    std::string name;
    time_t age_s;
    bool removed;
  } cases[] = {
      {"x.json.tmpAb12Cd", 3600, true},   // a dead writer's
      {"x.json.tmp0zZ9aa", -3600, true},  // dated ahead by a clock set back since
      {"x.json.tmpQw3Er5", 0, false},     // a writer busy now
      {"x.json.tmpAb12", 3600, false},    // not the pattern
      {"x.json.tmpAb12Cd7", 3600, false},
      {"x.json.tmpAb-2Cd", 3600, false},
      {"y.json.tmpAb12Cd", 3600, false},  // another file's
      {"x.json.bad", 3600, false},
  };
  for (const auto& c : cases) make(dir + "/" + c.name, c.age_s);
  ASSERT_EQ(mkdir((dir + "/x.json.tmpDirDir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/nonexistent", (dir + "/x.json.tmpLnkLnk").c_str()), 0);

  ASSERT_EQ(zul::write_file_atomic(p, "two"), 0);
  EXPECT_EQ(zul_test::read_text(p), "two");
  for (const auto& c : cases) EXPECT_EQ(access((dir + "/" + c.name).c_str(), F_OK) != 0, c.removed) << c.name;
  struct stat st {};
  EXPECT_EQ(lstat((dir + "/x.json.tmpDirDir").c_str(), &st), 0);
  EXPECT_EQ(lstat((dir + "/x.json.tmpLnkLnk").c_str(), &st), 0);
}

// A writer killed at any moment leaves the old content or the new one.
TEST_F(files, killed_writer_leaves_old_or_new) {
  const std::string p = env.path("/data/cfg/big.json");
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_EQ(zul::write_file_atomic(p, a), 0);
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        zul::write_file_atomic(p, b);
        zul::write_file_atomic(p, a);
      }
    }
    usleep(1000 + round * 700);
    zul_test::signal_child(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string now = zul_test::read_text(p);
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
