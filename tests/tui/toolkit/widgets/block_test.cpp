/*
 * Tests that render tk::Block into Buffers and check the border and title characters, their
 * styles, and the inner area that inner() leaves for content. The cases cover a titled box, a
 * title cut short, each choice of borders, and areas too small for, or reaching past, the buffer.
 */
#include "toolkit/widgets/block.hpp"

#include <gtest/gtest.h>

namespace {

using tk::Block;
using tk::Borders;
using tk::Buffer;
using tk::Color;
using tk::Rect;
using tk::Style;

TEST(Block, DrawsPlainBoxWithTitleInBorderStyle) {
  Buffer buf(Rect(0, 0, 12, 4));
  const Block block = Block()
                          .borders(Borders::All)
                          .border_style(Style().fg(Color::Cyan))
                          .title(tk::Line({tk::Span(" Pos "), tk::Span("(2)", Style().bold())}));
  // The block covers x 1 to 10, so columns 0 and 11 must stay blank.
  block.render(Rect(1, 0, 10, 4), buf);
  EXPECT_EQ(buf.row_text(0), " ┌ Pos (2)┐ ");
  EXPECT_EQ(buf.row_text(1), " │        │ ");
  EXPECT_EQ(buf.row_text(3), " └────────┘ ");
  EXPECT_EQ(buf.at(3, 0).fg, Color::Cyan);  // title without colour of its own shows in the border colour
  EXPECT_FALSE(tk::contains(buf.at(3, 0).modifiers, tk::Modifier::Bold));
  // x 7 holds '(' of the bold span: the border colour under the span's own bold.
  EXPECT_EQ(buf.at(7, 0).fg, Color::Cyan);
  EXPECT_TRUE(tk::contains(buf.at(7, 0).modifiers, tk::Modifier::Bold));
  // All four borders take one cell from each side of (1,0,10,4).
  EXPECT_EQ(block.inner(Rect(1, 0, 10, 4)), Rect(2, 1, 8, 2));
}

TEST(Block, TitleIsCutBeforeTheCorner) {
  Buffer buf(Rect(0, 0, 8, 3));
  // Width 8 leaves six title columns between the corners, so " Configuration " is cut to " Confi".
  Block().title(tk::Line(" Configuration ")).render(buf.area(), buf);
  EXPECT_EQ(buf.row_text(0), "┌ Confi┐");
}

TEST(Block, InnerAreaFollowsTheChosenBorders) {
  const Rect area(0, 0, 10, 5);
  struct Case {
    Borders borders;
    bool title;
    Rect inner;
  };
  const Case cases[] = {
      {Borders::All, false, Rect(1, 1, 8, 3)},
      {Borders::None, false, Rect(0, 0, 10, 5)},
      {Borders::None, true, Rect(0, 1, 10, 4)},
      {Borders::Top | Borders::Bottom, false, Rect(0, 1, 10, 3)},
      {Borders::Left, false, Rect(1, 0, 9, 5)},
  };
  for (const auto& c : cases) {
    Block b = Block().borders(c.borders);
    if (c.title) b.title(tk::Line("t"));
    EXPECT_EQ(b.inner(area), c.inner);
  }
  // Too small for borders: nothing negative.
  EXPECT_EQ(Block().inner(Rect(3, 3, 1, 1)), Rect(4, 4, 0, 0));
  // A 2x2 area is all border, so nothing is left inside.
  EXPECT_TRUE(Block().inner(Rect(3, 3, 2, 2)).is_empty());
}

TEST(Block, TinyAreasStayInside) {
  Buffer buf(Rect(0, 0, 4, 2));
  Block().render(Rect(2, 0, 5, 5), buf);  // reaches past the buffer: its right and bottom sides are off screen
  EXPECT_EQ(buf.row_text(0), "  ┌─");
  EXPECT_EQ(buf.row_text(1), "  │ ");
  Block().render(Rect(0, 0, 2, 2), buf);
  EXPECT_EQ(buf.row_text(0), "┌┐┌─");
  // A 2x2 box is four corners only; columns 2 and 3 still hold the first block.
  EXPECT_EQ(buf.row_text(1), "└┘│ ");
}

}  // namespace
