/*
 * Exercises TAV_QUEUE against real kernel queues, from opening and refusal to order, padding and
 * removal. The last constructor argument picks the side: 1 opens for writing, 0 for reading, and
 * either may create the queue. Failures show up as numbers in status or as return values, with
 * details in status_info. The fixture's prefix keeps the names apart from those of other runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <mqueue.h>

#include "tav_shm.h"
#include "zul_paths.h"
#include "zul_test_env.h"

namespace {

class queue : public zul_test::env_fixture {};

struct msg_t {
  int32_t kind;
  int32_t index;
};

long msg_max() {
  long v = 10;
  if (FILE* f = std::fopen("/proc/sys/fs/mqueue/msg_max", "r")) {
    // Falls back to 10, the kernel's usual default, if the file can't be read or parsed.
    if (std::fscanf(f, "%ld", &v) != 1) v = 10;
    std::fclose(f);
  }
  return v;
}

using zul_test::wait_child;

TEST_F(queue, depth_thirty_opens_once_msg_max_is_raised) {
  if (msg_max() < 30) GTEST_SKIP() << "fs.mqueue.msg_max is " << msg_max() << "; ./dorn raises it to 64";
  TAV_QUEUE q("/zul_ctrl_queue", 8, 30, 0);
  EXPECT_EQ(q.status, 0);
}

TEST_F(queue, depth_above_msg_max_gives_a_clear_status) {
  // One more than the limit, so with a msg_max of 10 the queue asks for 11 and the kernel answers
  // EINVAL.
  const long depth = msg_max() + 1;
  testing::internal::CaptureStdout();
  TAV_QUEUE q("/zul_ctrl_queue", 8, depth, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  if (q.status == 0) GTEST_SKIP() << "this process may exceed msg_max (CAP_SYS_RESOURCE)";
  EXPECT_EQ(q.status, 27);
  EXPECT_EQ(q.status_info, EINVAL);
  EXPECT_NE(out.find("fs.mqueue.msg_max"), std::string::npos) << out;
}

// Writer first or reader first: the messages arrive, in order.
TEST_F(queue, either_side_first_and_order_kept) {
  for (const bool writer_first : {true, false}) {
    // Each round has its own queue name, so the second starts without anything left by the first.
    const char* name = writer_first ? "/zul_adc_queue" : "/zul_ui_command";
    const pid_t child = fork();
    if (child == 0) {
      // The 50 ms make it likely that the reader opens first; the checks hold in either order.
      if (!writer_first) usleep(50000);
      TAV_QUEUE w(name, sizeof(msg_t), 10, 1);
      if (w.status != 0) _exit(1);
      for (int i = 0; i < 5; ++i) {
        msg_t m{1, i};
        if (w.write_queue(&m, sizeof m) != 0) _exit(2);
      }
      _exit(0);
    }
    if (writer_first) {
      // The writer has ended before the reader opens, so the messages must outlive the process
      // that sent them.
      ASSERT_EQ(wait_child(child), 0);
    }
    TAV_QUEUE r(name, sizeof(msg_t), 10, 0);
    ASSERT_EQ(r.status, 0);
    if (!writer_first) {
      ASSERT_EQ(wait_child(child), 0);
    }
    EXPECT_EQ(r.peek(), 5);
    for (int i = 0; i < 5; ++i) {
      msg_t m{-1, -1};
      ASSERT_EQ(r.read_queue(&m, sizeof m), 0);
      EXPECT_EQ(m.kind, 1);
      EXPECT_EQ(m.index, i);
    }
    msg_t m{};
    // After the five messages the queue is empty, and the read returns 30 instead of blocking.
    EXPECT_EQ(r.read_queue(&m, sizeof m), 30);
  }
}

TEST_F(queue, full_answers_at_once_and_empty_answers_thirty) {
  TAV_QUEUE w("/zul_ui_data", 2232, 10, 1);
  ASSERT_EQ(w.status, 0);
  std::vector<char> rec(2232, 'x');
  for (int i = 0; i < 10; ++i) ASSERT_EQ(w.write_queue(rec.data(), rec.size()), 0);
  EXPECT_EQ(w.peek(), 10);  // the publisher checks this on its write-only side
  EXPECT_EQ(w.write_queue(rec.data(), rec.size()), 29);
  // The queue is still full here, yet the answer is 28 and not 29: the length is checked before
  // the room.
  EXPECT_EQ(w.write_queue(rec.data(), 2233), 28);

  TAV_QUEUE r("/zul_ui_data", 2232, 10, 0);
  ASSERT_EQ(r.status, 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(r.read_queue(rec.data(), rec.size()), 0);
  EXPECT_EQ(r.read_queue(rec.data(), rec.size()), 30);
  EXPECT_EQ(r.peek(), 0);
}

TEST_F(queue, short_message_is_zero_padded) {
  TAV_QUEUE w("/zul_adc_queue", 16, 10, 1);
  TAV_QUEUE r("/zul_adc_queue", 16, 10, 0);
  ASSERT_EQ(w.status, 0);
  ASSERT_EQ(r.status, 0);
  char in[4] = {1, 2, 3, 4};
  ASSERT_EQ(w.write_queue(in, sizeof in), 0);
  char out[16];
  // The filler makes sure that the zeros found later were written by the read.
  std::memset(out, 0x55, sizeof out);
  ASSERT_EQ(r.read_queue(out, sizeof out), 0);
  EXPECT_EQ(out[3], 4);
  for (int i = 4; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST_F(queue, existing_queue_with_other_attributes_is_refused) {
  TAV_QUEUE a("/zul_modules_queue", 688, 10, 0);
  ASSERT_EQ(a.status, 0);
  testing::internal::CaptureStdout();
  TAV_QUEUE b("/zul_modules_queue", 136, 10, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(b.status, 27);
  // Here status_info holds the message size of the existing queue, 688, and not an errno value.
  EXPECT_EQ(b.status_info, 688);
  char m[136] = {};
  // A refused queue object can still be called; its write returns the same 27.
  EXPECT_EQ(b.write_queue(m, sizeof m), 27);
}

TEST_F(queue, created_with_mode_0660_whatever_the_umask) {
  // With a umask of 0 nothing is masked off, so a mode wider than 0660 would show up below.
  const mode_t old = umask(0);
  { TAV_QUEUE q("/zul_ctrl_queue", 8, 10, 1); ASSERT_EQ(q.status, 0); }
  umask(old);
  const std::string full = zul::ipc_name("/zul_ctrl_queue");
  const mqd_t q = mq_open(full.c_str(), O_RDONLY);
  ASSERT_NE(q, static_cast<mqd_t>(-1));
  struct stat st {};
  ASSERT_EQ(fstat(q, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  mq_close(q);
}

TEST_F(queue, clean_removes_the_prefix_objects) {
  { TAV_QUEUE q("/zul_ctrl_queue", 8, 10, 1); ASSERT_EQ(q.status, 0); }
  void* a = nullptr;
  bool existed = false;
  ASSERT_EQ(init_shm(&a, &existed, 64, "/zul_adc_shm"), 0);
  // The queue, the area and the error store of this test.
  EXPECT_EQ(tav_ipc_clean(env.prefix()), 3);
  // The return value counts removed objects, so a second run finds 0.
  EXPECT_EQ(tav_ipc_clean(env.prefix()), 0);
}

}  // namespace
