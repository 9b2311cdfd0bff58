// The module manager's start-up, poll order and request handling on a scripted line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mqueue.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ctrl_msg.h"
#include "module_notices.h"
#include "scripted_link.h"
#include "tav_err.h"
#include "zul_mod_service.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace MODULE_COMMON;
using zul_test::link_outcome;

namespace {

// Stands in for the two processes around the service: it reads the control queue the service
// announces on and writes the queue it takes requests from. SetUp makes both queues before a test
// builds its service, and the scripted link answers from the modules map.
class service_fixture : public zul_test::env_fixture {
 protected:
  void SetUp() override {
    ctrl_reader = std::make_unique<TAV_QUEUE>(zul::CTRL_QUEUE, 8, 30, 0);
    requests = std::make_unique<TAV_QUEUE>(zul::MODULES_QUEUE, 688, 20, 1);
    ASSERT_EQ(ctrl_reader->status, 0);
    ASSERT_EQ(requests->status, 0);
    // The map is searched on every command, so a module fitted after start() answers from the next
    // command on. A channel without an entry times out, which is how an empty slot looks to the
    // service.
    link.responder = [this](int ch, const std::string& c) {
      auto it = modules.find(ch);
      if (it == modules.end()) return link_outcome{ERR_TIMEOUT, ""};
      return it->second(ch, c);
    };
  }
  void fit(int slot, const std::string& type) {
    zul_test::fake_module m;
    m.channel = slot;
    m.type = type;
    modules[slot] = m;
  }
  // Takes the waiting notices off the queue, so a second call returns only what was sent in
  // between.
  std::vector<int> notices() { return zul_test::take_module_notices(*ctrl_reader); }
  // Channels of the "ID?" commands sent so far.
  std::vector<int> id_channels() const {
    std::vector<int> out;
    // Reads the writes kept since the last link.clear(), in sending order, so tests can compare
    // the exact probe sequence.
    for (const auto& [ch, text] : link.writes)
      if (text == "ID?") out.push_back(ch);
    return out;
  }
  // A failed ASSERT here ends only this helper, not the calling test.
  void send(const ZUL_MODULE_REQ& req) {
    ZUL_MODULE_REQ copy = req;
    ASSERT_EQ(requests->write_queue(&copy, sizeof copy), 0);
  }
  static ZUL_MODULE_REQ request(uint8_t slot, uint32_t kind) {
    ZUL_MODULE_REQ r;
    r.slot = slot;
    r.kind = kind;
    return r;
  }
  // Counts records that match in all four fields, so an expected 1 also catches a record written
  // twice.
  int count_errors(const std::vector<_tav_err_t>& errs, const char* source, int line, int code, int value) {
    int n = 0;
    for (const auto& e : errs)
      if (std::string(e.source) == source && e.line == line && e.code == code && e.value == value) ++n;
    return n;
  }

  std::unique_ptr<TAV_QUEUE> ctrl_reader, requests;
  zul_test::scripted_link link;
  std::map<int, zul_test::fake_module> modules;
};

}  // namespace

