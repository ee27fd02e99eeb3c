#include "toolkit/terminal/screen_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tk::Buffer;
using tk::Rect;
using tk::Style;

std::string diff(tk::ScreenWriter& w, const Buffer& prev, const Buffer& next) {
  std::string out;
  w.write_diff(prev, next, out);
  return out;
}

TEST(ScreenWriter, WideGlyphAdvancesTwoColumns) {
  Buffer prev(Rect(0, 0, 10, 1));
  Buffer next = prev;
  next.set_string(2, 0, "日x", Style(), 10);
  tk::ScreenWriter w;
  w.cleared();
  // The right half is never written; the cursor is known to be past it.
  EXPECT_EQ(diff(w, prev, next), "\x1b[1;3H日x");
}

TEST(ScreenWriter, LastColumnForcesAnExplicitMove) {
  Buffer prev(Rect(0, 0, 5, 2));
  Buffer next = prev;
  next.set_string(4, 0, "a", Style(), 1);
  next.set_string(0, 1, "b", Style(), 1);
  tk::ScreenWriter w;
  w.cleared();
  // After the last column terminals disagree on where the cursor is.
  EXPECT_EQ(diff(w, prev, next), "\x1b[1;5Ha\x1b[2Hb");
}

TEST(ScreenWriter, ControlBytesNeverReachTheConsole) {
  Buffer prev(Rect(0, 0, 4, 1));
  Buffer next = prev;
  next.at(1, 0).set_symbol("\x1b");  // set directly, past the buffer's text filter
  tk::ScreenWriter w;
  w.cleared();
  EXPECT_EQ(diff(w, prev, next), "\x1b[1;2H\xEF\xBF\xBD");
}

TEST(ScreenWriter, UnknownPenStartsFromAReset) {
  Buffer prev(Rect(0, 0, 4, 1));
  Buffer next = prev;
  next.set_string(0, 0, "a", Style().fg(tk::Color::Red), 1);
  tk::ScreenWriter w;  // nothing known: no move can be relative, no colour change incremental
  EXPECT_EQ(diff(w, prev, next), "\x1b[H\x1b[0;31ma");
}

}  // namespace
