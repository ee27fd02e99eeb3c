/*
 * Checks how Layout cuts a rectangle along one axis into parts sized by length, minimum and
 * percentage constraints. Each test builds a Layout, sets spacing where needed, calls split on an
 * area and compares the parts' heights or widths, taken out by the two helpers, with expected
 * lists. The cases cover roomy and short areas, percentage rounding, leftover room and where
 * spacing goes, and seeded random input checks that parts stay inside the area and in order.
 */
#include "toolkit/layout/layout.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using tk::Constraint;
using tk::Layout;
using tk::Rect;

// Keeps the parts in order, so one vector comparison checks a whole split.
std::vector<std::uint16_t> heights(const tk::Rects& r) {
  std::vector<std::uint16_t> out;
  for (const Rect& x : r) out.push_back(x.height);
  return out;
}

std::vector<std::uint16_t> widths(const tk::Rects& r) {
  std::vector<std::uint16_t> out;
  for (const Rect& x : r) out.push_back(x.width);
  return out;
}

TEST(Layout, VerticalBandsWithShortSpace) {
  const auto bands = Layout::vertical({Constraint::length(1), Constraint::length(4), Constraint::length(1),
                                       Constraint::min(6), Constraint::length(1)});
  struct Case {
    std::uint16_t rows;
    std::vector<std::uint16_t> expected;
  };
  // The fixed bands take 1+4+1+1 = 7 rows, so at 40 rows the Min(6) band gets 33. Once rows run
  // out, the bands are filled in order, so 5 rows give 1 and 4 and nothing after them.
  const Case cases[] = {
      {40, {1, 4, 1, 33, 1}},
      {13, {1, 4, 1, 6, 1}},
      // Short: the fixed bands keep their rows in order, the flexible band gets what is left.
      {10, {1, 4, 1, 3, 1}},
      {7, {1, 4, 1, 0, 1}},
      {5, {1, 4, 0, 0, 0}},
      {3, {1, 2, 0, 0, 0}},
      {0, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto parts = bands.split(Rect(0, 0, 80, c.rows));
    EXPECT_EQ(heights(parts), c.expected) << c.rows << " rows";
    std::uint16_t y = 0;
    // No spacing is set, so each part must start exactly where the previous one ended.
    for (const Rect& r : parts) {  // contiguous, full width, inside
      EXPECT_EQ(r.y, y);
      EXPECT_EQ(r.width, 80);
      y = static_cast<std::uint16_t>(y + r.height);
    }
    // Rows may be left unused, but the parts never reach past the area.
    EXPECT_LE(y, c.rows);
  }
}

TEST(Layout, PercentagesRoundSoThatAHundredFillsTheArea) {
  struct Case {
    std::uint16_t size;
    std::uint16_t spacing;
    std::vector<Constraint> constraints;
    std::vector<std::uint16_t> expected;
  };
  const auto pct = Constraint::percentage;
  // At 7 columns, 40% is 2.8 and 60% is 4.2, which round to 3 and 4 and sum to 7. With spacing 1
  // and five parts, 78 minus four blanks leaves 74, and 28% of 74 is 20.72, which gives 21.
  const Case cases[] = {
      {10, 0, {pct(40), pct(60)}, {4, 6}},
      {7, 0, {pct(40), pct(60)}, {3, 4}},
      {11, 0, {pct(40), pct(60)}, {4, 7}},
      {1, 0, {pct(40), pct(60)}, {0, 1}},
      // Five columns adding up to 100 with one blank between: the blanks come off first.
      {78, 1, {pct(28), pct(15), pct(20), pct(22), pct(15)}, {21, 11, 15, 16, 11}},
      // Ninety percent: the last tenth stays empty at the right.
      {100, 0, {pct(10), pct(7), pct(7), pct(7), pct(8), pct(8), pct(9), pct(12), pct(12), pct(10)},
       {10, 7, 7, 7, 8, 8, 9, 12, 12, 10}},
      {10, 0, {pct(80), pct(80)}, {8, 2}},  // more than 100: later parts get what is left
      {10, 0, {pct(250)}, {10}},
      {10, 0, {pct(0), pct(100)}, {0, 10}},
  };
  for (const auto& c : cases) {
    const auto parts = Layout(tk::Direction::Horizontal, c.constraints).spacing(c.spacing).split(Rect(5, 2, c.size, 1));
    EXPECT_EQ(widths(parts), c.expected) << c.size;
  }
}

TEST(Layout, MixedConstraintsInOrder) {
  struct Case {
    std::uint16_t size;
    std::vector<Constraint> constraints;
    std::vector<std::uint16_t> expected;
  };
  const auto len = Constraint::length;
  const auto min = Constraint::min;
  const auto pct = Constraint::percentage;
  // At 20 rows, Length 5 comes first, then 50% is 10, and Min(2) takes the remaining 5. With two
  // Mins and 20 rows, the 15 rows above the minimums split 8 and 7, which gives 10 and 10.
  const Case cases[] = {
      {20, {len(5), pct(50), min(2)}, {5, 10, 5}},
      {12, {len(5), pct(50), min(2)}, {5, 6, 1}},
      {20, {min(2), min(3)}, {10, 10}},   // the rest is shared evenly
      {21, {min(2), min(3)}, {10, 11}},   // on top of the minimums; the earlier part gets the odd cell
      {4, {min(2), min(3)}, {2, 2}},      // minimums in order when short
      {10, {len(3), len(3)}, {3, 3}},     // no Min: unused room stays at the end
      {0, {len(3), min(1), pct(50)}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto parts = Layout(tk::Direction::Vertical, c.constraints).split(Rect(0, 0, 1, c.size));
    EXPECT_EQ(heights(parts), c.expected) << c.size;
  }
}

// The parts start at 10, then 10+3+2 = 15, then 15+3+2 = 20. The Min(0) part takes the last 10
// columns, up to 30.
TEST(Layout, SpacingSitsBetweenPartsOnly) {
  const auto parts = Layout::horizontal({Constraint::length(3), Constraint::length(3), Constraint::min(0)})
                         .spacing(2)
                         .split(Rect(10, 0, 20, 1));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], Rect(10, 0, 3, 1));
  EXPECT_EQ(parts[1], Rect(15, 0, 3, 1));
  EXPECT_EQ(parts[2], Rect(20, 0, 10, 1));
}

TEST(Layout, NeverLeavesTheArea) {
  // A fixed seed makes the 2000 rounds identical on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<Constraint> cs;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint16_t>(rng() % 120);
      switch (rng() % 3) {
        case 0: cs.push_back(Constraint::length(v)); break;
        case 1: cs.push_back(Constraint::min(v)); break;
        default: cs.push_back(Constraint::percentage(v)); break;
      }
    }
    const Rect area(static_cast<std::uint16_t>(rng() % 50), 3, static_cast<std::uint16_t>(rng() % 100), 2);
    const auto spacing = static_cast<std::uint16_t>(rng() % 3);
    const auto parts = Layout(tk::Direction::Horizontal, cs).spacing(spacing).split(area);
    ASSERT_EQ(parts.size(), cs.size());
    unsigned prev_end = area.x;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const Rect& r = parts[i];
      EXPECT_GE(r.x, area.x);
      EXPECT_LE(r.right(), area.right());
      // The bound is clamped to the area's right edge, because the previous part's end plus the
      // spacing can lie beyond it when the area is full.
      EXPECT_GE(r.x, i == 0 ? area.x : std::min<unsigned>(prev_end + spacing, area.right()));
      prev_end = r.right();
    }
  }
}

}  // namespace
