/*
 * Checks Style::patch and how a Cell takes on a style. An overlay changes only what it names, so
 * unset colours and modifiers keep the base's values, and adding or removing a modifier replaces
 * the opposite choice. It also checks the palette index each named colour carries.
 */
#include "toolkit/screen/style.hpp"

#include <gtest/gtest.h>

#include "toolkit/screen/cell.hpp"

namespace {

using tk::Color;
using tk::Modifier;
using tk::Style;

TEST(Style, PatchKeepsWhatTheOverlayLeavesUnset) {
  struct Case {
    const char* name;
    Style base;
    Style overlay;
    Style expected;
  };
  // A removal survives the patch as a removal rather than just clearing Bold, so the result
  // compares equal to a style holding only that removal.
  const Case cases[] = {
      {"empty overlay changes nothing", Style().fg(Color::Red).bold(), Style(), Style().fg(Color::Red).bold()},
      {"overlay colour wins", Style().fg(Color::Red).bg(Color::Blue), Style().fg(Color::Cyan),
       Style().fg(Color::Cyan).bg(Color::Blue)},
      {"bold is added", Style().fg(Color::Gray), Style().bold(), Style().fg(Color::Gray).bold()},
      {"removal cancels an earlier add", Style().bold(), Style().remove_modifier(Modifier::Bold),
       Style().remove_modifier(Modifier::Bold)},
      {"add cancels an earlier removal", Style().remove_modifier(Modifier::Bold), Style().bold(), Style().bold()},
      {"reset is a colour like any other", Style().fg(Color::Red), Style().fg(Color::Reset),
       Style().fg(Color::Reset)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.base.patch(c.overlay), c.expected) << c.name;
}

TEST(Style, PatchOntoCellLeavesUnsetParts) {
  tk::Cell cell;
  cell.set_style(Style().fg(Color::Yellow).bg(Color::Blue).bold());
  // This call names only fg, so the bg and Bold set by the first call remain on the cell.
  cell.set_style(Style().fg(Color::White));
  EXPECT_EQ(cell.fg, Color::White);
  EXPECT_EQ(cell.bg, Color::Blue);
  EXPECT_TRUE(tk::contains(cell.modifiers, Modifier::Bold));
  cell.set_style(Style().remove_modifier(Modifier::Bold));
  EXPECT_FALSE(tk::contains(cell.modifiers, Modifier::Bold));
  // The style read back from the cell has Bold simply absent, not recorded as a removal.
  EXPECT_EQ(cell.style(), Style().fg(Color::White).bg(Color::Blue));
}

TEST(Color, CarriesPaletteIndex) {
  EXPECT_EQ(tk::palette_index(Color::Black), 0);
  EXPECT_EQ(tk::palette_index(Color::Blue), 4);
  EXPECT_EQ(tk::palette_index(Color::Cyan), 6);
  EXPECT_EQ(tk::palette_index(Color::DarkGray), 8);
  EXPECT_EQ(tk::palette_index(Color::LightRed), 9);
  EXPECT_EQ(tk::palette_index(Color::White), 15);
  EXPECT_EQ(tk::palette_index(Color::Reset), -1);
}

}  // namespace
