// The configuration service: loading, keeping bad files, by-offset access, bag and pump bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <limits>
#include <string>

#include "tav_cfg.h"
#include "zul_clock.h"
#include "zul_ctrl.h"
#include "zul_test_env.h"
#include "zul_test_no_override.h"

using json = nlohmann::json;

namespace {

// Board path of the file. env.write_file and env.read_file take it as it stands, while system
// calls and TAV_CFG need the result of env.path(kCfg).
constexpr const char* kCfg = "/data/cfg/ctrl_cfg.json";

class ZulCtrlTest : public zul_test::env_fixture {
 protected:
  // The configuration as it is on disk now.
  ZUL_CTRL_CFG on_disk() {
    ZUL_CTRL_CFG c;
    // EXPECT does not stop the test, so after a failed read the caller still gets c; the failure
    // shows here, not in the caller's comparison.
    EXPECT_EQ(TAV_CFG::read_cfg(env.path(kCfg), &c), 0);
    return c;
  }
  static bool has(const std::vector<_tav_err_t>& errs, int code) {
    return zul_test::test_env::has_error(errs, "zul_ctrl", -1, code);
  }
};

}  // namespace

TEST_F(ZulCtrlTest, MissingFileGivesDefaultsAndADefaultFile) {
  // The file must be in its starting state before this call: the constructor loads it, and the
  // instance then lives as long as the process.
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  EXPECT_TRUE(c->cfg == ZUL_CTRL_CFG{});
  EXPECT_TRUE(on_disk() == ZUL_CTRL_CFG{});
  const auto errs = env.take_errors();
  EXPECT_TRUE(has(errs, ERR_CFG_READ));
  // A successful write of the defaults is not an error.
  EXPECT_FALSE(has(errs, ERR_CFG_WRITE));
}

TEST_F(ZulCtrlTest, InvalidFileIsKeptAsBadAndReplacedByDefaults) {
  // Parses, but five module_cfg elements make it unusable; its ID must not leak in.
  json five = ZUL_CTRL_CFG{};
  // sys_from_json reads the ID before it reaches state_cfg, so this value would show up in cfg if
  // a half-read record were ever copied out.
  five["SYS"]["ID"] = "FROMFILE";
  // Leaves five of the six elements; from_json of ZUL_STATE_CFG throws on the size.
  five["SYS"]["state_cfg"]["module_cfg"].erase(0);
  const std::string content = five.dump(4);
  env.write_file(kCfg, content);
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  EXPECT_TRUE(c->cfg == ZUL_CTRL_CFG{});
  // The text must match byte for byte: the file is moved aside, not parsed and written again.
  EXPECT_EQ(env.read_file(std::string(kCfg) + ".bad"), content);
  EXPECT_TRUE(on_disk() == ZUL_CTRL_CFG{});
  const auto errs = env.take_errors();
  EXPECT_TRUE(has(errs, ERR_CFG_READ));
  EXPECT_FALSE(has(errs, ERR_CFG_WRITE));
}

TEST_F(ZulCtrlTest, FileThatDoesNotParseIsKeptAsBad) {
  // Both closing braces are missing, so this fails in the parser, before any field is looked at.
  const std::string broken = "{\"SYS\": {\"ID\": \"X\"";
  env.write_file(kCfg, broken);
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  EXPECT_TRUE(c->cfg == ZUL_CTRL_CFG{});
  EXPECT_EQ(env.read_file(std::string(kCfg) + ".bad"), broken);
  EXPECT_TRUE(on_disk() == ZUL_CTRL_CFG{});
  // Later saves work again (the bad file no longer blocks them).
  EXPECT_EQ(c->set_current_bag_fill(1234), ERR_NONE);
  // The save only works because the constructor moved the broken file away first; a file that does
  // not parse makes an ordinary write fail.
  EXPECT_EQ(on_disk().state_cfg.bag.bag_fill_persistent_ms, 1234u);
}

