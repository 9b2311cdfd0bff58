// The inputs file another process uses to set what the simulated converter measures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include "sim_adc_inputs.h"
#include "zul_test_env.h"

namespace {

using sim_adc::inputs;

class SimAdcInputsTest : public zul_test::env_fixture {};

TEST_F(SimAdcInputsTest, ANewFileHoldsZeroPsiWithoutFaults) {
  inputs in;
  ASSERT_EQ(in.status(), 0);
  EXPECT_EQ(inputs::default_path(), env.root() + "/run/zul_sim/adc_inputs");
  const auto a = in.snapshot();
  EXPECT_EQ(a.magic, sim_adc::INPUTS_MAGIC);
  for (const auto& ch : a.ch) {
    EXPECT_EQ(ch.kind, sim_adc::INPUT_PSI);
    EXPECT_EQ(ch.value, 0.0);
    EXPECT_EQ(ch.fault, sim_adc::RAW_OK);
    EXPECT_EQ(ch.refuse_scale_write, 0u);
  }
  EXPECT_EQ(a.refuse_rate_write, 0u);
}

TEST_F(SimAdcInputsTest, ValuesSetByAnotherProcessAreSeen) {
  inputs reader;
  ASSERT_EQ(reader.status(), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    inputs writer;
    const bool ok = writer.status() == 0 && writer.set_psi(3, 1.8) && writer.set_volts(1, 0.6) &&
                    writer.set_raw_fault(2, sim_adc::RAW_GARBAGE) && writer.set_refuse_scale_write(0, true) &&
                    writer.set_refuse_rate_write(true);
    _exit(ok ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  const auto a = reader.snapshot();
  EXPECT_EQ(a.ch[3].kind, sim_adc::INPUT_PSI);
  EXPECT_EQ(a.ch[3].value, 1.8);
  EXPECT_EQ(a.ch[1].kind, sim_adc::INPUT_VOLTS);
  EXPECT_EQ(a.ch[1].value, 0.6);
  EXPECT_EQ(a.ch[2].fault, sim_adc::RAW_GARBAGE);
  EXPECT_EQ(a.ch[0].refuse_scale_write, 1u);
  EXPECT_EQ(a.refuse_rate_write, 1u);
  EXPECT_EQ(a.seq, 0u);  // snapshots do not carry the sequence word
}

// A writer killed inside a change leaves the sequence word odd; later writers take it over.
TEST_F(SimAdcInputsTest, AChangeLeftHalfDoneByADeadWriterDoesNotBlockTheNext) {
  inputs in;
  ASSERT_EQ(in.status(), 0);
  const int fd = ::open(inputs::default_path().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const uint32_t odd = 7;
  ASSERT_EQ(::pwrite(fd, &odd, sizeof odd, offsetof(sim_adc::inputs_area_t, seq)), static_cast<ssize_t>(sizeof odd));
  // In a child, so a writer that waits for ever fails the test instead of hanging it.
  const pid_t pid = fork();
  if (pid == 0) {
    inputs writer;
    _exit(writer.set_psi(3, 2.5) ? 0 : 1);
  }
  int st = 0;
  const bool ended = zul_test::wait_child_for(pid, 10000, &st);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(in.snapshot().ch[3].value, 2.5);
  uint32_t seq = 1;
  ASSERT_EQ(::pread(fd, &seq, sizeof seq, offsetof(sim_adc::inputs_area_t, seq)), static_cast<ssize_t>(sizeof seq));
  EXPECT_EQ(seq % 2, 0u);  // free again for the next writer
  ::close(fd);
}

TEST_F(SimAdcInputsTest, BadChannelsAndForeignFilesAreRefused) {
  inputs in;
  EXPECT_FALSE(in.set_psi(4, 1.0));
  EXPECT_FALSE(in.set_raw_fault(9, sim_adc::RAW_EMPTY));
  env.write_file("/run/zul_sim/other", "not an inputs file");
  inputs foreign(env.path("/run/zul_sim/other"));
  EXPECT_EQ(foreign.status(), EINVAL);
  EXPECT_FALSE(foreign.set_psi(0, 1.0));
  EXPECT_EQ(foreign.snapshot().magic, 0u);
}

}  // namespace
