// The sequence word of a small area that several processes map and change.
//
// A writer takes the word from even to odd, changes the area and makes it even
// again; a reader copies the area and copies again while the word is odd or has
// moved, so no reader keeps half of a change. A word that stays odd for
// kSeqStuckTries yields was left by a writer that died inside a change: the next
// writer takes it over (still odd) and a reader keeps what it copied, so a dead
// process blocks nobody.
#pragma once

#include <sched.h>

#include <cstdint>

namespace zul_sim {

inline constexpr int kSeqStuckTries = 100000;

inline uint32_t seq_load(const uint32_t* seq) { return __atomic_load_n(seq, __ATOMIC_ACQUIRE); }

// Runs change() while holding the word, excluding every other writer.
template <class F>
void seq_write(uint32_t* seq, F&& change) {
  uint32_t s = seq_load(seq);
  uint32_t held = 0;
  for (int tries = 0;; ++tries) {
    if ((s & 1u) && tries < kSeqStuckTries) {
      ::sched_yield();
      const uint32_t now = seq_load(seq);
      if (now != s) tries = 0;  // another writer moved on: not stuck
      s = now;
      continue;
    }
    held = (s & 1u) ? s + 2 : s + 1;
    if (__atomic_compare_exchange_n(seq, &s, held, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) break;
    tries = 0;
  }
  // No change may become visible before the word is odd.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  change();
  __atomic_store_n(seq, held + 1, __ATOMIC_RELEASE);
}

// Runs copy() until it copied one consistent state (or the word was stuck odd).
template <class F>
void seq_read(const uint32_t* seq, F&& copy) {
  for (int tries = 0;; ++tries) {
    const uint32_t before = seq_load(seq);
    if ((before & 1u) && tries < kSeqStuckTries) {
      ::sched_yield();
      continue;
    }
    copy();
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (seq_load(seq) == before || tries >= kSeqStuckTries) return;
  }
}

}  // namespace zul_sim
