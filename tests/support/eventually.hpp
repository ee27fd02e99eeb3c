// Polling a condition that another thread or process makes true, with a
// deadline, for the tests that watch a live component settle.
#pragma once

#include <chrono>
#include <thread>

namespace qorvane::testing {

// Polls `done` every `poll` until it holds, at most `timeout`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace qorvane::testing