// Each kind of file that cannot be used, met at start: the controller runs on the
// built-in configuration, records the failure, and what was on disk survives, either
// in place (it could not be read at all) or as ".bad" beside fresh defaults.
TEST_F(ZulCtrlTest, UnusableFilesAtStartAreNeverLost) {
  const std::string path = env.path(kCfg);
  json negative = ZUL_CTRL_CFG{};
  // An internal capacity must be above 0, so from_json throws json error 406; the read result
  // expected for this case is that id negated, -406.
  negative["SYS"]["state_cfg"]["bag"]["internal_bag_capacity_l"] = -10.0;
  negative["SYS"]["ID"] = "FROMFILE";
  const std::string negative_text = negative.dump(4);
  // Well-formed JSON of a little over 2 MiB, so its size is the reason for the refusal and not its
  // syntax.
  const std::string big = "{\"SYS\": {\"ID\": \"" + std::string(2 * 1024 * 1024, 'x') + "\"}}";
  // The two outcomes of the constructor: a positive result or CFG_NOT_REGULAR leaves the file in
  // place, any other failure on an existing file moves it to ".bad".
  enum keep_t { AS_BAD, IN_PLACE };
  const struct {
    const char* what;
    std::function<void()> make;
    bool unreadable;  // read with the file-permission override dropped
    keep_t keep;
    int read_rc;
  } cases[] = {
      {"negative bag capacity", [&] { env.write_file(kCfg, negative_text); }, false, AS_BAD, -406},
      {"over 1 MiB", [&] { env.write_file(kCfg, big); }, false, AS_BAD, TAV_CFG::CFG_TOO_LARGE},
      {"no read permission", [&] {
         // The content is invalid too, yet EACCES is expected and not -406: without permission the
         // text is never seen.
         env.write_file(kCfg, negative_text);
         ASSERT_EQ(::chmod(path.c_str(), 0), 0);
       }, true, IN_PLACE, EACCES},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, false, IN_PLACE, TAV_CFG::CFG_NOT_REGULAR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((path + ".bad").c_str());
    ::unlink(path.c_str());
    c.make();
    // Taken before the start so that the inode can show later whether the same file survived or a
    // copy took its place.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The instance is made once per process: each start in a child of its own.
    const pid_t child = fork();
    // The child reports through its exit code: 3 the override could not be dropped, 4 cfg is not
    // the defaults, 5 or 6 the save answered wrongly, 0 all as expected. It leaves with _exit so
    // that the test framework's own shutdown does not run a second time in the child.
    if (child == 0) {
      if (c.unreadable && !zul_test::drop_file_override()) _exit(3);
      ZUL_CTRL* ctrl = ZUL_CTRL::getInstance();
      if (!(ctrl->cfg == ZUL_CTRL_CFG{})) _exit(4);
      // A save while the file cannot be used must not replace it either.
      ctrl->cfg.SN = "CHANGED";
      const TAV_ERR_T saved = ctrl->write_cfg_to_json();
      // With the file left in place the save must fail with ERR_CFG_WRITE; once the bad file is
      // moved aside it must succeed.
      _exit(c.keep == IN_PLACE ? (saved == ERR_CFG_WRITE ? 0 : 5) : (saved == ERR_NONE ? 0 : 6));
    }
    int st = 0;
    // Opening a FIFO for reading normally blocks until a writer appears. The bounded wait turns
    // such a hang into a failed test.
    ASSERT_TRUE(zul_test::wait_child_for(child, 10000, &st)) << "start-up hung";
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    const auto errs = env.take_errors();
    EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_ctrl", -1, ERR_CFG_READ));
    bool value_seen = false;
    // The constructor stores the raw read result as the record's value, which tells the causes
    // apart although they share the code ERR_CFG_READ.
    for (const auto& e : errs) value_seen = value_seen || (e.code == ERR_CFG_READ && e.value == c.read_rc);
    EXPECT_TRUE(value_seen) << "the read's result is recorded";
    struct stat after {};
    if (c.keep == IN_PLACE) {
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
      // Only the file type bits are compared, so a FIFO must still be a FIFO.
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      EXPECT_NE(::stat((path + ".bad").c_str(), &after), 0);
      if (c.unreadable) {
        // Permission is given back so that the content can be read. The FIFO case skips this,
        // since reading it would block.
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        EXPECT_EQ(env.read_file(kCfg), negative_text);
      }
    } else {
      ASSERT_EQ(::stat((path + ".bad").c_str(), &after), 0);
      // An equal inode means the file was renamed, not copied.
      EXPECT_EQ(after.st_ino, before.st_ino) << "the refused file itself is kept";
      EXPECT_EQ(on_disk().SN, "CHANGED");
    }
  }
}

