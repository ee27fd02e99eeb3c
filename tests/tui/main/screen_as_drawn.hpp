// Whether a tmux pane shows only what the terminal's screen code drew: no
// tagged diagnostic line on it, the header on line 1, and the very same
// screen after a full repaint. The program repaints every cell only when
// the terminal's size changes, so text that reached the terminal past the
// screen code stays on the pane until such a resize, and shows as a
// difference.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/eventually.hpp"
#include "support/tmux_pane.hpp"

namespace qorvane::testing {

inline ::testing::AssertionResult screen_as_drawn(TmuxPane& pane, int columns, int rows) {
  using namespace std::chrono_literals;
  const std::string before = pane.screen();
  for (const char* tag : {"[connect]", "[auth]", "[order]", "[ibkr]", "[ws]", "[sls]", "thread failed"}) {
    if (before.find(tag) != std::string::npos) {
      return ::testing::AssertionFailure() << tag << " on the screen:\n" << before;
    }
  }
  if (before.substr(0, before.find('\n')).find("CONNECTED") == std::string::npos) {
    return ::testing::AssertionFailure() << "line 1 is not the header:\n" << before;
  }
  pane.resize(columns + 1, rows);
  if (!eventually([&] { return pane.screen() != before; }, 5s, 50ms)) {
    return ::testing::AssertionFailure() << "no repaint after a resize:\n" << before;
  }
  pane.resize(columns, rows);
  std::string after;
  if (!eventually([&] { return (after = pane.screen()) == before; }, 5s, 50ms)) {
    return ::testing::AssertionFailure() << "the screen before:\n" << before << "and repainted:\n" << after;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qorvane::testing
