/*
 * Tests that render Paragraph into one-row and few-row buffers. They check alignment, cutting at
 * the area's edge, one line per row from the top, and one paragraph drawn over another. Columns
 * outside the render area must stay blank.
 */
#include "toolkit/widgets/paragraph.hpp"

#include <gtest/gtest.h>

namespace {

using tk::Alignment;
using tk::Buffer;
using tk::Line;
using tk::Paragraph;
using tk::Rect;

TEST(Paragraph, AlignsAndCutsWithoutWrapping) {
  struct Case {
    const char* name;
    Alignment alignment;
    const char* text;
    const char* row;
  };
  const Case cases[] = {
      {"left", Alignment::Left, "abc", "abc     "},
      {"right", Alignment::Right, "v1 ", "     v1 "},
      {"left cut at the right edge", Alignment::Left, "abcdefghij", "abcdefgh"},
      {"right but too long: starts left, cut right", Alignment::Right, "abcdefghij", "abcdefgh"},
      {"right with wide glyphs", Alignment::Right, "日本", "    日本"},
  };
  for (const auto& c : cases) {
    Buffer buf(Rect(0, 0, 10, 1));
    // The area covers x 1 to 8 of a 10-wide buffer, so columns 0 and 9 stay blank when text is
    // cut.
    Paragraph(Line(c.text)).alignment(c.alignment).render(Rect(1, 0, 8, 1), buf);
    EXPECT_EQ(buf.row_text(0), std::string(" ") + c.row + " ") << c.name;
  }
}

TEST(Paragraph, OneLinePerRowFromTheTop) {
  Buffer buf(Rect(0, 0, 4, 3));
  // The area is two rows starting at y 1: "a" goes on row 1, the empty line leaves row 2 blank,
  // and "c" and "d" are dropped.
  Paragraph({Line("a"), Line(""), Line("c"), Line("d")}).render(Rect(0, 1, 4, 2), buf);
  EXPECT_EQ(buf.row_text(0), "    ");
  EXPECT_EQ(buf.row_text(1), "a   ");
  EXPECT_EQ(buf.row_text(2), "    ");  // the third and fourth lines do not fit
}

TEST(Paragraph, SecondParagraphOverwritesTheEndOfTheFirst) {
  Buffer buf(Rect(0, 0, 12, 1));
  Paragraph(Line(" c:connect  Esc:config  q:quit")).render(buf.area(), buf);
  Paragraph(Line("v0.9 ")).alignment(Alignment::Right).render(buf.area(), buf);
  // The right-aligned "v0.9 " covers columns 7 to 11, leaving " c:conn" from the first paragraph.
  EXPECT_EQ(buf.row_text(0), " c:connv0.9 ");
}

}  // namespace