TEST_F(service_fixture, start_probes_every_slot_once_then_sends_the_notice_once) {
  ZUL_MOD_SERVICE service(&link);
  ASSERT_EQ(service.start(), 0);
  EXPECT_EQ(id_channels(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(notices(), std::vector<int>{15});  // nothing answered; construction announced nothing
  // The start-up sweep leaves both poll cursors at the beginning although it has already probed up
  // to channel 11.
  EXPECT_EQ(service.get_next_module_slot(), 0);
  EXPECT_EQ(service.get_next_aux_slot(), 0);
  service.run_pass();
  EXPECT_TRUE(notices().empty());
}

// A modules area made in advance and open to every user is refused: the service stops at
// start-up, probes nothing and announces nothing.
TEST_F(service_fixture, start_stops_on_a_modules_area_open_to_others) {
  const std::string name = zul::ipc_name(zul::MODULES_SHM);
  // O_EXCL makes the call fail if the area already exists, so the test knows the mode and size
  // below are its own.
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The mode given to shm_open is cut down by the umask; fchmod is not, so the area really ends up
  // at 0666.
  ASSERT_EQ(fchmod(fd, 0666), 0);
  ASSERT_EQ(ftruncate(fd, ZUL_MODULE_PARENT::SHM_SIZE), 0);
  close(fd);
  ZUL_MOD_SERVICE service(&link);
  testing::internal::CaptureStderr();
  EXPECT_NE(service.start(), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("mode 0666: refused"), std::string::npos) << said;
  EXPECT_TRUE(id_channels().empty());
  EXPECT_TRUE(notices().empty());
}

TEST_F(service_fixture, modules_found_at_start_are_announced_before_the_notice) {
  fit(4, "H2O");
  fit(10, "PSI");
  ZUL_MOD_SERVICE service(&link);
  ASSERT_EQ(service.start(), 0);
  // Each: its configuration, then the serial number DEMO; the start-up notice last.
  EXPECT_EQ(notices(), (std::vector<int>{4, 4, 10, 10, 15}));
  EXPECT_TRUE(service.module(4)->is_connected());
  EXPECT_TRUE(service.module(10)->is_connected());
  EXPECT_FALSE(service.module(5)->is_connected());
  // Valid slots are 0 to 11; the first one past the end gives a null pointer, not an empty module.
  EXPECT_EQ(service.module(12), nullptr);
}

// Bays 0 to 8 and channels 9 to 11 have separate cursors, so a bay comes round every nine passes
// and a further channel every three.
TEST_F(service_fixture, each_pass_polls_one_bay_and_one_further_channel) {
  ZUL_MOD_SERVICE service(&link);
  ASSERT_EQ(service.start(), 0);
  // Drops the twelve start-up probes so that only those of the passes are compared.
  link.clear();
  for (int i = 0; i < 12; ++i) service.run_pass();
  EXPECT_EQ(id_channels(), (std::vector<int>{0, 9, 1, 10, 2, 11, 3, 9, 4, 10, 5, 11, 6, 9, 7, 10, 8, 11, 0, 9,
                                             1, 10, 2, 11}));
  // After 12 passes the bay cursor has wrapped once, 12 - 9 = 3, and the other has gone round four
  // times, back to 0. The second cursor counts from 0, so 0 means channel 9.
  EXPECT_EQ(service.get_next_module_slot(), 3);
  EXPECT_EQ(service.get_next_aux_slot(), 0);

  // A module plugged into bay 4 now is found within nine passes.
  fit(4, "SO2");
  int passes = 0;
  while (!service.module(4)->is_connected() && passes < 9) {
    service.run_pass();
    ++passes;
  }
  EXPECT_TRUE(service.module(4)->is_connected());
  EXPECT_EQ(passes, 2);  // cursor at 3: bay 3, then bay 4
}

TEST_F(service_fixture, requests_are_dispatched_by_kind) {
  fit(4, "H2O");
  ZUL_MOD_SERVICE service(&link);
  ASSERT_EQ(service.start(), 0);
  notices();
  // Empties the error records left by start-up, so the counts at the end cover the requests alone.
  env.take_errors();

  struct row {
    const char* name;
    ZUL_MODULE_REQ req;
    int rc;
    std::vector<std::string> sent;
  };
  ZUL_MODULE_REQ cfg_req = request(4, QUEUE_REQ_CFG_UPDATE);
  // Starting from the module's present configuration leaves avg_count as the one changed value,
  // hence the single command expected.
  service.module(4)->get_cfg(&cfg_req.cfg);
  cfg_req.cfg.avg_count = 9;
  cfg_req.field_offset = 308;
  ZUL_MODULE_REQ pass = request(4, QUEUE_REQ_PASSTHROUGH);
  set_text(pass.passthrough, "HELLO");
  ZUL_MODULE_REQ led_on = request(4, QUEUE_REQ_TEST_LED);
  led_on.led = 7;  // any nonzero value is on
  // led is not set here; the expected PIN14=0 relies on a new request holding zero in it.
  ZUL_MODULE_REQ fault_off = request(4, QUEUE_REQ_FAULT_LED);
  // A reset is followed by thirteen queries that read the values back, in this fixed order.
  std::vector<std::string> reset_sent = {"FP.reset?"};
  for (const char* k : {"FP.avg?", "FP.current?", "FP.d?", "FP.isstable?", "FP.rollingavg?", "FP.rollingstddev?",
                        "FP.s?", "FP.stddev?", "PSI?", "HEATPIN?", "RH?", "RHRAW?", "T?"})
    reset_sent.push_back(k);
  // rc is 0 when the slot holds a module, even for an unknown kind, and 1 when the slot is empty
  // or out of range. The rows share one service, so their effects add up and are checked after the
  // loop.
  const std::vector<row> rows = {
      {"configuration", cfg_req, 0, {"FP.avgcount=9"}},
      {"pass-through", pass, 0, {"HELLO"}},
      {"reset", request(4, QUEUE_REQ_RESET_AVG), 0, reset_sent},
      {"test led", led_on, 0, {"PIN15=1"}},
      {"fault led", fault_off, 0, {"PIN14=0"}},
      {"unknown kind", request(4, 5), 0, {}},
      {"slot 11 accepted, empty", request(11, QUEUE_REQ_TEST_LED), 1, {}},
      {"slot 12", request(12, QUEUE_REQ_PASSTHROUGH), 1, {}},
      {"slot 200", request(200, QUEUE_REQ_CFG_UPDATE), 1, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    link.clear();
    send(r.req);
    testing::internal::CaptureStdout();
    // Called directly instead of through run_pass(), so no poll commands mix with those the
    // request causes.
    EXPECT_EQ(service.module_cfg_recieved(), r.rc);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> sent;
    for (const auto& w : link.writes) sent.push_back(w.second);
    EXPECT_EQ(sent, r.sent);
    if (r.req.kind == QUEUE_REQ_RESET_AVG) {
      EXPECT_EQ(out, "received module reset for 4\n");
    }
  }
  EXPECT_EQ(service.module(4)->local_cfg().avg_count, 9u);
  // The request carried 7; the stored value is reduced to 1.
  EXPECT_EQ(service.module(4)->local_cfg().test_led, 1);
  EXPECT_STREQ(service.module(4)->local_cfg().passthrough_resp, "PT:HELLO");
  const auto errs = env.take_errors();
  // Slots past the end and a slot in range but empty are recorded at different places, 97 and 120,
  // each with the slot number as the value.
  EXPECT_EQ(count_errors(errs, "zul_mod", 97, 1, 12), 1);
  EXPECT_EQ(count_errors(errs, "zul_mod", 97, 1, 200), 1);
  EXPECT_EQ(count_errors(errs, "zul_mod", 120, 1, 11), 1);
  int zul_mod_records = 0;
  for (const auto& e : errs)
    if (std::string(e.source) == "zul_mod") ++zul_mod_records;
  EXPECT_EQ(zul_mod_records, 3);  // the unknown kind is dropped silently
}

TEST_F(service_fixture, one_request_per_pass_before_the_polls) {
  fit(4, "H2O");
  ZUL_MOD_SERVICE service(&link);
  ASSERT_EQ(service.start(), 0);
  ZUL_MODULE_REQ a = request(4, QUEUE_REQ_PASSTHROUGH);
  set_text(a.passthrough, "FIRST");
  ZUL_MODULE_REQ b = request(4, QUEUE_REQ_PASSTHROUGH);
  set_text(b.passthrough, "SECOND");
  send(a);
  send(b);
  link.clear();
  service.run_pass();
  // One pass here writes the request, the bay 0 probe and the channel 9 probe. Slot 4 is not due
  // for a poll in these three passes, so its only traffic is the requests.
  ASSERT_GE(link.writes.size(), 3u);
  EXPECT_EQ(link.writes[0].second, "FIRST");
  EXPECT_EQ(link.writes[1], (std::pair<int, std::string>{0, "ID?"}));
  for (const auto& w : link.writes) EXPECT_NE(w.second, "SECOND");
  link.clear();
  service.run_pass();
  // The second request stayed queued during the first pass and again goes out ahead of the polls.
  EXPECT_EQ(link.writes[0].second, "SECOND");
  link.clear();
  service.run_pass();
  for (const auto& w : link.writes) EXPECT_NE(w.second.rfind("PT", 0), 0u);
}

TEST_F(service_fixture, a_queue_that_cannot_be_opened_ends_start_up) {
  requests.reset();
  // Without the unlink the name would still lead to the fixture's queue with its 688-byte
  // messages, and the new size would not take effect.
  mq_unlink(zul::ipc_name(zul::MODULES_QUEUE).c_str());
  // A queue left with another message size cannot be used.
  TAV_QUEUE wrong(zul::MODULES_QUEUE, 100, 20, 1);
  ASSERT_EQ(wrong.status, 0);
  ZUL_MOD_SERVICE service(&link);
  EXPECT_EQ(service.start(), -1);
  // The request queue is opened before the sweep, so a failure there leaves the line untouched.
  EXPECT_TRUE(link.writes.empty());
  bool recorded = false;
  for (const auto& e : env.take_errors())
    recorded = recorded || (std::string(e.source) == "zul_mod" && e.line == 145);
  EXPECT_TRUE(recorded);
}

// The request queue is still good in this test, so start() gets past it and records the failure at
// 152 instead of 145.
TEST_F(service_fixture, a_control_queue_that_cannot_be_opened_ends_start_up) {
  ctrl_reader.reset();
  mq_unlink(zul::ipc_name(zul::CTRL_QUEUE).c_str());
  TAV_QUEUE wrong(zul::CTRL_QUEUE, 16, 30, 0);
  ASSERT_EQ(wrong.status, 0);
  ZUL_MOD_SERVICE service(&link);
  EXPECT_EQ(service.start(), -1);
  bool recorded = false;
  for (const auto& e : env.take_errors())
    recorded = recorded || (std::string(e.source) == "zul_mod" && e.line == 152);
  EXPECT_TRUE(recorded);
}
