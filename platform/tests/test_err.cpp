/*
 * Checks the error store that several processes share, and the fixed codes and texts that go with
 * it. The fixture gives each store test a private store; records go in through tav_err_record and
 * come out, oldest first, through error_get or take_errors, which empties the store. Two tests
 * also map the same memory a second time and damage it by hand, to see that reading or attaching
 * copes. The tests of texts and numbers need no store.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tav_err.h"
#include "zul_test_env.h"

namespace {

class err_store : public zul_test::env_fixture {};

// The answers 4 and 2 are the numbers of ERR_EMPTY and ERR_BAD_ARG.
TEST_F(err_store, empty_store_answers_four) {
  _tav_err_t r{};
  EXPECT_EQ(error_count(), 0u);
  EXPECT_EQ(error_get(&r), 4);
  EXPECT_EQ(error_get(nullptr), 2);
}

TEST_F(err_store, records_of_two_processes_arrive_in_save_order) {
  tav_err_record("main", 10, ERR_GENERIC, 1);
  const pid_t child = fork();
  if (child == 0) {
    // A process of its own attaches the same store, as each program does.
    tav_err_detach_for_tests();
    new TAV_ERR_SHM();
    tav_err_record("zul_mod", 20, ERR_TIMEOUT, 3);
    tav_err_record("zul_mod", 21, ERR_RANGE, 4);
    // Leaves at once, so the child never goes on into the parent's checks or the fixture's
    // destructor, which would clean up the store still in use.
    _exit(0);
  }
  int st = 0;
  waitpid(child, &st, 0);
  tav_err_record("main", 11, ERR_BAD_ARG, 2);
  EXPECT_EQ(error_count(), 4u);
  const auto errs = env.take_errors();
  ASSERT_EQ(errs.size(), 4u);
  EXPECT_STREQ(errs[0].source, "main");
  EXPECT_STREQ(errs[1].source, "zul_mod");
  EXPECT_EQ(errs[1].line, 20);
  EXPECT_EQ(errs[1].code, ERR_TIMEOUT);
  EXPECT_EQ(errs[1].value, 3);
  EXPECT_EQ(errs[2].code, ERR_RANGE);
  EXPECT_EQ(errs[3].line, 11);
  EXPECT_EQ(error_count(), 0u);
}

TEST_F(err_store, a_repeat_of_the_newest_record_raises_its_count) {
  // Source, line, code and value all match here, so the five calls make one record with count 5.
  // The 8 starts a second record, and the last 7 a third, because only the newest record is
  // compared.
  for (int i = 0; i < 5; ++i) tav_err_record("zul_mod", 30, ERR_TIMEOUT, 7);
  tav_err_record("zul_mod", 30, ERR_TIMEOUT, 8);  // another value: a record of its own
  tav_err_record("zul_mod", 30, ERR_TIMEOUT, 7);  // not the newest any more
  const auto errs = env.take_errors();
  ASSERT_EQ(errs.size(), 3u);
  EXPECT_EQ(errs[0].count, 5u);
  EXPECT_EQ(errs[1].count, 1u);
  EXPECT_EQ(errs[2].count, 1u);
  // Once taken, a repeat is news again.
  tav_err_record("zul_mod", 30, ERR_TIMEOUT, 7);
  EXPECT_EQ(error_count(), 1u);
}

TEST_F(err_store, a_record_put_back_is_taken_first_with_its_count) {
  tav_err_record("main", 1, ERR_GENERIC, 0);
  tav_err_record("main", 1, ERR_GENERIC, 0);
  tav_err_record("main", 2, ERR_BAD_ARG, 0);
  _tav_err_t r{};
  ASSERT_EQ(error_get(&r), 0);
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(error_put_back(&r), 0);
  EXPECT_EQ(error_count(), 2u);
  const auto errs = env.take_errors();
  ASSERT_EQ(errs.size(), 2u);
  EXPECT_EQ(errs[0].line, 1);
  EXPECT_EQ(errs[0].count, 2u);
  EXPECT_EQ(errs[1].line, 2);
  EXPECT_EQ(error_put_back(nullptr), 2);
}

TEST_F(err_store, put_back_into_a_full_store_is_refused) {
  // The value differs on each pass, so no call is merged into the record before it and the store
  // really fills up.
  for (unsigned i = 0; i < TAV_ERR_CAPACITY; ++i) tav_err_record("data_t", 1, ERR_GENERIC, static_cast<int>(i));
  _tav_err_t r{};
  std::strcpy(r.source, "main");
  // Answers 3, the number of ERR_FULL. Unlike tav_err_record, which pushes out the oldest record
  // when the store is full, putting back gives way to what is already there.
  EXPECT_EQ(error_put_back(&r), 3);
  EXPECT_EQ(error_count(), TAV_ERR_CAPACITY);
}

TEST_F(err_store, full_store_keeps_the_newest) {
  const unsigned extra = 10;
  for (unsigned i = 0; i < TAV_ERR_CAPACITY + extra; ++i) tav_err_record("data_t", 1, ERR_GENERIC, static_cast<int>(i));
  EXPECT_EQ(error_count(), TAV_ERR_CAPACITY);
  const auto errs = env.take_errors();
  ASSERT_EQ(errs.size(), TAV_ERR_CAPACITY);
  // The values run from 0 to TAV_ERR_CAPACITY + 9; the ten oldest, 0 to 9, were pushed out, so the
  // first one left is 10.
  EXPECT_EQ(errs.front().value, static_cast<int>(extra));
  EXPECT_EQ(errs.back().value, static_cast<int>(TAV_ERR_CAPACITY + extra - 1));
}

TEST_F(err_store, long_source_is_cut_and_terminated) {
  const std::string longname(60, 's');
  tav_err_record(longname.c_str(), 1, ERR_GENERIC, 0);
  tav_err_record(nullptr, 2, ERR_GENERIC, 0);
  const auto errs = env.take_errors();
  ASSERT_EQ(errs.size(), 2u);
  // The source field has 32 bytes, the last one for the terminator, so 31 of the 60 letters
  // remain.
  EXPECT_EQ(std::string(errs[0].source), std::string(31, 's'));
  EXPECT_STREQ(errs[1].source, "");
}

// Layout of the store's head: the lock (16 bytes), then head and tail.
struct store_head_t {
  tav_sem_t lock;
  uint32_t head, tail, dropped, spare;
};
// Lock and indices take 16 bytes each, and each record 48: the source fills the first 32, and
// count starts at 44. This must agree with the library's own layout.
constexpr int kStoreSize = 16 + 16 + 48 * TAV_ERR_CAPACITY;

// Maps the area the library uses once more, so that a test can write into it directly. Answers
// null on failure; the caller unmaps it.
store_head_t* map_store() {
  void* a = nullptr;
  bool existed = false;
  if (init_shm(&a, &existed, kStoreSize, "/tav_err_shm") != 0) return nullptr;
  return static_cast<store_head_t*>(a);
}

// Damaged indices are repaired when a read meets them and when a process attaches;
// each repair is recorded once and the store works normally afterwards.
TEST_F(err_store, impossible_indices_empty_the_ring_and_are_recorded_once) {
  store_head_t* st = map_store();
  ASSERT_NE(st, nullptr);
  tav_err_record("main", 1, ERR_GENERIC, 0);
  const struct {
    const char* when;
    uint32_t head, tail;
    bool reattach;
  } cases[] = {
      {"head far beyond tail, on read", 1000, 3, false},
      {"tail beyond head, on read", 2, 7, false},
      {"head far beyond tail, on attach", 5000, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    // head - tail is the number of waiting records. The indices are unsigned, so head 2 with tail
    // 7 gives 4294967291, not -5: also far more than the ring can hold.
    st->head = c.head;
    st->tail = c.tail;
    if (c.reattach) {
      tav_err_detach_for_tests();
      new TAV_ERR_SHM();
      // The one record left is the note of the repair itself; whatever the ring held before is
      // given up.
      EXPECT_EQ(st->head - st->tail, 1u) << "repaired at attach time";
    }
    const auto errs = env.take_errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_STREQ(errs[0].source, "tav_err");
    EXPECT_EQ(errs[0].code, ERR_STORE_RESET);
    EXPECT_EQ(errs[0].count, 1u);
    EXPECT_EQ(error_count(), 0u);
    tav_err_record("main", 2, ERR_TIMEOUT, 4);
    const auto after = env.take_errors();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].code, ERR_TIMEOUT);
  }
  munmap(st, kStoreSize);
}

// A record whose source lost its terminator in the area is still delivered terminated.
TEST_F(err_store, a_source_without_terminator_in_the_area_is_delivered_terminated) {
  tav_err_record("main", 1, ERR_GENERIC, 0);
  store_head_t* st = map_store();
  ASSERT_NE(st, nullptr);
  // The ring starts right behind the 32-byte head, and the first record of a new store lies in
  // slot 0.
  auto* ring = reinterpret_cast<_tav_err_t*>(st + 1);
  // Overwrites all 32 bytes, terminator included; the reader must still get 31 letters and a
  // terminator.
  std::memset(ring[0].source, 'x', sizeof ring[0].source);
  _tav_err_t r{};
  ASSERT_EQ(error_get(&r), 0);
  EXPECT_EQ(std::string(r.source), std::string(31, 'x'));
  munmap(st, kStoreSize);
}

TEST(err_texts, every_code_has_a_text) {
  std::set<std::string> seen;
  // Runs over -1 and the unassigned numbers too, such as 10 and 14: they must also give a text
  // that is neither null nor empty.
  for (int c = -1; c <= 70; ++c) {
    const char* s = get_err_str(static_cast<TAV_ERR_T>(c));
    ASSERT_NE(s, nullptr);
    EXPECT_GT(std::strlen(s), 0u);
  }
  EXPECT_STREQ(get_err_str(static_cast<TAV_ERR_T>(1000)), "Unknown error");
  EXPECT_STRNE(get_err_str(ERR_MODULE_LOST), "Unknown error");
}

// The numbers are shared by every program: they must never drift.
TEST(err_codes, numbers_are_fixed) {
  const struct {
    TAV_ERR_T code;
    int number;
  } cases[] = {
      {ERR_NONE, 0},           {ERR_GENERIC, 1},         {ERR_BAD_ARG, 2},          {ERR_FULL, 3},
      {ERR_EMPTY, 4},          {ERR_GPIO_CHIP, 5},       {ERR_GPIO_OPEN, 6},        {ERR_GPIO_SET, 7},
      {ERR_GPIO_MISSING, 8},   {ERR_GPIO_CONFIG, 9},     {ERR_PORT_CLOSED, 11},     {ERR_NO_COMMAND, 12},
      {ERR_GPIO_GET, 13},      {ERR_STREAM, 15},         {ERR_FILE, 16},            {ERR_NO_DATA, 17},
      {ERR_BAD_MSG, 18},       {ERR_BAD_READING, 19},    {ERR_TIMEOUT, 24},         {ERR_RANGE, 25},
      {ERR_PORT_READ, 26},     {ERR_QUEUE_SOFT_FAIL, 29}, {ERR_NOTHING_WAITING, 30}, {ERR_NO_QUEUE, 31},
      {ERR_ADC_GAIN, 32},      {ERR_FLUSH, 33},          {ERR_NO_SUBSTATE, 34},     {ERR_NOT_CONSTRUCTED, 35},
      {ERR_VESSEL_REQ, 36},    {ERR_HOSE_TIMEOUT, 37},   {ERR_STOPWATCH, 38},       {ERR_BAG_NOT_EMPTY, 39},
      {ERR_BAG_TIMEOUT, 40},   {ERR_PUMPBACK_TIMEOUT, 41}, {ERR_SAMPLE_TIMING, 42}, {ERR_LOG_FILE, 43},
      {ERR_BAG_FULL, 44},      {ERR_LOG_DIR, 45},        {ERR_SO2_SOLENOID, 46},    {ERR_DRY_FAILED, 47},
      {ERR_LEAK_CHECK, 48},    {ERR_SOLENOID, 49},       {ERR_PUMP, 50},            {ERR_NO_BAG_SENSOR, 51},
      {ERR_NO_VESSEL_SENSOR, 52}, {ERR_CAL_MISSING, 53}, {ERR_CAL_DUE, 54},         {ERR_CAL_PAST_DUE, 55},
      {ERR_LOW_VESSEL_PRESSURE, 56}, {ERR_BAG_FILL_UNKNOWN, 57}, {ERR_PUMP_SERVICE, 58}, {ERR_PRESSURE_HIGH, 59},
      {ERR_MODULE_LOST, 60},   {ERR_NO_MODULE_PRESSURE, 61}, {ERR_PUMPBACK_PRESSURE, 62}, {ERR_CFG_WRITE, 63},
      {ERR_CFG_READ, 64},      {ERR_HOSE_LEAK, 65},      {ERR_O2_BATTERY, 66},      {ERR_NOT_HANDLED, 67},
      {ERR_MODULE_SERVICE, 68}, {ERR_ADC_SERVICE, 69},   {ERR_STORE_RESET, 70},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(c.code), c.number);
  static_assert(sizeof(TAV_ERR_T) == 4, "32-bit codes");
  // Processes exchange these records as raw memory, so a moved field would make one program
  // misread what another wrote.
  static_assert(offsetof(_tav_err_t, line) == 32 && offsetof(_tav_err_t, count) == 44, "record layout");
}

}  // namespace