TEST_F(ZulCtrlTest, ValidFileIsLoaded) {
  ZUL_CTRL_CFG given;
  given.SN = "AB123456";
  given.state_cfg.heat_idle_tm = 2000;
  given.state_cfg.bag.bag_fill_persistent_ms = 5000;
  // Written before the first getInstance call, so the constructor finds a valid file and takes the
  // path that records nothing.
  ASSERT_EQ(TAV_CFG::write_cfg(env.path(kCfg), given, false), 0);
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  EXPECT_TRUE(c->cfg == given);
  EXPECT_TRUE(env.take_errors().empty());
}

TEST_F(ZulCtrlTest, ReloadThatFailsKeepsThePreviousContent) {
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  // Changed in memory only, so the value can survive the failed reload only if read_cfg leaves cfg
  // alone.
  c->cfg.SN = "INMEMORY";
  env.write_file(kCfg, "not json");
  EXPECT_EQ(c->read_cfg(), ERR_CFG_READ);
  EXPECT_EQ(c->cfg.SN, "INMEMORY");
}

TEST_F(ZulCtrlTest, ByOffsetAccessRefusesUnknownMistypedAndNonFinite) {
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  const uint32_t heat = offsetof(ZUL_STATE_CFG, heat_idle_tm);
  const uint32_t psig = offsetof(ZUL_STATE_CFG, rs_min_vessel_psig);
  // The offset of a nested member is the start of its array element plus its offset inside the
  // element; here that is module_cfg[1].avg_max, checked by name further down.
  const uint32_t h2o_max = module_cfg_offset(1) + MODULE_TEST_CFG_AVG_MAX;
  // One value column serves both setters: a double holds every u32 exactly, so the cast back loses
  // nothing.
  struct set_case {
    const char* what;
    bool is_double;
    double value;
    uint32_t offset;
    TAV_ERR_T expect;
  };
  // The accepted cases come first, so the refused ones that follow on the same offsets must leave
  // 2000, 7.5 and -40.0 standing. heat + 1 points into a u32 and matches no table entry, as only
  // the start of a member counts.
  const set_case cases[] = {
      {"u32 member", false, 2000, heat, ERR_NONE},
      {"double member", true, 7.5, psig, ERR_NONE},
      {"nested double", true, -40.0, h2o_max, ERR_NONE},
      {"u32 setter on a double", false, 3, psig, ERR_BAD_ARG},
      {"double setter on a u32", true, 3.0, heat, ERR_BAD_ARG},
      {"inside a member", false, 1, heat + 1, ERR_BAD_ARG},
      {"past the record", false, 1, sizeof(ZUL_STATE_CFG) + 8, ERR_BAD_ARG},
      {"NaN", true, std::nan(""), psig, ERR_GENERIC},
      {"infinity", true, std::numeric_limits<double>::infinity(), h2o_max, ERR_GENERIC},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // A copy of the whole record, so a refused write that landed in a neighbouring member would
    // show as well.
    const ZUL_STATE_CFG before = c->cfg.state_cfg;
    const TAV_ERR_T rc = tc.is_double ? c->set_cfg_double(tc.value, tc.offset)
                                      : c->set_cfg_uint32(static_cast<uint32_t>(tc.value), tc.offset);
    EXPECT_EQ(rc, tc.expect);
    if (tc.expect != ERR_NONE) {
      EXPECT_TRUE(c->cfg.state_cfg == before);
    } else if (tc.is_double) {
      EXPECT_EQ(c->get_cfg_double(tc.offset), tc.value);
    } else {
      EXPECT_EQ(c->get_cfg_uint32(tc.offset), static_cast<uint32_t>(tc.value));
    }
  }
  // The accepted changes were saved.
  const ZUL_CTRL_CFG disk = on_disk();
  EXPECT_EQ(disk.state_cfg.heat_idle_tm, 2000u);
  EXPECT_EQ(disk.state_cfg.rs_min_vessel_psig, 7.5);
  // 7.5 and -40.0 are exact in binary, so they can be compared with == after the trip through the
  // file.
  EXPECT_EQ(disk.state_cfg.module_cfg[1].avg_max, -40.0);
  // Reading a mistyped offset answers 0.
  EXPECT_EQ(c->get_cfg_uint32(psig), 0u);
  EXPECT_EQ(c->get_cfg_double(heat), 0.0);
  // Whole-record members refuse non-finite values too.
  EXPECT_EQ(c->set_cfg_member(&ZUL_CTRL_CFG::cf4_gain, std::nan("")), ERR_GENERIC);
  EXPECT_EQ(c->cfg.cf4_gain, DEFAULT_SF6_CFG.cf4_gain);
  EXPECT_EQ(c->set_cfg_member(&ZUL_CTRL_CFG::cf4_gain, -0.75), ERR_NONE);
  EXPECT_EQ(on_disk().cf4_gain, -0.75);
}

