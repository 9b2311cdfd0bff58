// Ring buffers: argument checks, handles, overwriting and refusing buffers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ringbuf.h"

namespace {

constexpr unsigned SENTINEL = 0xA5A5A5A5u;

// A fresh ring of uint32 elements over storage the fixture owns.
struct ring_u32 {
  explicit ring_u32(unsigned capacity, bool refuse) : storage(capacity, 0) {
    EXPECT_EQ(0u, ringbuf_init(&handle, sizeof(uint32_t), capacity, storage.data(), refuse));
  }
  unsigned handle = SENTINEL;
  std::vector<uint32_t> storage;
};

TEST(ringbuf, init_refuses_bad_arguments) {
  struct init_case {
    const char* what;
    bool null_handle;
    unsigned element_size;
    unsigned capacity;
    bool null_buffer;
    unsigned expect_rc;
    unsigned expect_handle;  // SENTINEL: handle left alone (or no handle at all)
  };
  const init_case cases[] = {
      {"zero element size", false, 0, 4, false, 1, RINGBUF_BAD_HANDLE},
      {"zero capacity", false, 4, 0, false, 1, RINGBUF_BAD_HANDLE},
      {"null buffer", false, 4, 4, true, 2, RINGBUF_BAD_HANDLE},
      {"null buffer and zero size", false, 0, 4, true, 1, RINGBUF_BAD_HANDLE},
      {"null handle", true, 4, 4, false, 2, SENTINEL},
      {"null handle and zero size", true, 0, 0, false, 2, SENTINEL},
      {"null handle and null buffer", true, 4, 4, true, 2, SENTINEL},
  };
  uint32_t storage[4] = {};
  unsigned before = SENTINEL;
  ASSERT_EQ(0u, ringbuf_init(&before, 4, 4, storage, false));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned handle = SENTINEL;
    const unsigned rc = ringbuf_init(c.null_handle ? nullptr : &handle, c.element_size, c.capacity,
                                     c.null_buffer ? nullptr : storage, false);
    EXPECT_EQ(c.expect_rc, rc);
    EXPECT_EQ(c.expect_handle, handle);
  }
  // None of the refused calls took an entry: the next good one follows directly.
  unsigned after = SENTINEL;
  EXPECT_EQ(0u, ringbuf_init(&after, 4, 4, storage, false));
  EXPECT_EQ(before + 1, after);
}

TEST(ringbuf, handles_not_handed_out_answer_1_and_touch_nothing) {
  ring_u32 given(4, false);
  const uint32_t v = 7;
  ASSERT_EQ(0u, ringbuf_write(given.handle, &v));
  for (unsigned handle : {given.handle + 1, RINGBUF_MAX_BUFFERS, RINGBUF_MAX_BUFFERS + 5, RINGBUF_BAD_HANDLE}) {
    SCOPED_TRACE(handle);
    unsigned out = SENTINEL;
    EXPECT_EQ(1u, ringbuf_write(handle, &v));
    EXPECT_EQ(1u, ringbuf_read(handle, &out));
    EXPECT_EQ(1u, ringbuf_peek(handle, &out));
    EXPECT_EQ(1u, ringbuf_get_head_idx(handle, &out));
    EXPECT_EQ(1u, ringbuf_get_tail_idx(handle, &out));
    EXPECT_EQ(SENTINEL, out);
  }
  // The handed-out ring is untouched by all of that.
  unsigned head = 0;
  ASSERT_EQ(0u, ringbuf_get_head_idx(given.handle, &head));
  EXPECT_EQ(1u, head);
}

TEST(ringbuf, empty_buffer_answers_4_everywhere) {
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    ring_u32 r(3, refuse);
    unsigned out = SENTINEL;
    EXPECT_EQ(4u, ringbuf_read(r.handle, &out));
    EXPECT_EQ(4u, ringbuf_peek(r.handle, &out));
    EXPECT_EQ(4u, ringbuf_get_head_idx(r.handle, &out));
    EXPECT_EQ(4u, ringbuf_get_tail_idx(r.handle, &out));
    EXPECT_EQ(SENTINEL, out);
    // Emptied again after a write and a read.
    const uint32_t v = 9;
    ASSERT_EQ(0u, ringbuf_write(r.handle, &v));
    ASSERT_EQ(0u, ringbuf_read(r.handle, &out));
    EXPECT_EQ(9u, out);
    EXPECT_EQ(4u, ringbuf_read(r.handle, &out));
    EXPECT_EQ(4u, ringbuf_get_tail_idx(r.handle, &out));
  }
}

