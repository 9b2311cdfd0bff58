// Reading and writing JSON configuration files.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <new>
#include <string>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tav_cfg.h"
#include "zul_test_env.h"
#include "zul_test_no_override.h"

using nlohmann::json;

namespace demo {

// A record with an optional key (default 7) and a required one.
struct sample_t {
  int count = 7;
  std::string name = "unset";
};

void to_json(json& j, const sample_t& s) { j = json{{"count", s.count}, {"name", s.name}}; }

void from_json(const json& j, sample_t& s) {
  if (j.contains("count")) j.at("count").get_to(s.count);
  j.at("name").get_to(s.name);  // throws 403 when missing, after count was taken
}

}  // namespace demo

namespace {

using demo::sample_t;

struct file_id {
  ino_t inode;
  timespec mtime;
};

file_id id_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

// Dates the file far back, so any rewrite shows in its modification time.
void backdate(const std::string& path) {
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class TavCfg : public zul_test::env_fixture {
 protected:
  std::string path_ = env.path("/data/cfg/sample.json");
};

}  // namespace

TEST_F(TavCfg, MissingFileIsMinusTwoAndSilent) {
  sample_t s;
  s.count = 99;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(TAV_CFG::read_cfg(path_, &s), TAV_CFG::CFG_NO_FILE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.count, 99);
}

TEST_F(TavCfg, NullOutIsMinusOne) {
  env.write_file("/data/cfg/sample.json", R"({"name": "a"})");
  EXPECT_EQ(TAV_CFG::read_cfg<sample_t>(path_, nullptr), TAV_CFG::CFG_NULL_OUT);
}

TEST_F(TavCfg, UnparsableFilesGiveTheNegatedJsonId) {
  struct row {
    const char* text;
    int result;
  };
  const row rows[] = {
      {"", -101},
      {"{\"name\": \"a\",}", -101},
      {"// comment\n{\"name\": \"a\"}", -101},  // comments are not accepted
      {"{\"name\": \"a\"} trailing", -101},
      {"{\"count\": 3}", -403},
      {"{\"name\": 5}", -302},
  };
  for (const row& r : rows) {
    env.write_file("/data/cfg/sample.json", r.text);
    sample_t s;
    s.count = 42;
    s.name = "kept";
    testing::internal::CaptureStderr();
    EXPECT_EQ(TAV_CFG::read_cfg(path_, &s), r.result) << r.text;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("json read failed " + path_ + " ", 0), 0u) << err;
    // *out changes only on full success, even though from_json took "count" first.
    EXPECT_EQ(s.count, 42) << r.text;
    EXPECT_EQ(s.name, "kept") << r.text;
  }
}

TEST_F(TavCfg, MissingOptionalKeysTakeTheRecordDefaults) {
  env.write_file("/data/cfg/sample.json", R"({"name": "probe"})");
  sample_t s;
  s.count = -5;
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &s), 0);
  EXPECT_EQ(s.count, 7);
  EXPECT_EQ(s.name, "probe");
}

// Only regular files are read or replaced: whatever else stands in the file's place is
// refused at once (a FIFO would block the open, a device could do anything), with a
// message naming it, and is left as it is by ordinary and forced writes alike.
TEST_F(TavCfg, WhatIsNotARegularFileIsRefusedAtOnceAndNeverReplaced) {
  const struct {
    const char* what;
    std::function<std::string()> make;  // answers the path
    unsigned kind;                      // S_IFMT of what must stay there
  } cases[] = {
      {"a folder", [&] {
         const std::string d = env.path("/data/cfg/taken.json/");
         return d.substr(0, d.size() - 1);
       }, S_IFDIR},
      {"a FIFO", [&] {
         const std::string p = env.path("/data/cfg/fifo.json");
         EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0);
         return p;
       }, S_IFIFO},
      // Not even a link to a regular file is followed.
      {"a symbolic link", [&] {
         const std::string p = env.path("/data/cfg/link.json");
         EXPECT_EQ(TAV_CFG::write_cfg(p + ".target", sample_t{}, true), 0);
         EXPECT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
         return p;
       }, S_IFLNK},
      {"a symbolic link", [&] {
         const std::string p = env.path("/data/cfg/dev.json");
         EXPECT_EQ(::symlink("/dev/null", p.c_str()), 0);
         return p;
       }, S_IFLNK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = c.make();
    sample_t s;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(TAV_CFG::read_cfg(p, &s), TAV_CFG::CFG_NOT_REGULAR);
    EXPECT_EQ(TAV_CFG::write_cfg(p, sample_t{}, false), TAV_CFG::CFG_NOT_REGULAR);
    EXPECT_EQ(TAV_CFG::write_cfg(p, sample_t{}, true), TAV_CFG::CFG_NOT_REGULAR);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ifstream read failed " + p + " refused: " + c.what + ", not a regular file\n"),
              std::string::npos) << err;
    EXPECT_NE(out.find("read failed on old cfg " + p + " err -5\n"), std::string::npos) << out;
    EXPECT_EQ(s.name, "unset");
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    EXPECT_FALSE(exists(p + ".bad"));
  }
}

