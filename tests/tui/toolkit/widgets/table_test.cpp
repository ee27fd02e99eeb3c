/*
 * Tests that render Table with a TableState and check the scroll offset it ends with, the column
 * widths and spacing, how text is cut inside a cell, and how header, row, cell and highlight
 * styles stack. Rendering may move the offset to keep the selection in view, but it never changes
 * the selection.
 */
#include "toolkit/widgets/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tk::Buffer;
using tk::Color;
using tk::Constraint;
using tk::Rect;
using tk::Row;
using tk::Style;
using tk::Table;
using tk::TableState;

// Rows "r0" to "r<n-1>", each with a single cell, so the first body row shows the offset.
std::vector<Row> numbered_rows(std::size_t n) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back(Row({tk::TableCell("r" + std::to_string(i))}));
  return rows;
}

TEST(Table, ScrollsSoTheSelectedRowStaysVisible) {
  // A 6-row area: border, header, 3 body rows, border.
  struct Case {
    const char* name;
    std::size_t rows;
    std::optional<std::size_t> selected;
    std::size_t offset_before;
    std::size_t offset_after;
    const char* first_body_row;
  };
  // With 3 body rows: selecting 7 from offset 0 scrolls to 5, showing r5 to r7. With 5 rows,
  // offset 8 is pulled back to 5 - 3 = 2. With 6 rows, selection 20 counts as row 5, so the offset
  // becomes 3.
  const Case cases[] = {
      {"selection inside the view keeps the offset", 10, 4, 3, 3, "r3"},
      {"selection below the view scrolls down just enough", 10, 7, 0, 5, "r5"},
      {"selection above the view scrolls up to it", 10, 1, 5, 1, "r1"},
      {"the last row at the bottom", 10, 9, 0, 7, "r7"},
      {"no selection keeps the offset", 10, std::nullopt, 4, 4, "r4"},
      {"an offset past the end is pulled back to fill the view", 5, std::nullopt, 8, 2, "r2"},
      {"shrunk list, selection on the new last row", 4, 3, 6, 1, "r1"},
      {"selection beyond the rows counts as the last", 6, 20, 0, 3, "r3"},
      {"fewer rows than the view", 2, 1, 1, 0, "r0"},
      {"no rows at all", 0, std::nullopt, 3, 0, ""},
  };
  for (const auto& c : cases) {
    Buffer buf(Rect(0, 0, 10, 6));
    TableState state;
    state.select(c.selected);
    state.set_offset(c.offset_before);
    Table(numbered_rows(c.rows), {Constraint::percentage(100)})
        .header(Row({"Head"}))
        .block(tk::Block())
        .render(buf.area(), buf, state);
    EXPECT_EQ(state.offset(), c.offset_after) << c.name;
    EXPECT_EQ(state.selected(), c.selected) << c.name << ": drawing never changes the selection";
    EXPECT_EQ(buf.row_text(1), "│Head    │") << c.name;
    std::string expected = std::string("│") + c.first_body_row;
    // Pads the cell to the inner width of 8 before the right border.
    expected.resize(expected.size() + 8 - std::string(c.first_body_row).size(), ' ');
    EXPECT_EQ(buf.row_text(2), expected + "│") << c.name;
  }
}

TEST(Table, NoRoomForBodyRowsLeavesTheStateAlone) {
  Buffer buf(Rect(0, 0, 10, 3));
  TableState state;
  state.select(5);
  state.set_offset(2);
  Table(numbered_rows(10), {Constraint::percentage(100)})
      .header(Row({"H"}))
      .block(tk::Block())
      .render(buf.area(), buf, state);
  // Border, header and border fill all 3 rows, so there are 0 body rows and the offset is not
  // moved toward selection 5.
  EXPECT_EQ(state.offset(), 2u);
}

TEST(Table, SelectingNothingScrollsBackToTheTop) {
  TableState state;
  state.select(4);
  state.set_offset(3);
  state.select(std::nullopt);
  // Clearing the selection also returns the offset to 0.
  EXPECT_EQ(state.offset(), 0u);
  EXPECT_FALSE(state.selected());
}

TEST(Table, ColumnsSpacingAndCutCells) {
  Buffer buf(Rect(0, 0, 21, 2));
  TableState state;
  // 21 columns, two blanks between three columns: 19 to share, 40/30/20 percent = 8, 5, 4.
  Table({Row({"ABCDEFGHIJ", "12345678", "xyz"})},
        {Constraint::percentage(40), Constraint::percentage(30), Constraint::percentage(20)})
      .header(Row({"Sym", "Qty", "P"}))
      .render(buf.area(), buf, state);
  // With widths 8, 5 and 4 and one blank after each of the first two, the columns start at x 0, 9
  // and 15; the last two columns stay blank.
  EXPECT_EQ(buf.row_text(0), "Sym      Qty   P     ");
  // Each cell is cut to its column: "ABCDEFGH" at 8 and "12345" at 5.
  EXPECT_EQ(buf.row_text(1), "ABCDEFGH 12345 xyz   ");
}

TEST(Table, HighlightCoversTheFullRowOverCellColours) {
  Buffer buf(Rect(0, 0, 20, 3));
  TableState state;
  state.select(1);
  const Style gray = Style().fg(Color::Gray);
  // select(1) picks the second row, "c" and "d", whose cells have their own colours.
  Table({Row({tk::TableCell("a", Style().fg(Color::Cyan).bold()), "b"}),
         Row({tk::TableCell("c", Style().fg(Color::Cyan)), tk::TableCell("d", Style().fg(Color::Red))}),
         Row({"e", tk::TableCell("+1.00", Style().fg(Color::Green))}, gray)},
        {Constraint::percentage(45), Constraint::percentage(45)})
      .highlight_style(Style().fg(Color::White).bg(Color::Blue).bold())
      .render(buf.area(), buf, state);

  for (std::uint16_t x = 0; x < 20; ++x) {  // spacing and the unused right end included
    const tk::Cell& c = buf.at(x, 1);
    EXPECT_EQ(c.fg, Color::White) << x;
    EXPECT_EQ(c.bg, Color::Blue) << x;
    EXPECT_TRUE(tk::contains(c.modifiers, tk::Modifier::Bold)) << x;
  }
  EXPECT_EQ(buf.at(0, 0).fg, Color::Cyan);   // unselected rows keep their cells' colours
  EXPECT_EQ(buf.at(0, 0).bg, Color::Reset);
  EXPECT_EQ(buf.at(0, 2).fg, Color::Gray);   // row style under the cells
  EXPECT_EQ(buf.at(19, 2).fg, Color::Gray);  // across the whole row
  EXPECT_EQ(buf.at(10, 2).fg, Color::Green); // a cell's own colour over the row's
  EXPECT_FALSE(tk::contains(buf.at(0, 2).modifiers, tk::Modifier::Bold));
}

TEST(Table, HeaderRowStyle) {
  Buffer buf(Rect(0, 0, 10, 2));
  TableState state;
  // No body rows: only the header is drawn, and the row below stays blank.
  Table({}, {Constraint::percentage(100)})
      .header(Row({"Symbol"}, Style().fg(Color::Yellow).bold()))
      .render(buf.area(), buf, state);
  EXPECT_EQ(buf.at(0, 0).fg, Color::Yellow);
  // The header row's style reaches x 9, past the six letters of "Symbol".
  EXPECT_EQ(buf.at(9, 0).fg, Color::Yellow);
  EXPECT_EQ(buf.row_text(1), "          ");
}

}  // namespace
