/*
 * Polls a predicate against the steady clock, with one last call after the deadline so that a late
 * success counts.
 */
#pragma once

#include <chrono>
#include <thread>

namespace zul_test {

template <class Pred>
bool wait_until(Pred pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

}  // namespace zul_test