// A link is never read through nor replaced: its target could be any file of the system.
TEST_F(TavCfg, LinkToARegularFileIsRefusedAndItsTargetLeftAlone) {
  env.write_file("/data/other.json", R"({"name": "target", "count": 3})");
  const std::string target = env.path("/data/other.json");
  ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
  sample_t s;
  int touched = 0;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(TAV_CFG::read_cfg(path_, &s, [&](int, const struct stat&) { ++touched; }), TAV_CFG::CFG_NOT_REGULAR);
  EXPECT_EQ(TAV_CFG::write_cfg(path_, sample_t{}, true), TAV_CFG::CFG_NOT_REGULAR);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refused: a symbolic link, not a regular file"), std::string::npos) << err;
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(s.name, "unset");
  EXPECT_EQ(env.read_file("/data/other.json"), R"({"name": "target", "count": 3})");
  // A plain file hands its checked descriptor to the reader.
  ASSERT_EQ(::unlink(path_.c_str()), 0);
  env.write_file("/data/cfg/sample.json", R"({"name": "plain"})");
  EXPECT_EQ(TAV_CFG::read_cfg(path_, &s, [&](int fd, const struct stat& st) {
              struct stat again {};
              EXPECT_EQ(::fstat(fd, &again), 0);
              EXPECT_EQ(again.st_ino, st.st_ino);
              ++touched;
            }),
            0);
  EXPECT_EQ(touched, 1);
  EXPECT_EQ(s.name, "plain");
}

// A file over 1 MiB is refused before it is parsed (a big enough one, parsed, would
// exhaust the 32-bit board's memory); an ordinary write leaves it, a forced one keeps
// it as ".bad".
TEST_F(TavCfg, FileOverOneMebibyteIsRefusedAndKeptAside) {
  const std::string big = "{\"name\": \"x\", \"pad\": \"" + std::string(1024 * 1024, 'a') + "\"}";
  env.write_file("/data/cfg/sample.json", big);
  sample_t s;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(TAV_CFG::read_cfg(path_, &s), TAV_CFG::CFG_TOO_LARGE);
  EXPECT_EQ(TAV_CFG::write_cfg(path_, sample_t{}, false), TAV_CFG::CFG_TOO_LARGE);
  EXPECT_EQ(env.read_file("/data/cfg/sample.json"), big);
  EXPECT_EQ(TAV_CFG::write_cfg(path_, sample_t{}, true), 0);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ifstream read failed " + path_ + " refused: larger than 1048576 bytes\n"), std::string::npos)
      << err;
  EXPECT_EQ(s.name, "unset");
  EXPECT_EQ(env.read_file("/data/cfg/sample.json.bad"), big);
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &s), 0);

  // Exactly at the bound is still a configuration file.
  std::string at_bound = "{\"name\": \"edge\", \"pad\": \"\"}";
  at_bound.insert(at_bound.size() - 2, std::string(TAV_CFG::CFG_MAX_BYTES - at_bound.size(), 'b'));
  ASSERT_EQ(at_bound.size(), static_cast<size_t>(TAV_CFG::CFG_MAX_BYTES));
  env.write_file("/data/cfg/sample.json", at_bound);
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &s), 0);
  EXPECT_EQ(s.name, "edge");
}

