// A peer's end is seen within one period, whether it was reaped or is a zombie still.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "peer_liveness.h"
#include "zul_clock.h"
#include "zul_test_env.h"

namespace {


// Kills child and waits until it has ended, leaving it unreaped (a zombie).
void kill_leaving_zombie(pid_t child) {
  ASSERT_TRUE(zul_test::signal_child(child, SIGKILL));
  siginfo_t info{};
  // WEXITED blocks until the child has really ended, so the caller doesn't race with the signal.
  // WNOWAIT leaves it waitable, which keeps it a zombie. A failed ASSERT only returns from this
  // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
}

}  // namespace

TEST(PeerLiveness, AnEndedPeerIsSeenWithinOnePeriodReapedOrNot) {
  for (const bool reaped : {false, true}) {
    SCOPED_TRACE(reaped ? "reaped" : "zombie");
    zul::scoped_fake_clock clock;
    zul_test::paused_child child;
    const pid_t peer = child.pid();
    ASSERT_GT(peer, 1);
    peer_liveness watch;
    EXPECT_TRUE(watch.still_running(peer));
    clock.advance_ms(peer_liveness::PERIOD_MS);
    EXPECT_TRUE(watch.still_running(peer)) << "a running peer";

    ASSERT_NO_FATAL_FAILURE(kill_leaving_zombie(peer));
    // A zombie still owns its pid, so a plain test for the pid's existence would call it running.
    // Both cases must give the same answer.
    if (reaped) child.reap();
    // The last real query was made at PERIOD_MS. One millisecond short of the next period the old
    // answer stands; at exactly one period the peer is asked again.
    clock.advance_ms(peer_liveness::PERIOD_MS - 1);
    EXPECT_TRUE(watch.still_running(peer)) << "not asked again within the period";
    clock.advance_ms(1);
    EXPECT_FALSE(watch.still_running(peer));
  }
}

TEST(PeerLiveness, ANewlyPublishedPidIsAskedAtOnce) {
  zul::scoped_fake_clock clock;
  zul_test::paused_child a, b;
  const pid_t first = a.pid(), second = b.pid();
  ASSERT_GT(first, 1);
  ASSERT_GT(second, 1);
  peer_liveness watch;
  EXPECT_TRUE(watch.still_running(first));
  ASSERT_NO_FATAL_FAILURE(kill_leaving_zombie(second));
  b.reap();
  EXPECT_FALSE(watch.still_running(second)) << "the new pid is not covered by the old one's period";
  EXPECT_TRUE(watch.still_running(first)) << "and the old one is asked afresh when it comes back";
}

TEST(PeerLiveness, NoPidIsNoPeer) {
  peer_liveness watch;
  // For kill(), 0 means the caller's process group and -1 every process it may signal, so neither
  // may be probed like a pid.
  EXPECT_FALSE(watch.still_running(0));
  EXPECT_FALSE(watch.still_running(-1));
}
