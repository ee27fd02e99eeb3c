/*
 * Checks that Clear resets every cell of its area to a default Cell and leaves the neighbours
 * alone. A Block drawn over it must keep the inside blank.
 */
#include "toolkit/widgets/clear.hpp"

#include <gtest/gtest.h>

#include "toolkit/widgets/block.hpp"

namespace {

TEST(Clear, BlanksTheAreaUnderAPopupInDefaultColours) {
  tk::Buffer buf(tk::Rect(0, 0, 6, 3));
  for (std::uint16_t y = 0; y < 3; ++y) {
    buf.set_string(0, y, "xxxxxx", tk::Style().fg(tk::Color::Red).bg(tk::Color::Blue).bold(), 6);
  }
  const tk::Rect popup(1, 0, 4, 3);
  tk::Clear{}.render(popup, buf);
  for (std::uint16_t y = 0; y < 3; ++y) {
    for (std::uint16_t x = 1; x < 5; ++x) EXPECT_EQ(buf.at(x, y), tk::Cell()) << x << "," << y;
    EXPECT_EQ(buf.at(0, y).symbol(), "x");
    EXPECT_EQ(buf.at(5, y).bg, tk::Color::Blue);
  }
  // The border only replaces edge cells; the cleared inside is left as it was.
  tk::Block().border_style(tk::Style().fg(tk::Color::Cyan)).render(popup, buf);
  EXPECT_EQ(buf.row_text(1), "x│  │x");
  EXPECT_EQ(buf.at(2, 1), tk::Cell());  // the inside stays blank, not blue
}

}  // namespace
