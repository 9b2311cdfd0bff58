// The ADC area: configuration sources, adopt or fill, copies between processes, the file mirror.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tav_cfg.h"
#include "tav_err.h"
#include "zul_adc_parent.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace ADC_COMMON;
using nlohmann::json;

namespace {

// Opens the protected side for the tests, as the derived classes of the programs do.
class test_adc : public ZUL_ADC_PARENT {
 public:
  using ZUL_ADC_PARENT::ZUL_ADC_PARENT;
};

// Two configurations that differ from each other, the defaults and the fallback.
ZUL_ADC_CFG cfg_a() {
  ZUL_ADC_CFG c;
  c.nbits = MCP_RES_14_BIT;
  c.chan_cfg[1].press_limit = 12.5;
  c.chan_cfg[2].res_val = 250.0;
  c.chan_cfg[3].coefs = poly_t{0.25, 1.125, 0, 0};
  return c;
}

ZUL_ADC_CFG cfg_b() {
  ZUL_ADC_CFG c;
  c.nbits = MCP_RES_16_BIT;
  c.chan_cfg[0].adc_gain = MCP_GAIN_X4;
  c.chan_cfg[3].is_guage = false;
  c.chan_cfg[3].guage_offset = 0.5;
  return c;
}

// Gives the text the mirror is expected to write, so tests can both seed a file with it and
// compare a file against it exactly.
std::string text_of(const ZUL_ADC_CFG& c) { return TAV_CFG::dump(json(c)); }

using zul_test::same_bytes;

// Maps the area without building a ZUL_ADC_PARENT, so a test can spoil or inspect the bytes before
// a server sees them. Returns null when the mapping fails; the caller owns the mapping.
ZUL_ADC_SHM* raw_area() {
  void* addr = nullptr;
  bool existed = false;
  if (init_shm(&addr, &existed, ZUL_ADC_PARENT::SHM_SIZE, zul::ADC_SHM) != 0) return nullptr;
  return static_cast<ZUL_ADC_SHM*>(addr);
}

// The configuration a file holds, when it parses.
std::optional<ZUL_ADC_CFG> file_cfg(const std::string& path) {
  ZUL_ADC_CFG c;
  // An empty result keeps an unreadable file apart from one that holds the default configuration.
  if (TAV_CFG::read_cfg(path, &c) != 0) return std::nullopt;
  return c;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Counts only records whose code and source both match. Callers compare the result with the total
// number of records to catch unexpected ones.
unsigned count_code(const std::vector<_tav_err_t>& errs, int code) {
  unsigned n = 0;
  for (const auto& e : errs) n += (code == e.code && std::string("zul_adc_parent") == e.source) ? 1 : 0;
  return n;
}

// Keeps the full paths of both configuration files, since the file helpers above take a path while
// env.write_file and env.read_file take the bare name.
class adc_parent : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    cfg_path = env.path(zul::ADC_CFG_FILE);
    default_path = env.path(zul::ADC_DEFAULT_CFG_FILE);
  }
  std::string cfg_path, default_path;
};

