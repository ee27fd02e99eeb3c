// A box drawn with plain box-drawing lines around an area, with an optional title in its top border.
// inner() gives the area left inside the borders for the box's content.
#pragma once

#include <cstdint>
#include <utility>

#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/buffer.hpp"
#include "toolkit/screen/style.hpp"
#include "toolkit/screen/text.hpp"

namespace tk {

enum class Borders : std::uint8_t {
  None = 0,
  Top = 1 << 0,
  Right = 1 << 1,
  Bottom = 1 << 2,
  Left = 1 << 3,
  All = 0x0F,
};

constexpr Borders operator|(Borders a, Borders b) {
  return static_cast<Borders>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool contains(Borders set, Borders side) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(side)) != 0;
}

// tk::Block().border_style(tk::Style().fg(tk::Color::Cyan)).title(tk::Line(" Orders "))
// Borders on all sides unless borders() says otherwise.
class Block {
 public:
  Block& borders(Borders b) & { borders_ = b; return *this; }
  Block&& borders(Borders b) && { borders_ = b; return std::move(*this); }
  Block& border_style(Style s) & { border_style_ = s; return *this; }
  Block&& border_style(Style s) && { border_style_ = s; return std::move(*this); }
  // Drawn from the second column of the top row, over the border, in the border
  // style patched by the title's own styles; cut before the top-right corner.
  Block& title(Line t) & { title_ = std::move(t); return *this; }
  Block&& title(Line t) && { title_ = std::move(t); return std::move(*this); }

  // The area less one cell on each side that has a border (and less the top
  // row when there is a title but no top border).
  Rect inner(Rect area) const;
  void render(Rect area, Buffer& buf) const;

 private:
  Borders borders_ = Borders::All;
  Style border_style_;
  Line title_;
};

}  // namespace tk
