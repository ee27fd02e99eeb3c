// A rectangle of terminal cells: column x, row y, width and height.
// Rectangles never reach past column or row 65535; every operation keeps that so.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tk {

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  constexpr Rect() = default;
  // Width and height are cut so that the rectangle ends at 65535 at the latest.
  constexpr Rect(std::uint16_t x_, std::uint16_t y_, std::uint16_t w, std::uint16_t h)
      : x(x_), y(y_),
        width(static_cast<std::uint16_t>(std::min<unsigned>(w, 0xFFFFu - x_))),
        height(static_cast<std::uint16_t>(std::min<unsigned>(h, 0xFFFFu - y_))) {}

  constexpr std::uint16_t left() const { return x; }
  constexpr std::uint16_t top() const { return y; }
  constexpr std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }    // one past
  constexpr std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }  // one past
  constexpr std::uint32_t area() const { return std::uint32_t{width} * height; }
  constexpr bool is_empty() const { return width == 0 || height == 0; }
  constexpr bool contains(std::uint16_t cx, std::uint16_t cy) const {
    return cx >= x && cx < right() && cy >= y && cy < bottom();
  }

  // The common part of both; an empty rectangle (at the later corner) when they do not meet.
  constexpr Rect intersection(const Rect& o) const {
    const std::uint16_t l = std::max(x, o.x);
    const std::uint16_t t = std::max(y, o.y);
    const std::uint16_t r = std::max(l, std::min(right(), o.right()));
    const std::uint16_t b = std::max(t, std::min(bottom(), o.bottom()));
    return Rect(l, t, static_cast<std::uint16_t>(r - l), static_cast<std::uint16_t>(b - t));
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tk