TEST_F(ZulCtrlTest, BagCapacityAndFullPrediction) {
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  ZUL_BAG_CFG& bag = c->cfg.state_cfg.bag;
  // 1140000 ms / 114000 ms per litre is 10 litres, the default internal bag alone.
  EXPECT_EQ(c->calc_max_bag_capacity_ms(), 1140000u);
  // With this fill the UINT32_MAX step below would wrap to 599999 in 32 bits and look far from
  // full.
  bag.bag_fill_persistent_ms = 600000;
  // 600000 + 540000 is exactly the capacity and does not count as full; one ms more does.
  EXPECT_FALSE(c->predict_bag_full(1140000 - 600000));
  EXPECT_TRUE(c->predict_bag_full(1140000 - 600000 + 1));
  // A sum past 32 bits does not wrap into "not full".
  EXPECT_TRUE(c->predict_bag_full(UINT32_MAX));
  bag.external_bag_enabled = 1;
  // 62 litres: the 10 internal ones plus 52 of the external bag.
  EXPECT_EQ(c->calc_max_bag_capacity_ms(), 62u * 114000u);
  bag.bag_fill_unknown = 1;
  // 600000 ms is far below 62 litres, so the unknown flag alone gives this answer.
  EXPECT_TRUE(c->predict_bag_full(0));
  bag.bag_fill_unknown = 0;
  // No capacity (or a negative one) never converts undefined and counts as full.
  bag.external_bag_enabled = 0;
  bag.internal_bag_capacity_l = -5.0;
  // -5 litres would be -570000 ms, which is answered as 0.
  EXPECT_EQ(c->calc_max_bag_capacity_ms(), 0u);
  EXPECT_TRUE(c->predict_bag_full(1));
}

TEST_F(ZulCtrlTest, BagFillSettersSaveAndClearUnknown) {
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  EXPECT_EQ(c->set_bag_fill_unknown(), ERR_NONE);
  EXPECT_EQ(on_disk().state_cfg.bag.bag_fill_unknown, 1u);
  // Without saving, the flag is cleared in memory while the file keeps the 1 written just before.
  EXPECT_EQ(c->set_current_bag_fill(250, false), ERR_NONE);
  // In memory only until a save.
  EXPECT_EQ(c->cfg.state_cfg.bag.bag_fill_unknown, 0u);
  EXPECT_EQ(on_disk().state_cfg.bag.bag_fill_unknown, 1u);
  EXPECT_EQ(c->set_current_bag_fill(500), ERR_NONE);
  EXPECT_EQ(on_disk().state_cfg.bag.bag_fill_persistent_ms, 500u);
  EXPECT_EQ(on_disk().state_cfg.bag.bag_fill_unknown, 0u);
}

