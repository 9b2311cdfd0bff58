// Freshness of a record that another program refreshes in a shared area.
//
// The writer raises the record's refresh_seq at every publication; the reader feeds
// each copied sequence with its own monotonic time. A record is fresh while its
// sequence has moved within a few of the gaps seen between its refreshes (the writer's
// own pace, whatever that is: a round of the module line, a turn of the converter's
// channels), never less than a floor. A gap counts from one seen change to the next (the
// wait for the first change is only part of one); until three gaps have been seen, a
// first bound holds, so an extra publication or two (a reset, a connection) cannot make the
// bound shorter than the writer's round.
// A live writer that stops publishing (stopped, or stuck) thus looks like a dead one.
#pragma once

#include <algorithm>
#include <cstdint>

class refresh_watch {
 public:
  // Refresh gaps a record may miss before it counts as stale.
  static constexpr int64_t STALE_ROUNDS = 3;
  // Never stale sooner than this (ms): a fast writer may still have a slow pass.
  static constexpr int64_t STALE_FLOOR_MS = 3000;
  // The bound until three gaps between refreshes have been seen (ms).
  static constexpr int64_t STALE_FIRST_MS = 30000;
  static constexpr unsigned GAPS_BEFORE_PACE = 3;

  // Forgets the record (an empty slot): the next sequence starts a new watch.
  void forget() { known_ = false; }

  // The sequence copied at now_ms; true while the record is fresh.
  bool note(uint32_t seq, int64_t now_ms) {
    if (!known_) {
      known_ = true;
      seen_change_ = false;
      seq_ = seq;
      changed_ms_ = now_ms;
      longest_gap_ms_ = 0;
      gaps_ = 0;
      return true;
    }
    if (seq != seq_) {
      if (seen_change_) {
        longest_gap_ms_ = std::max(longest_gap_ms_, now_ms - changed_ms_);
        ++gaps_;
      }
      seen_change_ = true;
      seq_ = seq;
      changed_ms_ = now_ms;
      ++refreshes_;
      return true;
    }
    return now_ms - changed_ms_ <= bound_ms();
  }

  // How long the record may stand still (ms).
  int64_t bound_ms() const {
    if (gaps_ < GAPS_BEFORE_PACE) return STALE_FIRST_MS;
    return std::max(STALE_FLOOR_MS, STALE_ROUNDS * longest_gap_ms_);
  }
  // Refreshes seen so far (never reset): a reading judged after a moment must have
  // a count above the one taken then.
  uint64_t refreshes() const { return refreshes_; }

 private:
  bool known_ = false;
  bool seen_change_ = false;
  unsigned gaps_ = 0;
  uint32_t seq_ = 0;
  int64_t changed_ms_ = 0;
  int64_t longest_gap_ms_ = 0;
  uint64_t refreshes_ = 0;
};
