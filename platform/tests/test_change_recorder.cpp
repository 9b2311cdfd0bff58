// Faults recorded on change: once when they appear or change, again while they last.
#include <gtest/gtest.h>

#include "change_recorder.h"
#include "zul_clock.h"
#include "zul_test_env.h"

namespace {

class change_recorder_test : public zul_test::env_fixture {};

TEST_F(change_recorder_test, a_lasting_fault_is_recorded_again_and_each_change_once) {
  zul::scoped_fake_clock clock;
  change_recorder rec("mux_control", 105);
  env.take_errors();
  struct step {
    int64_t advance_ms;
    TAV_ERR_T code;
    int value;
    bool recorded;
  };
  const step steps[] = {
      {0, ERR_BAD_ARG, 3, true},                                  // appears
      {1000, ERR_BAD_ARG, 3, false},                              // persists
      {change_recorder::REPEAT_MS - 1001, ERR_BAD_ARG, 3, false},  // just short of the repeat
      {1, ERR_BAD_ARG, 3, true},                                  // still there: shown again
      {10, ERR_BAD_ARG, 5, true},                                 // the same code on another channel
      {10, ERR_TIMEOUT, 5, true},                                 // another code
      {10, ERR_NONE, 0, false},                                   // cleared
      {10, ERR_TIMEOUT, 5, true},                                 // back again
  };
  for (const auto& s : steps) {
    clock.advance_ms(s.advance_ms);
    EXPECT_EQ(rec.note(s.code, s.value), s.recorded);
    const auto errs = env.take_errors();
    ASSERT_EQ(errs.size(), s.recorded ? 1u : 0u);
    if (s.recorded) {
      EXPECT_EQ(errs[0].code, s.code);
      EXPECT_EQ(errs[0].value, s.value);
      EXPECT_EQ(errs[0].line, 105);
    }
  }
}

}  // namespace