TEST_F(ZulCtrlTest, ResetToDefaultsKeepsTheBagFill) {
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  ZUL_STATE_CFG& s = c->cfg.state_cfg;
  s.bag.bag_fill_persistent_ms = 570000;
  s.bag.bag_fill_unknown = 1;
  // Sits in the same bag record as the two kept values, but must go back to its default.
  s.bag.internal_bag_capacity_l = 3.0;
  // This member is never written to the file and reads back as its default, so only the in-memory
  // comparison below can show that it was reset.
  s.reset_on_stable = 0;
  s.heat_idle_tm = 9;
  s.module_cfg[1].avg_max = 5.0;
  EXPECT_EQ(c->reset_statecfg_to_defaults(), ERR_NONE);
  ZUL_STATE_CFG expected = DEFAULT_STATE_CFG;
  expected.bag.bag_fill_persistent_ms = 570000;
  expected.bag.bag_fill_unknown = 1;
  EXPECT_TRUE(c->cfg.state_cfg == expected);
  EXPECT_TRUE(on_disk().state_cfg == expected);
}

TEST_F(ZulCtrlTest, PumpRunTimeReachingTheServiceIntervalAnswers58) {
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  c->cfg.state_cfg.pump_max_run_time_s = 100;
  EXPECT_EQ(c->update_pump_run_time(60), ERR_NONE);
  // 60 + 40 = 100: the limit counts as reached at equality.
  EXPECT_EQ(c->update_pump_run_time(40), ERR_PUMP_SERVICE);  // exactly the interval
  EXPECT_EQ(c->update_pump_run_time(1), ERR_PUMP_SERVICE);   // and every call after
  EXPECT_EQ(c->cfg.pump_run_time_s, 101u);
  // The seconds are still added and saved after the limit is reached.
  EXPECT_EQ(on_disk().pump_run_time_s, 101u);
  EXPECT_TRUE(has(env.take_errors(), ERR_PUMP_SERVICE));
}

TEST_F(ZulCtrlTest, FailedSaveIsRecordedAndTheChangeStays) {
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  // Drops the records of the start itself, where the missing file was recorded.
  env.take_errors();
  // A file that no longer parses refuses ordinary writes.
  env.write_file(kCfg, "{ broken");
  EXPECT_EQ(c->set_cfg_uint32(4321, offsetof(ZUL_STATE_CFG, cool_idle_tm)), ERR_CFG_WRITE);
  EXPECT_EQ(c->cfg.state_cfg.cool_idle_tm, 4321u);
  const auto errs = env.take_errors();
  // Adds up the count of each record instead of counting entries, so repeats held in one entry are
  // included.
  int count63 = 0;
  for (const auto& e : errs)
    if (e.code == ERR_CFG_WRITE) count63 += static_cast<int>(e.count);
  EXPECT_EQ(count63, 2);  // by the save, and by the changing operation
  // Only the constructor moves a bad file aside; a failed save leaves it untouched.
  EXPECT_EQ(env.read_file(kCfg), "{ broken");
}

TEST_F(ZulCtrlTest, NewDayStoresTheWallClock) {
  // The fake time must be in place before set_new_day reads the clock. The value is below 2^32, so
  // storing it as a u32 changes nothing.
  zul::scoped_fake_clock clock(5000, 1767312000 /* 2026-01-02 */);
  ZUL_CTRL* c = ZUL_CTRL::getInstance();
  EXPECT_EQ(c->set_new_day(), ERR_NONE);
  EXPECT_EQ(c->cfg.state_cfg.last_test_heat_tm, 1767312000u);
  EXPECT_EQ(on_disk().state_cfg.last_test_heat_tm, 1767312000u);
}