TEST(ringbuf, null_element_pointers_answer_2) {
  ring_u32 r(2, false);
  const uint32_t v = 1;
  ASSERT_EQ(0u, ringbuf_write(r.handle, &v));
  EXPECT_EQ(2u, ringbuf_write(r.handle, nullptr));
  EXPECT_EQ(2u, ringbuf_read(r.handle, nullptr));
  EXPECT_EQ(2u, ringbuf_peek(r.handle, nullptr));
  EXPECT_EQ(2u, ringbuf_get_head_idx(r.handle, nullptr));
  EXPECT_EQ(2u, ringbuf_get_tail_idx(r.handle, nullptr));
  // Nothing moved: still one element, the one written.
  unsigned out = 0;
  ASSERT_EQ(0u, ringbuf_read(r.handle, &out));
  EXPECT_EQ(1u, out);
  EXPECT_EQ(4u, ringbuf_read(r.handle, &out));
}

TEST(ringbuf, overwriting_buffer_written_12_times_never_read) {
  ring_u32 r(10, false);
  for (uint32_t v = 1; v <= 12; ++v) ASSERT_EQ(0u, ringbuf_write(r.handle, &v)) << v;
  unsigned head = SENTINEL, tail = SENTINEL;
  ASSERT_EQ(0u, ringbuf_get_head_idx(r.handle, &head));
  ASSERT_EQ(0u, ringbuf_get_tail_idx(r.handle, &tail));
  EXPECT_EQ(2u, head);
  EXPECT_EQ(0u, tail);
  // Positions overwritten in ring order: 11 and 12 replaced 1 and 2.
  const std::vector<uint32_t> expect = {11, 12, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(expect, r.storage);
  // The tail is no longer the oldest element: it reads slot 0.
  unsigned out = 0;
  ASSERT_EQ(0u, ringbuf_peek(r.handle, &out));
  EXPECT_EQ(11u, out);
}

TEST(ringbuf, refusing_buffer_of_two) {
  ring_u32 r(2, true);
  const uint32_t a = 1, b = 2, c = 3, d = 4;
  ASSERT_EQ(0u, ringbuf_write(r.handle, &a));
  ASSERT_EQ(0u, ringbuf_write(r.handle, &b));
  EXPECT_EQ(3u, ringbuf_write(r.handle, &c));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), r.storage);
  unsigned head = SENTINEL, tail = SENTINEL;
  ASSERT_EQ(0u, ringbuf_get_head_idx(r.handle, &head));
  ASSERT_EQ(0u, ringbuf_get_tail_idx(r.handle, &tail));
  EXPECT_EQ(0u, head);  // full: the next write would use slot 0
  EXPECT_EQ(0u, tail);

  unsigned out = 0;
  ASSERT_EQ(0u, ringbuf_peek(r.handle, &out));
  EXPECT_EQ(1u, out);
  ASSERT_EQ(0u, ringbuf_read(r.handle, &out));
  EXPECT_EQ(1u, out);
  EXPECT_EQ(0u, ringbuf_write(r.handle, &d));
  EXPECT_EQ(3u, ringbuf_write(r.handle, &c));
  // Oldest first: 2, then 4.
  std::vector<uint32_t> got;
  while (ringbuf_read(r.handle, &out) == 0) got.push_back(out);
  EXPECT_EQ((std::vector<uint32_t>{2, 4}), got);
}

TEST(ringbuf, odd_element_size_stays_inside_its_slot) {
  // Three 3-byte slots between guard bytes.
  std::array<uint8_t, 11> mem;
  mem.fill(0xEE);
  unsigned h = SENTINEL;
  ASSERT_EQ(0u, ringbuf_init(&h, 3, 3, mem.data() + 1, false));
  const uint8_t e[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  for (const auto& el : e) ASSERT_EQ(0u, ringbuf_write(h, el));
  const std::array<uint8_t, 11> expect = {0xEE, 10, 11, 12, 4, 5, 6, 7, 8, 9, 0xEE};
  EXPECT_EQ(expect, mem);
}

TEST(ringbuf, table_holds_1000_entries) {
  // Run in a child so the process-wide table starts from whatever this process left.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    static uint8_t storage[8];
    unsigned last_good = SENTINEL;
    for (unsigned i = 0; i <= RINGBUF_MAX_BUFFERS; ++i) {
      unsigned h = SENTINEL;
      const unsigned rc = ringbuf_init(&h, 1, 8, storage, false);
      if (rc == 0) {
        if (last_good != SENTINEL && h != last_good + 1) _exit(10);  // handles are consecutive
        last_good = h;
        continue;
      }
      if (rc != 1 || h != RINGBUF_BAD_HANDLE) _exit(11);
      if (last_good != RINGBUF_MAX_BUFFERS - 1) _exit(12);
      // A full table with a null handle: answered, never written through.
      if (ringbuf_init(nullptr, 1, 8, storage, false) != 2) _exit(13);
      // The last entry still works.
      const uint8_t v = 5;
      if (ringbuf_write(last_good, &v) != 0 || storage[0] != 5) _exit(14);
      _exit(0);
    }
    _exit(15);  // the table never filled
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