// Nesting deep enough to crash whatever recurses over the document later is refused while
// it is parsed; our own depth of a few levels, and up to the cap, reads.
TEST_F(TavCfg, DeeplyNestedFileIsRefusedAtParseTime) {
  const auto nested = [](int levels) {
    return "{\"name\": \"deep\", \"pad\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  sample_t s;
  testing::internal::CaptureStderr();
  env.write_file("/data/cfg/sample.json", nested(100000));
  EXPECT_EQ(TAV_CFG::read_cfg(path_, &s), TAV_CFG::CFG_TOO_DEEP);
  nlohmann::json j;
  EXPECT_EQ(TAV_CFG::read_cfg(path_, &j), TAV_CFG::CFG_TOO_DEEP);
  EXPECT_TRUE(j.is_null());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("json read failed " + path_ + " refused: nested deeper than 64"), std::string::npos) << err;
  EXPECT_EQ(s.name, "unset");
  env.write_file("/data/cfg/sample.json", nested(TAV_CFG::CFG_MAX_DEPTH - 1));
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &s), 0);
  EXPECT_EQ(s.name, "deep");
}

// A file that exists but cannot be opened (no permission) is not a missing one: its
// errno is answered, an ordinary write leaves it, a forced one keeps it as ".bad".
TEST_F(TavCfg, UnreadableFileAnswersItsErrnoAndIsNeverOverwritten) {
  const std::string content = "{\"name\": \"kept\"}";
  env.write_file("/data/cfg/sample.json", content);
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  ASSERT_TRUE(zul_test::drop_file_override());
  sample_t s;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int read_rc = TAV_CFG::read_cfg(path_, &s);
  const int write_rc = TAV_CFG::write_cfg(path_, sample_t{}, false);
  const int forced_rc = TAV_CFG::write_cfg(path_, sample_t{}, true);
  ASSERT_TRUE(zul_test::restore_file_override());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_rc, EACCES);
  EXPECT_EQ(write_rc, EACCES);
  EXPECT_EQ(forced_rc, 0);
  EXPECT_NE(err.find("ifstream read failed " + path_ + " " + std::strerror(EACCES)), std::string::npos) << err;
  EXPECT_NE(out.find("read failed on old cfg " + path_ + " err " + std::to_string(EACCES)), std::string::npos);
  EXPECT_EQ(s.name, "unset");
  EXPECT_EQ(env.read_file("/data/cfg/sample.json.bad"), content);
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &s), 0);
  EXPECT_EQ(s.name, "unset");
}

TEST(TavCfgErrno, StreamFailureWithoutErrnoIsNeverSuccess) {
  EXPECT_EQ(TAV_CFG::detail::stream_errno(0), TAV_CFG::CFG_STREAM_NO_ERRNO);
  EXPECT_EQ(TAV_CFG::detail::stream_errno(EIO), EIO);
}

TEST_F(TavCfg, WriteToMissingFileCreatesItPrettyPrinted) {
  sample_t s;
  s.count = 1;
  s.name = "n";
  ASSERT_EQ(TAV_CFG::write_cfg(path_, s, false), 0);
  EXPECT_EQ(env.read_file("/data/cfg/sample.json"), "{\n    \"count\": 1,\n    \"name\": \"n\"\n}\n");
}

TEST_F(TavCfg, EqualContentIsNotRewritten) {
  sample_t s;
  s.count = 3;
  s.name = "same";
  const char* equal_texts[] = {
      "{\"name\":\"same\",\"count\":3}",
      "{\n  \"count\" : 3.0,\n  \"name\" : \"same\"\n}",
      "{\n    \"count\": 3,\n    \"name\": \"same\"\n}\n",
  };
  for (const char* text : equal_texts) {
    env.write_file("/data/cfg/sample.json", text);
    backdate(path_);
    const file_id before = id_of(path_);
    EXPECT_EQ(TAV_CFG::write_cfg(path_, s, false), 0) << text;
    const file_id after = id_of(path_);
    EXPECT_EQ(after.inode, before.inode) << text;
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << text;
    EXPECT_EQ(env.read_file("/data/cfg/sample.json"), text);
  }
}

TEST_F(TavCfg, ChangedContentReplacesTheFile) {
  env.write_file("/data/cfg/sample.json", R"({"count": 3, "name": "old"})");
  backdate(path_);
  sample_t s;
  s.name = "new";
  ASSERT_EQ(TAV_CFG::write_cfg(path_, s, false), 0);
  EXPECT_NE(id_of(path_).mtime.tv_sec, 1000000000);
  sample_t back;
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &back), 0);
  EXPECT_EQ(back.count, 7);
  EXPECT_EQ(back.name, "new");
}

TEST_F(TavCfg, ForcedWriteOfEqualContentRewrites) {
  sample_t s;
  ASSERT_EQ(TAV_CFG::write_cfg(path_, s, false), 0);
  backdate(path_);
  ASSERT_EQ(TAV_CFG::write_cfg(path_, s, true), 0);
  EXPECT_NE(id_of(path_).mtime.tv_sec, 1000000000);
}

