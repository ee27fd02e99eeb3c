#include "toolkit/screen/buffer.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using tk::Buffer;
using tk::Color;
using tk::Rect;
using tk::Style;

TEST(Buffer, SetStringClipsToWidthAndBuffer) {
  struct Case {
    const char* name;
    std::uint16_t x;
    const char* text;
    std::uint16_t max_width;
    const char* row;
    std::uint16_t used;
  };
  const Case cases[] = {
      {"fits", 0, "abc", 10, "abc     ", 3},
      {"cut by max width", 1, "abcdef", 3, " abc    ", 3},
      {"cut by the buffer edge", 6, "abcdef", 10, "      ab", 2},
      {"wide characters fill two cells", 0, "日本", 10, "日本    ", 4},
      {"a wide character that does not fit is left out", 0, "a日", 2, "a       ", 1},
      {"control characters never reach a cell", 0, "a\x1b[2Jb\tc\xc2\x9b", 8, "a[2Jbc  ", 6},
      {"combining marks join the previous cell", 0, "e\xcc\x81x", 8, "e\xcc\x81x      ", 2},
      {"malformed bytes show as a replacement", 0, "a\xffz", 8, "a\xEF\xBF\xBDz     ", 3},
      {"starting outside writes nothing", 8, "abc", 8, "        ", 0},
  };
  for (const auto& c : cases) {
    Buffer buf(Rect(0, 0, 8, 1));
    EXPECT_EQ(buf.set_string(c.x, 0, c.text, Style(), c.max_width), c.used) << c.name;
    EXPECT_EQ(buf.row_text(0), c.row) << c.name;
  }
}

TEST(Buffer, OverwritingHalfOfAWideCharacterBlanksTheOtherHalf) {
  Buffer buf(Rect(0, 0, 6, 1));
  buf.set_string(0, 0, "日本語", Style(), 6);
  buf.set_string(1, 0, "x", Style(), 1);  // lands on the right half of 日
  EXPECT_EQ(buf.row_text(0), " x本語");
  buf.set_string(2, 0, "y", Style(), 1);  // left half of 本
  EXPECT_EQ(buf.row_text(0), " xy 語");
  EXPECT_FALSE(buf.at(3, 0).is_continuation());
}

// A border's one-column glyph written the quick way leaves the buffer as
// set_string leaves it: over a wide character's halves, over styled cells
// and outside the buffer.
TEST(Buffer, NarrowSymbolWritesAsSetStringDoes) {
  const std::uint16_t columns[] = {0, 1, 2, 3, 5, 6};
  for (std::uint16_t x : columns) {
    Buffer quick(Rect(0, 0, 6, 1)), plain(Rect(0, 0, 6, 1));
    for (Buffer* b : {&quick, &plain}) {
      b->set_string(0, 0, "日本", Style().bg(Color::Blue), 6);
      b->set_string(4, 0, "ab", Style().fg(Color::Red), 2);
    }
    quick.set_narrow_symbol(x, 0, "─", Style().fg(Color::Cyan).bold());
    plain.set_string(x, 0, "─", Style().fg(Color::Cyan).bold(), 1);
    EXPECT_EQ(quick.cells(), plain.cells()) << "column " << x;
  }
}

// Reset blanks every cell, whatever the buffer's size (the blank cells are
// copied in doubling blocks).
TEST(Buffer, ResetBlanksEveryCell) {
  for (std::uint16_t width : {1, 2, 3, 7, 64, 199}) {
    Buffer buf(Rect(2, 1, width, 3));
    for (std::uint16_t y = 1; y < 4; ++y) buf.set_string(2, y, std::string(width, 'x'), Style().bg(Color::Red), width);
    buf.reset();
    for (const tk::Cell& c : buf.cells()) ASSERT_EQ(c, tk::Cell()) << "width " << width;
    EXPECT_EQ(buf.cells().size(), std::size_t{width} * 3);
  }
}

TEST(Buffer, ClearBlanksAreaAndWideCharactersCutByItsEdges) {
  Buffer buf(Rect(0, 0, 8, 2));
  buf.set_string(0, 0, "日本語日", Style().fg(Color::Red).bg(Color::Blue), 8);
  buf.clear(Rect(3, 0, 3, 2));  // cuts 本 (cols 2-3); 語 (4-5) is inside, 日 (6-7) outside
  EXPECT_EQ(buf.row_text(0), "日    日");
  for (std::uint16_t x = 3; x < 6; ++x) {
    EXPECT_EQ(buf.at(x, 0), tk::Cell()) << x;
  }
  // The outside half of the cut character keeps its colours but not its glyph.
  EXPECT_EQ(buf.at(2, 0).symbol(), " ");
  EXPECT_EQ(buf.at(2, 0).bg, Color::Blue);
}

TEST(Buffer, LineStylesLayerBaseThenLineThenSpan) {
  Buffer buf(Rect(0, 0, 10, 1));
  buf.set_style(Rect(0, 0, 10, 1), Style().bg(Color::Black));
  const tk::Line line({tk::Span("ab", Style().fg(Color::Red)), tk::Span("cd")}, Style().fg(Color::Green).bold());
  EXPECT_EQ(buf.set_line(1, 0, line, 10, Style().fg(Color::Cyan).bg(Color::Blue)), 4);
  EXPECT_EQ(buf.at(1, 0).fg, Color::Red);    // span over line
  EXPECT_EQ(buf.at(3, 0).fg, Color::Green);  // line over base
  EXPECT_EQ(buf.at(3, 0).bg, Color::Blue);   // base over the cell
  EXPECT_TRUE(tk::contains(buf.at(1, 0).modifiers, tk::Modifier::Bold));
  EXPECT_EQ(buf.at(5, 0).bg, Color::Black);  // past the text: the line's style does not reach
  EXPECT_EQ(buf.at(5, 0).fg, Color::Reset);
}

TEST(Buffer, SetStyleIsClippedToTheBuffer) {
  Buffer buf(Rect(2, 1, 4, 2));
  buf.set_style(Rect(0, 0, 4, 2), Style().fg(Color::Yellow));
  EXPECT_EQ(buf.at(2, 1).fg, Color::Yellow);
  EXPECT_EQ(buf.at(3, 1).fg, Color::Yellow);
  EXPECT_EQ(buf.at(4, 1).fg, Color::Reset);
  EXPECT_EQ(buf.at(2, 2).fg, Color::Reset);
}

TEST(Cell, LongSymbolsAreCutAtCharacterBoundaries) {
  tk::Cell c;
  c.set_symbol("a\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81\xcc\x81");  // 17 bytes
  EXPECT_LE(c.symbol().size(), tk::Cell::kCapacity);
  EXPECT_EQ(c.symbol().size() % 2, 1u);  // 'a' plus whole two-byte marks
  c.set_symbol("");
  EXPECT_EQ(c.symbol(), " ");
  EXPECT_FALSE(c.is_continuation());
}

}  // namespace
