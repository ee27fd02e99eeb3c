// Colours and text attributes of one terminal cell.
// The sixteen named colours carry their palette index; Reset means the terminal's own default.
#pragma once

#include <cstdint>

namespace tk {

enum class Color : std::uint8_t {
  Black = 0,
  Red = 1,
  Green = 2,
  Yellow = 3,
  Blue = 4,
  Magenta = 5,
  Cyan = 6,
  Gray = 7,
  DarkGray = 8,
  LightRed = 9,
  LightGreen = 10,
  LightYellow = 11,
  LightBlue = 12,
  LightMagenta = 13,
  LightCyan = 14,
  White = 15,
  Reset = 255,
};

// Palette index 0..15, or -1 for Reset.
constexpr int palette_index(Color c) { return c == Color::Reset ? -1 : static_cast<int>(c); }

// A set of text attributes. Only bold is drawn by the screens that use this toolkit.
enum class Modifier : std::uint8_t {
  None = 0,
  Bold = 1 << 0,
};

constexpr Modifier operator|(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifier operator&(Modifier a, Modifier b) {
  return static_cast<Modifier>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr Modifier operator~(Modifier a) { return static_cast<Modifier>(~static_cast<std::uint8_t>(a)); }
constexpr bool contains(Modifier set, Modifier flag) { return (set & flag) == flag && flag != Modifier::None; }

}  // namespace tk