TEST_F(TavCfg, InvalidOldFileIsRefusedByOrdinaryWriteAndMovedAsideByForcedWrite) {
  const std::string broken = "{\"count\": 3, \"na";
  env.write_file("/data/cfg/sample.json", broken);
  sample_t s;
  s.name = "fresh";

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(TAV_CFG::write_cfg(path_, s, false), -101);
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "read failed on old cfg " + path_ + " err -101\n");
  EXPECT_EQ(env.read_file("/data/cfg/sample.json"), broken);
  EXPECT_FALSE(exists(path_ + ".bad"));

  EXPECT_EQ(TAV_CFG::write_cfg(path_, s, true), 0);
  EXPECT_EQ(env.read_file("/data/cfg/sample.json.bad"), broken);
  sample_t back;
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &back), 0);
  EXPECT_EQ(back.name, "fresh");
}

TEST_F(TavCfg, UncreatableFileIsMinusThree) {
  env.write_file("/data/plain_file", "x");
  std::vector<std::string> paths = {env.root() + "/no/such/folder/sample.json",
                                    env.path("/data/plain_file") + "/sample.json"};
  if (::geteuid() != 0) {  // root writes through folder permissions
    const std::string ro = env.path("/data/ro/");
    ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    paths.push_back(ro + "sample.json");
  }
  for (const std::string& p : paths) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(TAV_CFG::write_cfg(p, sample_t{}, false), TAV_CFG::CFG_CANNOT_CREATE) << p;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create file " + p + "\n");
  }
}

TEST_F(TavCfg, DumpUsesFourSpacesAndReplacesInvalidUtf8) {
  const json j = {{"k", std::string("a\xff" "b")}, {"l", {1, 2}}};
  EXPECT_EQ(TAV_CFG::dump(j), "{\n    \"k\": \"a\xEF\xBF\xBD" "b\",\n    \"l\": [\n        1,\n        2\n    ]\n}\n");
}

TEST_F(TavCfg, PlainJsonValueRoundTrips) {
  const json v = {{"history", {{"2026-01-01", 0.5}, {"2026-02-01", 0.75}}}};
  ASSERT_EQ(TAV_CFG::write_cfg(path_, v, false), 0);
  json back;
  ASSERT_EQ(TAV_CFG::read_cfg(path_, &back), 0);
  EXPECT_EQ(back, v);
}

// A writer killed at any moment leaves the old file or the new one, never a torn one.
TEST_F(TavCfg, KilledWriterNeverLeavesABrokenFile) {
  const std::string a(512 * 1024, 'a');
  const std::string b(512 * 1024, 'b');
  sample_t first;
  first.name = "start";
  ASSERT_EQ(TAV_CFG::write_cfg(path_, first, false), 0);

  // The child counts its finished writes here, so the kill lands at a different point each round.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<unsigned>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* done = new (shared) std::atomic<unsigned>(0);

  for (int round = 0; round < 6; ++round) {
    done->store(0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sample_t s;
      for (unsigned n = 0;; ++n) {
        s.count = static_cast<int>(n);
        s.name = (n % 2) ? a : b;
        if (TAV_CFG::write_cfg(path_, s, false) != 0) ::_exit(3);
        done->fetch_add(1);
      }
    }
    const unsigned target = static_cast<unsigned>(round) + 1;
    const bool progressed = zul_test::wait_until([&] { return done->load() >= target; }, 20000);
    // Then kill it the moment the file is seen changing: for a writer that is not
    // atomic that is mid-write; for an atomic one it is just after the rename.
    const file_id last = id_of(path_);
    zul_test::wait_until([&] {
      struct stat st {};
      return ::stat(path_.c_str(), &st) == 0 &&
             (st.st_ino != last.inode || st.st_mtim.tv_nsec != last.mtime.tv_nsec || st.st_mtim.tv_sec != last.mtime.tv_sec);
    }, 20000);
    zul_test::signal_child(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(progressed) << "round " << round;
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);

    sample_t back;
    testing::internal::CaptureStderr();
    const int rc = TAV_CFG::read_cfg(path_, &back);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, 0) << "round " << round << ": " << err;
    EXPECT_TRUE(back.name == a || back.name == b) << "round " << round << " name of " << back.name.size();
  }
  ::munmap(shared, sizeof(std::atomic<unsigned>));
}