TEST(adc_parent_sources, configuration_comes_from_the_first_usable_source) {
  const char* CORRUPT = "{\"nbits\": 2, \"chan_cfg\": [";
  const char* SHORT = "{\"nbits\": 2, \"chan_cfg\": [{}, {}, {}]}";
  struct source_case {
    const char* what;
    const char* cfg_file;      // null: absent
    const char* default_file;  // null: absent
    ZUL_ADC_CFG expect;
    unsigned records_16;
    unsigned records_17;
    const char* bad_kept;  // content expected in adc_cfg.json.bad, null: none
  };
  const std::string a = text_of(cfg_a()), b = text_of(cfg_b());
  const source_case cases[] = {
      {"adc_cfg.json used", a.c_str(), b.c_str(), cfg_a(), 0, 0, nullptr},
      {"only the default file", nullptr, b.c_str(), cfg_b(), 0, 0, nullptr},
      // Unreadable at start and found unreadable again by the mirror, which repairs it.
      {"corrupt adc_cfg.json", CORRUPT, b.c_str(), cfg_b(), 2, 0, CORRUPT},
      // Valid JSON of the wrong form: refused at start, then simply rewritten.
      {"three channels only", SHORT, b.c_str(), cfg_b(), 1, 0, nullptr},
      {"neither file", nullptr, nullptr, fallback_adc_cfg(), 0, 1, nullptr},
      {"both corrupt", CORRUPT, CORRUPT, fallback_adc_cfg(), 3, 1, CORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own environment, so files and records of one case do not count in the
    // next.
    zul_test::test_env env;
    const std::string cfg_path = env.path(zul::ADC_CFG_FILE);
    if (c.cfg_file) env.write_file(zul::ADC_CFG_FILE, c.cfg_file);
    if (c.default_file) env.write_file(zul::ADC_DEFAULT_CFG_FILE, c.default_file);
    {
      test_adc server(false);
      ASSERT_EQ(0, server.status);
      EXPECT_TRUE(same_bytes(c.expect, server.adc_cfg));
      ASSERT_NE(nullptr, server.area());
      EXPECT_TRUE(same_bytes(c.expect, server.area()->cfg));
      EXPECT_EQ(1, server.area()->initialised);
      for (unsigned ch = 0; ch < ADC_CHAN_COUNT; ++ch) EXPECT_EQ(1, server.area()->chan[ch].valid) << ch;
    }
    // The mirror holds what was published.
    const auto mirrored = file_cfg(cfg_path);
    ASSERT_TRUE(mirrored.has_value());
    EXPECT_TRUE(same_bytes(c.expect, *mirrored));
    // Stricter than the parsed comparison above: the file has to match the dumped text character
    // for character.
    EXPECT_EQ(text_of(c.expect), env.read_file(zul::ADC_CFG_FILE));
    if (c.bad_kept) {
      EXPECT_EQ(c.bad_kept, env.read_file(std::string(zul::ADC_CFG_FILE) + ".bad"));
    } else {
      EXPECT_FALSE(file_exists(cfg_path + ".bad"));
    }
    const auto errs = env.take_errors();
    EXPECT_EQ(c.records_16, count_code(errs, ERR_FILE));
    EXPECT_EQ(c.records_17, count_code(errs, ERR_NO_DATA));
    // The two counted codes must make up the whole list, so a record with another code or source
    // fails the case.
    EXPECT_EQ(c.records_16 + c.records_17, errs.size());
  }
}

// The area is filled from cfg_a, then the file is changed to cfg_b before the second server
// starts. Whichever configuration that server holds therefore shows which source it took.
TEST_F(adc_parent, restarted_server_adopts_an_initialised_area_whatever_the_file_says) {
  env.write_file(zul::ADC_CFG_FILE, text_of(cfg_a()));
  // The first server runs in a child process, so its pid differs from the test's and the later
  // server_pid check proves that the new server entered its own. The child answers 10 when
  // construction fails, otherwise the result of the copy.
  ASSERT_EQ(0, zul_test::run_in_child([] {
    test_adc first(false);
    if (first.status != 0) return 10;
    first.chan_data[1].psi.rolling_average = 3.25;
    first.chan_data[1].counts.current = 4242;
    // Set to 0 because a newly filled record has 1; a server that reset the records instead of
    // adopting them would be noticed.
    first.chan_data[1].valid = 0;
    return first.copy_local_data_to_shm(1);
  }));
  env.write_file(zul::ADC_CFG_FILE, text_of(cfg_b()));

  test_adc again(false);
  ASSERT_EQ(0, again.status);
  EXPECT_TRUE(same_bytes(cfg_a(), again.adc_cfg));
  EXPECT_TRUE(same_bytes(cfg_a(), again.area()->cfg));
  EXPECT_EQ(3.25, again.chan_data[1].psi.rolling_average);
  EXPECT_EQ(4242, again.chan_data[1].counts.current);
  EXPECT_EQ(0, again.chan_data[1].valid);  // adopted as published, not reset
  EXPECT_EQ(static_cast<int32_t>(getpid()), again.area()->server_pid);
  EXPECT_EQ(text_of(cfg_b()), env.read_file(zul::ADC_CFG_FILE));  // adoption writes no file
  EXPECT_TRUE(env.take_errors().empty());
}

// Each case damages one value of an initialised area and expects only the configuration to be
// replaced. The child publishes cfg_a and a count of 4242, the file is then rewritten as cfg_b,
// and the restarted server must end with cfg_b together with the 4242.
TEST_F(adc_parent, restarted_server_takes_the_file_over_an_area_configuration_it_cannot_use) {
  const struct {
    const char* what;
    std::function<void(ZUL_ADC_CFG&)> spoil;
  } cases[] = {
      {"resolution 9", [](ZUL_ADC_CFG& c) { c.nbits = 9; }},
      {"gain 7", [](ZUL_ADC_CFG& c) { c.chan_cfg[0].adc_gain = 7; }},
      {"zero resistor", [](ZUL_ADC_CFG& c) { c.chan_cfg[1].res_val = 0; }},
      {"gauge byte 3", [](ZUL_ADC_CFG& c) { std::memset(&c.chan_cfg[3].is_guage, 3, 1); }},
      {"NaN coefficient", [](ZUL_ADC_CFG& c) { c.chan_cfg[2].adc_to_pres.a1 = NAN; }},
      {"infinite limit", [](ZUL_ADC_CFG& c) { c.chan_cfg[1].press_limit = INFINITY; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Hides the fixture's env inside the loop, so every case has its own files and error records.
    zul_test::test_env env;
    env.write_file(zul::ADC_CFG_FILE, text_of(cfg_a()));
    ASSERT_EQ(0, zul_test::run_in_child([] {
      test_adc first(false);
      if (first.status != 0) return 10;
      first.chan_data[1].counts.current = 4242;
      return first.copy_local_data_to_shm(1);
    }));
    ZUL_ADC_SHM* area = raw_area();
    ASSERT_NE(nullptr, area);
    // Changes the shared memory directly, after the child has ended and before the next server
    // attaches.
    c.spoil(area->cfg);
    env.write_file(zul::ADC_CFG_FILE, text_of(cfg_b()));

    test_adc again(false);
    ASSERT_EQ(0, again.status);
    EXPECT_TRUE(same_bytes(cfg_b(), again.adc_cfg));
    EXPECT_TRUE(same_bytes(cfg_b(), again.area()->cfg));  // the area is mended too
    EXPECT_EQ(4242, again.chan_data[1].counts.current);  // the readings are still adopted
    EXPECT_EQ(text_of(cfg_b()), env.read_file(zul::ADC_CFG_FILE));
    const auto errs = env.take_errors();
    // Exactly one record is expected: the rejected area configuration is reported, while reading
    // the good file adds nothing.
    ASSERT_EQ(1u, errs.size());
    EXPECT_EQ(98, errs[0].line);
    munmap(area, ZUL_ADC_PARENT::SHM_SIZE);
  }
}

// The initialised mark alone decides between adopting and filling. Here it is 0, so neither the
// zeroed configuration nor the garbage readings may survive the server's start. The test keeps its
// own mapping and sees the server's writes through it.
TEST_F(adc_parent, area_not_marked_initialised_is_filled_from_the_file) {
  env.write_file(zul::ADC_CFG_FILE, text_of(cfg_a()));
  ZUL_ADC_SHM* area = raw_area();
  ASSERT_NE(nullptr, area);
  // A server that died before it finished: zero resistors, garbage readings, no mark.
  std::memset(static_cast<void*>(&area->cfg), 0, sizeof area->cfg);
  // A nonzero pattern, so that any byte the server fails to overwrite shows in the comparison at
  // the end.
  std::memset(static_cast<void*>(area->chan), 0x5A, sizeof area->chan);
  area->initialised = 0;

  test_adc server(false);
  ASSERT_EQ(0, server.status);
  EXPECT_TRUE(same_bytes(cfg_a(), server.adc_cfg));
  EXPECT_TRUE(same_bytes(cfg_a(), area->cfg));
  EXPECT_EQ(1, area->initialised);
  // Compared byte for byte: the statistics head has padding after avg_count, which only a
  // zeroed record has zero (the server publishes zeroed records).
  ZUL_ADC_CHAN_DATA expect_chan;
  std::memset(static_cast<void*>(&expect_chan), 0, sizeof expect_chan);
  expect_chan.valid = 1;
  expect_chan.refresh_seq = 1;  // published once
  for (unsigned ch = 0; ch < ADC_CHAN_COUNT; ++ch) EXPECT_TRUE(same_bytes(expect_chan, area->chan[ch])) << ch;
}

// Follows three publications in a row: an unchanged configuration, a changed one, and one made
// while the queue is full. The first must still be announced but leave the file alone.
TEST_F(adc_parent, publishing_announces_and_rewrites_the_file_only_when_it_changed) {
  env.write_file(zul::ADC_CFG_FILE, text_of(cfg_a()));
  TAV_QUEUE reader(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
  TAV_QUEUE writer(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
  ASSERT_EQ(0, reader.status);
  ASSERT_EQ(0, writer.status);
  test_adc server(false);
  ASSERT_EQ(0, server.status);
  EXPECT_EQ(0, reader.peek());  // the fill at start announces nothing: no queue yet
  server.set_ctrl_queue(&writer);

  // A replaced file would show a new inode and one rewritten in place a new modification time, so
  // both are compared after the publication.
  struct stat before {};
  ASSERT_EQ(0, stat(cfg_path.c_str(), &before));
  ASSERT_EQ(0, server.copy_local_cfg_to_shm());
  // Starts with values no announcement is expected to carry, so the checks below depend on what
  // was really read.
  ctrl_msg_t msg{-1, -1};
  ASSERT_EQ(0, reader.read_queue(&msg, sizeof msg));
  EXPECT_EQ(CTRL_MSG_ADC, msg.kind);
  EXPECT_EQ(0, msg.index);
  struct stat after {};
  ASSERT_EQ(0, stat(cfg_path.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

  // A changed configuration is published, announced and mirrored.
  server.adc_cfg.chan_cfg[2].press_limit = 3.5;
  ASSERT_EQ(0, server.copy_local_cfg_to_shm());
  ASSERT_EQ(0, reader.read_queue(&msg, sizeof msg));
  EXPECT_EQ(CTRL_MSG_ADC, msg.kind);
  EXPECT_EQ(3.5, server.area()->cfg.chan_cfg[2].press_limit);
  const auto mirrored = file_cfg(cfg_path);
  ASSERT_TRUE(mirrored.has_value());
  EXPECT_TRUE(same_bytes(server.adc_cfg, *mirrored));
  // An empty queue here proves that the changed configuration was announced once and not twice.
  EXPECT_EQ(ERR_NOTHING_WAITING, reader.read_queue(&msg, sizeof msg));

  // A full queue is the result, yet the area and the file follow.
  ctrl_msg_t filler{7, 7};
  // Writes until the queue refuses, so the next announcement is certain to find no room whatever
  // the queue's depth.
  while (writer.write_queue(&filler, sizeof filler) == 0) {
  }
  server.adc_cfg.nbits = MCP_RES_12_BIT;
  EXPECT_EQ(ERR_QUEUE_SOFT_FAIL, server.copy_local_cfg_to_shm());
  EXPECT_EQ(static_cast<uint32_t>(MCP_RES_12_BIT), server.area()->cfg.nbits);
  // value() throws when the file does not parse, which fails the test as well.
  EXPECT_EQ(static_cast<uint32_t>(MCP_RES_12_BIT), file_cfg(cfg_path).value().nbits);
  EXPECT_TRUE(env.take_errors().empty());
}

// A server in a child publishes cfg_a and four distinct readings, then ends. The client attaches
// to the area left behind and must show defaults first, then the published values once it copies
// them. Its pid goes into its own slot and leaves the server's untouched.
TEST_F(adc_parent, client_holds_defaults_until_its_first_copy) {
  env.write_file(zul::ADC_CFG_FILE, text_of(cfg_a()));
  ASSERT_EQ(0, zul_test::run_in_child([] {
    test_adc server(false);
    if (server.status != 0) return 10;
    for (int ch = 0; ch < 4; ++ch) {
      server.chan_data[ch].psi.rolling_average = 1.5 * ch;
      // Gives each channel its own value, for example 4.5 and 3.004 for channel 3, so records
      // copied from the wrong channel are noticed.
      server.chan_data[ch].amps.current = 0.004 + ch;
      if (server.copy_local_data_to_shm(ch) != 0) return 11;
    }
    return 0;
  }));
  const std::string file_before = env.read_file(zul::ADC_CFG_FILE);

  test_adc client(true);
  ASSERT_EQ(0, client.status);
  EXPECT_TRUE(same_bytes(ZUL_ADC_CFG{}, client.adc_cfg));
  ZUL_ADC_CHAN_DATA fresh;  // zeroed like the parent's own records, padding included
  std::memset(static_cast<void*>(&fresh), 0, sizeof fresh);
  fresh.valid = 1;
  for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(same_bytes(fresh, client.chan_data[ch])) << ch;
  EXPECT_EQ(static_cast<int32_t>(getpid()), client.area()->client_pid);
  EXPECT_NE(static_cast<int32_t>(getpid()), client.area()->server_pid);
  EXPECT_GT(client.area()->server_pid, 1);
  int32_t pids[2];
  // Reads the pids by byte offset instead of by member name, which pins the layout shared between
  // processes: server pid at 1952, client pid directly after it. Moving a field in the area fails
  // here.
  std::memcpy(pids, reinterpret_cast<const unsigned char*>(client.area()) + 1952, sizeof pids);
  EXPECT_EQ(client.area()->server_pid, pids[0]);
  EXPECT_EQ(client.area()->client_pid, pids[1]);

  ASSERT_EQ(0, client.copy_shm_to_local_cfg());
  EXPECT_TRUE(same_bytes(cfg_a(), client.adc_cfg));
  const auto* bytes = reinterpret_cast<const unsigned char*>(client.area());
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    ASSERT_EQ(0, client.copy_shm_to_local_data(ch));
    EXPECT_EQ(1.5 * ch, client.chan_data[ch].psi.rolling_average);
    EXPECT_EQ(0.004 + ch, client.chan_data[ch].amps.current);
    // Pins the record layout too: channel 3 starts at 432 + 3 * 360 = 1512 and ends at 1872. The
    // comparison covers padding, so the copy has to be byte for byte.
    EXPECT_EQ(0, std::memcmp(bytes + 432 + ch * 360, &client.chan_data[ch], 360));
  }
  EXPECT_EQ(file_before, env.read_file(zul::ADC_CFG_FILE));  // the client never writes the file
}

TEST_F(adc_parent, channel_out_of_range_answers_1_and_touches_nothing) {
  test_adc server(false);
  ASSERT_EQ(0, server.status);
  // One index below the range, the first one above it and one further out.
  for (int ch : {-1, 4, 15}) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(ERR_GENERIC, server.copy_local_data_to_shm(ch));
    EXPECT_EQ(ERR_GENERIC, server.copy_shm_to_local_data(ch));
  }
  // The bytes after the channel records (locks, pids) are untouched.
  EXPECT_EQ(static_cast<int32_t>(getpid()), server.area()->server_pid);
  EXPECT_EQ(0, server.area()->client_pid);
}

// An area of only 100 bytes already holds the name, so attaching must fail with ERR_SHM_MAP in
// both roles. Afterwards each copy method has to answer nonzero and leave the local records, the
// foreign bytes, the queue and the file as they were.
TEST_F(adc_parent, unattached_area_leaves_records_alone_and_answers_nonzero) {
  void* addr = nullptr;
  bool existed = false;
  ASSERT_EQ(0, init_shm(&addr, &existed, 100, zul::ADC_SHM));  // another build's area
  auto* foreign = static_cast<unsigned char*>(addr);
  std::memset(foreign, 0x77, 100);
  TAV_QUEUE reader(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
  TAV_QUEUE writer(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
  env.write_file(zul::ADC_CFG_FILE, text_of(cfg_a()));
  const std::string file_before = env.read_file(zul::ADC_CFG_FILE);

  for (bool client : {false, true}) {
    SCOPED_TRACE(client ? "client" : "server");
    test_adc adc(client);
    EXPECT_EQ(ERR_SHM_MAP, adc.status);
    EXPECT_FALSE(adc.attached());
    adc.set_ctrl_queue(&writer);
    // Local values are moved away from their defaults first, so a failed copy that cleared or
    // reset them would be seen.
    adc.adc_cfg.chan_cfg[0].res_val = 99.0;
    for (auto& ch : adc.chan_data) std::memset(static_cast<void*>(&ch), 0x11, sizeof ch);
    const ZUL_ADC_CFG cfg_before = adc.adc_cfg;
    ZUL_ADC_CHAN_DATA data_before[4];
    std::memcpy(static_cast<void*>(data_before), adc.chan_data, sizeof data_before);
    EXPECT_NE(0, adc.copy_shm_to_local_cfg());
    EXPECT_NE(0, adc.copy_local_cfg_to_shm());
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_NE(0, adc.copy_shm_to_local_data(ch));
      EXPECT_NE(0, adc.copy_local_data_to_shm(ch));
    }
    EXPECT_TRUE(same_bytes(cfg_before, adc.adc_cfg));
    EXPECT_EQ(0, std::memcmp(data_before, adc.chan_data, sizeof data_before));
    // A writer queue was handed over, so silence here means that the refused publication did not
    // announce itself.
    EXPECT_EQ(0, reader.peek());
  }
  // The pattern has to be intact after both a server and a client tried to attach.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0x77, foreign[i]) << i;
  EXPECT_EQ(file_before, env.read_file(zul::ADC_CFG_FILE));
  const auto errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_adc_parent", -1, ERR_SHM_MAP));
}

TEST(adc_clamp, values_beyond_the_tables_take_the_last_entry) {
  struct clamp_case {
    uint32_t in, out;
  };
  // Covers each valid index, the first one past the end, and larger values up to 0xFFFFFFFF, which
  // is what -1 becomes as a uint32_t.
  const clamp_case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {18, 3}, {0xFFFFFFFFu, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, adc_clamp_resolution(c.in)) << c.in;
    EXPECT_EQ(c.out, adc_clamp_gain(c.in)) << c.in;
  }
}

}  // namespace
