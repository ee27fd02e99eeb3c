// One character cell of the screen: its symbol (a short UTF-8 text), colours and attributes.
// The right half of a two-column character is a continuation cell with an empty symbol.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "toolkit/screen/color.hpp"
#include "toolkit/screen/style.hpp"

namespace tk {

class Cell {
 public:
  // Room for one character plus a few combining marks; more marks are dropped.
  static constexpr std::size_t kCapacity = 15;

  constexpr Cell() { sym_[0] = ' '; }

  std::string_view symbol() const { return {sym_.data(), len_}; }
  // Replaces the symbol; a text longer than kCapacity is cut at a character boundary.
  // Inline for the usual one-character symbol: every cell drawn goes through it.
  void set_symbol(std::string_view s) {
    if (s.empty() || s.size() > 4) return set_other_symbol(s);
    sym_ = {};
    for (std::size_t i = 0; i < s.size(); ++i) sym_[i] = s[i];
    len_ = static_cast<std::uint8_t>(s.size());
  }
  // Adds a combining mark to the symbol; false when there is no room.
  bool append_symbol(std::string_view s);

  bool is_continuation() const { return len_ == 0; }
  void set_continuation();

  // Lays `style` over the cell's colours and attributes (inline: every cell
  // drawn goes through it).
  void set_style(Style style) {
    if (auto c = style.foreground()) fg = *c;
    if (auto c = style.background()) bg = *c;
    modifiers = (modifiers & ~style.removed()) | style.added();
  }
  Style style() const;
  // A blank in the terminal's default colours.
  void reset() { *this = Cell(); }

  Color fg = Color::Reset;
  Color bg = Color::Reset;
  Modifier modifiers = Modifier::None;

  friend bool operator==(const Cell&, const Cell&) = default;

 private:
  void set_other_symbol(std::string_view s);

  std::array<char, kCapacity> sym_{};  // bytes past len_ stay zero so that == compares symbols
  std::uint8_t len_ = 1;
};

}  // namespace tk
