// Module slots in the shared area: a server process publishes, a client process copies.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tav_err.h"
#include "zul_module_parent.h"
#include "zul_paths.h"
#include "zul_test_env.h"

using namespace MODULE_COMMON;

namespace {

// Opens the protected side for the tests, as the derived classes of the programs do.
class test_slot : public ZUL_MODULE_PARENT {
 public:
  using ZUL_MODULE_PARENT::ZUL_MODULE_PARENT;
  // Writable view of the local record only. A change made through it reaches the shared area when
  // publish_data() copies it.
  module_sens_data_t& data_rw() { return data; }
  module_sens_cfg_t& cfg_rw() { return cfg; }
  // Forwards the base class's own copy, which a test cannot call from outside, and hands back its
  // code unchanged.
  int publish_data() { return copy_local_data_to_shm(); }
};

// Distinct records per slot, built the same way in every process.
module_sens_data_t make_data(unsigned slot) {
  module_sens_data_t d;
  d.is_connected = 1;
  d.current = 10.0 + slot;
  d.rolling_average = 20.25 + slot;
  d.isstable = slot + 1;
  d.spec.h2o.ppmv = 300.5 + slot;
  return d;
}

// Odd slots become SF6 and even ones H2O, so neighbours differ in type as well as in numbers. Slot
// 4 gives H2O, serial "SN104", date "2025-01-05", avg_count 9 and a1 6.0.
module_sens_cfg_t make_cfg(unsigned slot) {
  module_sens_cfg_t c;
  c.module_type = (slot % 2) ? SF6 : H2O;
  set_text(c.sn, "SN" + std::to_string(100 + slot));
  // The modulo keeps the day to one digit, so the text stays a well-formed date: slot 8 gives 09,
  // slot 9 wraps to 01 and slot 11 gives 03.
  set_text(c.caldate, "2025-01-0" + std::to_string(1 + slot % 9));
  c.avg_count = 5 + slot;
  c.a1 = 1.5 * slot;
  c.test_led = 1;
  c.spec.sf6.pfactor = 0.75;
  return c;
}

using zul_test::same_bytes;

// A raw view of the area, as a third party sees it.
ZUL_MODULES_SHM* raw_area() {
  void* addr = nullptr;
  bool existed = false;
  // The size has to be the one the slots use. An area of another size under this name is refused,
  // as the unattached-slot test shows.
  if (init_shm(&addr, &existed, ZUL_MODULE_PARENT::SHM_SIZE, zul::MODULES_SHM) != 0) return nullptr;
  return static_cast<ZUL_MODULES_SHM*>(addr);
}

class module_parent : public zul_test::env_fixture {};

TEST_F(module_parent, every_slot_published_by_a_server_reaches_its_client_and_place) {
  pid_t server_pid = 0;
  // The server side runs in its own process, so its pid differs from this one and the records
  // really cross a process border. The lambda's return value comes back as rc: 10 for a slot that
  // did not attach, 11 for a failed copy.
  const int rc = zul_test::run_in_child([&] {
    std::vector<std::unique_ptr<test_slot>> slots;
    for (unsigned s = 0; s < MODULE_SLOT_COUNT; ++s) {
      // The second argument picks the side: false is the server that publishes, true the client
      // that copies.
      slots.push_back(std::make_unique<test_slot>(static_cast<uint8_t>(s), false));
      test_slot& t = *slots.back();
      if (t.status != 0) return 10;
      t.data_rw() = make_data(s);
      t.cfg_rw() = make_cfg(s);
      if (t.publish_data() != 0 || t.copy_local_cfg_to_shm() != 0) return 11;
    }
    return 0;
  });
  ASSERT_EQ(0, rc);

  const ZUL_MODULES_SHM* area = raw_area();
  ASSERT_NE(nullptr, area);
  // Read before a client attaches here, and compared again at the end to show that attaching
  // clients leave it alone.
  server_pid = area->server_pid;
  EXPECT_GT(server_pid, 1);
  EXPECT_NE(getpid(), server_pid);

  for (unsigned s = 0; s < MODULE_SLOT_COUNT; ++s) {
    SCOPED_TRACE(s);
    test_slot client(static_cast<uint8_t>(s), true);
    ASSERT_EQ(0, client.status);
    ASSERT_EQ(0, client.copy_shm_to_local_data());
    ASSERT_EQ(0, client.copy_shm_to_local_cfg());
    // Every byte as published, with the refresh sequence of its first publication.
    MODULE_COMMON::module_sens_data_t expect = make_data(s);
    // make_data() leaves this field alone, while publishing counts it up. Without the adjustment
    // the byte comparison would fail on a correct copy.
    expect.refresh_seq = 1;
    EXPECT_TRUE(same_bytes(expect, client.local_data()));
    EXPECT_TRUE(same_bytes(make_cfg(s), client.local_cfg()));
    // Byte places of the board layout: data at slot x 152, configuration at 2016 + slot x 416.
    const auto* bytes = reinterpret_cast<const unsigned char*>(area);
    // With twelve slots the data records end at 12 x 152 = 1824, below the configurations. Slot
    // 11's configuration starts at 2016 + 11 x 416 = 6592 and ends at 7008, below the pids at
    // 7200.
    EXPECT_EQ(0, std::memcmp(bytes + s * 152, &client.local_data(), 152));
    EXPECT_EQ(0, std::memcmp(bytes + 2016 + s * 416, &client.local_cfg(), 416));
  }
  int32_t pids[2];
  // Copies the two pids from their fixed byte offset rather than through the struct, so a moved
  // field shows up here. The server's comes first, then the client's.
  std::memcpy(pids, reinterpret_cast<const unsigned char*>(area) + 7200, sizeof pids);
  EXPECT_EQ(server_pid, pids[0]);
  EXPECT_EQ(static_cast<int32_t>(getpid()), pids[1]);
}

TEST_F(module_parent, slot_not_yet_answered_reads_all_zero_on_the_client) {
  // Only slot 4 is published, which makes the area exist while the place of slot 3 is never
  // written.
  ASSERT_EQ(0, zul_test::run_in_child([] {
    test_slot four(4, false);
    four.data_rw() = make_data(4);
    four.cfg_rw() = make_cfg(4);
    return (four.publish_data() == 0 && four.copy_local_cfg_to_shm() == 0) ? 0 : 10;
  }));
  test_slot three(3, true);
  ASSERT_EQ(0, three.status);
  // Stale local content must be replaced, not kept.
  std::memset(static_cast<void*>(&three.data_rw()), 0x5A, sizeof(module_sens_data_t));
  std::memset(static_cast<void*>(&three.cfg_rw()), 0x5A, sizeof(module_sens_cfg_t));
  ASSERT_EQ(0, three.copy_shm_to_local_data());
  ASSERT_EQ(0, three.copy_shm_to_local_cfg());
  EXPECT_EQ(0, three.local_data().is_connected);
  // A slot without an answer therefore shows the type DC, not an error, and is_connected is what
  // tells it apart from a real DC module.
  EXPECT_EQ(static_cast<uint32_t>(DC), three.local_cfg().module_type);
  EXPECT_TRUE(same_bytes(module_sens_data_t{}, three.local_data()));
  EXPECT_TRUE(same_bytes(module_sens_cfg_t{}, three.local_cfg()));
}

TEST_F(module_parent, configuration_change_is_announced_only_with_a_queue) {
  // The read end is opened here, before the children write, and outlives them. The last argument
  // picks the end: 0 reads, 1 writes.
  TAV_QUEUE reader(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
  ASSERT_EQ(0, reader.status);
  struct announce_case {
    const char* what;
    uint8_t slot;
    bool with_queue;
  };
  const announce_case cases[] = {{"slot 4 with queue", 4, true}, {"slot 4 without queue", 4, false},
                                 {"slot 11 with queue", 11, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, zul_test::run_in_child([&] {
      TAV_QUEUE writer(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
      if (writer.status != 0) return 10;
      test_slot s(c.slot, false);
      // The writer is opened in both kinds of case, so handing it to the slot is the only
      // difference between them.
      if (c.with_queue) s.set_ctrl_queue(&writer);
      s.cfg_rw() = make_cfg(c.slot);
      return s.copy_local_cfg_to_shm();
    }));
    // Starts with values no notice carries, so fields left unfilled by the read cannot pass the
    // checks.
    ctrl_msg_t msg{-1, -1};
    if (c.with_queue) {
      ASSERT_EQ(0, reader.read_queue(&msg, sizeof msg));
      EXPECT_EQ(CTRL_MSG_MODULES, msg.kind);
      EXPECT_EQ(c.slot, msg.index);
    }
    // With a queue this proves there was one notice and not two; without one it proves there was
    // none.
    EXPECT_EQ(ERR_NOTHING_WAITING, reader.read_queue(&msg, sizeof msg));
    // Published either way.
    test_slot client(c.slot, true);
    ASSERT_EQ(0, client.copy_shm_to_local_cfg());
    EXPECT_TRUE(same_bytes(make_cfg(c.slot), client.local_cfg()));
  }
  // Publishing without a queue is a normal use and must leave no error record.
  EXPECT_TRUE(env.take_errors().empty());
}

TEST_F(module_parent, full_control_queue_is_recorded_and_returned_after_the_copy) {
  TAV_QUEUE writer(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
  ASSERT_EQ(0, writer.status);
  ctrl_msg_t filler{0, 0};
  // Nobody reads meanwhile, so these messages take up the whole depth and the slot's own notice
  // finds no room.
  for (unsigned i = 0; i < zul::CTRL_QUEUE_DEPTH; ++i) ASSERT_EQ(0, writer.write_queue(&filler, sizeof filler));
  test_slot s(6, false);
  s.set_ctrl_queue(&writer);
  s.cfg_rw() = make_cfg(6);
  // The code concerns the notice alone. The configuration is already in the area by then, as the
  // client below confirms, so a caller must not take this result to mean that nothing was
  // published.
  EXPECT_EQ(ERR_QUEUE_SOFT_FAIL, s.copy_local_cfg_to_shm());
  const auto errs = env.take_errors();
  ASSERT_EQ(1u, errs.size());
  EXPECT_STREQ("zul_module_parent", errs[0].source);
  EXPECT_EQ(ERR_QUEUE_SOFT_FAIL, errs[0].code);
  // The recorded value is the slot index, which tells whose notice was lost.
  EXPECT_EQ(6, errs[0].value);
  test_slot client(6, true);
  ASSERT_EQ(0, client.copy_shm_to_local_cfg());
  EXPECT_TRUE(same_bytes(make_cfg(6), client.local_cfg()));
}

TEST_F(module_parent, lock_held_by_another_process_fails_the_copy_without_touching_anything) {
  // Two pipes order the processes: one tells the parent that the lock is held, the other tells the
  // child to let go.
  int to_parent[2], to_child[2];
  ASSERT_EQ(0, pipe(to_parent));
  ASSERT_EQ(0, pipe(to_child));
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  // The child leaves through _exit, so the fixture and test state it inherited from fork are not
  // torn down a second time.
  if (holder == 0) {
    ZUL_MODULES_SHM* area = raw_area();
    if (area == nullptr) _exit(10);
    TAV_SEM lock(&area->cfg_sem[5], false);
    if (lock.tav_sem_pend() != 0) _exit(11);
    char c = 'h';
    if (write(to_parent[1], &c, 1) != 1) _exit(12);
    (void)read(to_child[0], &c, 1);  // hold until told
    lock.tav_sem_post();
    _exit(0);
  }
  char c = 0;
  // Blocks until the child holds the lock. Without this the copy below could run first and
  // succeed.
  ASSERT_EQ(1, read(to_parent[0], &c, 1));

  TAV_QUEUE writer(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
  test_slot s(5, false);
  s.set_ctrl_queue(&writer);
  s.cfg_rw() = make_cfg(5);
  // The holder does not let go until it is told to, so this call has to give up by itself and
  // return a code.
  EXPECT_EQ(ERR_SEM_LOCK, s.copy_local_cfg_to_shm());
  // The reverse copy fails the same way and keeps the local record.
  EXPECT_EQ(ERR_SEM_LOCK, s.copy_shm_to_local_cfg());

  // Any byte will do; the child only waits for its arrival.
  ASSERT_EQ(1, write(to_child[1], &c, 1));
  int st = 0;
  // Waiting for the child confirms that it took and released the lock without a fault before the
  // area is inspected.
  ASSERT_EQ(holder, waitpid(holder, &st, 0));
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

  const ZUL_MODULES_SHM* area = raw_area();
  ASSERT_NE(nullptr, area);
  EXPECT_TRUE(same_bytes(module_sens_cfg_t{}, area->cfg[5]));  // nothing was copied
  EXPECT_TRUE(same_bytes(make_cfg(5), s.local_cfg()));  // local record kept for a later try
  TAV_QUEUE reader(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
  // A notice follows only a copy that worked, so the controller is not sent to read a record that
  // never changed.
  EXPECT_EQ(0, reader.peek());  // nothing announced
  const auto errs = env.take_errors();
  EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_module_parent", -1, ERR_SEM_LOCK));
}

TEST_F(module_parent, unattached_slot_answers_nonzero_and_leaves_records_alone) {
  struct unattached_case {
    const char* what;
    uint8_t slot;
    // When set, the name is taken before the slot is built, so attaching meets an area it cannot
    // use.
    bool foreign_area;  // an area of another size already holds the name
    int expect_status;
  };
  const unattached_case cases[] = {
      {"area of another size", 2, true, ERR_SHM_MAP},
      {"slot out of range", 12, false, ERR_GENERIC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned char* foreign = nullptr;
    if (c.foreign_area) {
      void* addr = nullptr;
      bool existed = false;
      ASSERT_EQ(0, init_shm(&addr, &existed, 100, zul::MODULES_SHM));
      foreign = static_cast<unsigned char*>(addr);
      // A known pattern makes a stray write by the slot visible in the check after the loop.
      std::memset(foreign, 0x77, 100);
    }
    TAV_QUEUE reader(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 0);
    TAV_QUEUE writer(zul::CTRL_QUEUE, zul::CTRL_QUEUE_MSG, zul::CTRL_QUEUE_DEPTH, 1);
    // Both sides have to fail alike, since server and client share the same attach step.
    for (bool client : {false, true}) {
      SCOPED_TRACE(client ? "client" : "server");
      test_slot s(c.slot, client);
      EXPECT_EQ(c.expect_status, s.status);
      EXPECT_FALSE(s.attached());
      // A queue is attached on purpose: without one, the empty queue checked below would prove
      // nothing.
      s.set_ctrl_queue(&writer);
      // The two records get different fill bytes, so a copy that zeroes one or mixes them up
      // changes the comparison.
      std::memset(static_cast<void*>(&s.data_rw()), 0x11, sizeof(module_sens_data_t));
      std::memset(static_cast<void*>(&s.cfg_rw()), 0x22, sizeof(module_sens_cfg_t));
      const module_sens_data_t data_before = s.local_data();
      const module_sens_cfg_t cfg_before = s.local_cfg();
      // Only failure is required here; the exact code of each call is left open.
      EXPECT_NE(0, s.copy_shm_to_local_data());
      EXPECT_NE(0, s.copy_shm_to_local_cfg());
      EXPECT_NE(0, s.copy_local_cfg_to_shm());
      EXPECT_NE(0, s.publish_data());
      EXPECT_TRUE(same_bytes(data_before, s.local_data()));
      EXPECT_TRUE(same_bytes(cfg_before, s.local_cfg()));
      EXPECT_EQ(0, reader.peek());
    }
    if (foreign != nullptr) {
      for (int i = 0; i < 100; ++i) ASSERT_EQ(0x77, foreign[i]) << i;
    }
    const auto errs = env.take_errors();
    EXPECT_TRUE(zul_test::test_env::has_error(errs, "zul_module_parent", -1, c.expect_status));
    // Removes this case's shared objects, so the out-of-range case does not start with the
    // 100-byte area still in place.
    tav_ipc_clean(env.prefix());
  }
}

TEST_F(module_parent, get_cfg_copies_the_local_record_and_refuses_null) {
  test_slot s(1, true);
  // Set only locally and never published, so a get_cfg() that read the shared area instead would
  // not match.
  s.cfg_rw() = make_cfg(1);
  EXPECT_EQ(ERR_BAD_ARG, s.get_cfg(nullptr));
  module_sens_cfg_t out;
  // Filling the target first exposes bytes that the copy leaves unwritten.
  std::memset(static_cast<void*>(&out), 0x44, sizeof out);
  ASSERT_EQ(0, s.get_cfg(&out));
  EXPECT_TRUE(same_bytes(make_cfg(1), out));
  EXPECT_TRUE(same_bytes(make_cfg(1), s.local_cfg()));
}

}  // namespace
