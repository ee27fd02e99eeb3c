// Splits a rectangle into rows or columns by a list of size constraints.
// The split is exact, in order and deterministic, also when the space is too small.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "toolkit/layout/rect.hpp"

namespace tk {

struct Constraint {
  enum class Kind : std::uint8_t { Length, Min, Percentage };
  Kind kind = Kind::Length;
  std::uint16_t value = 0;

  static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
  static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
  // Values above 100 count as 100.
  static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }

  friend constexpr bool operator==(const Constraint&, const Constraint&) = default;
};

enum class Direction : std::uint8_t { Vertical, Horizontal };

// The parts of one split, in constraint order (no allocation).
class Rects {
 public:
  static constexpr std::size_t kCapacity = 32;
  std::size_t size() const { return count_; }
  const Rect& operator[](std::size_t i) const { return rects_[i]; }
  const Rect* begin() const { return rects_.data(); }
  const Rect* end() const { return rects_.data() + count_; }
  void push_back(Rect r) {
    if (count_ < kCapacity) rects_[count_++] = r;
  }

 private:
  std::array<Rect, kCapacity> rects_{};
  std::size_t count_ = 0;
};

// How the sizes are found, along the split axis of length L with n parts and
// `spacing` cells between neighbours:
//  1. The room to share is R = L - spacing * (n - 1), or 0 when that is negative.
//  2. Percentages are of R, rounded so that percentages adding up to 100 fill R
//     exactly: part i of the percentages gets round(R * P_i / 100) - round(R * P_(i-1) / 100)
//     where P_i is the running sum of the percentages up to and including i.
//  3. Length and Percentage parts then take their size in list order, each cut to
//     what is still unused of R (so later parts shrink first when space is short).
//  4. Min parts, in list order, take their minimum from what is left (cut the same
//     way); what is still left after that is shared evenly among the Min parts, the
//     earlier ones getting one more when it does not divide evenly.
//  5. Parts are placed one after the other from the start of the area with the
//     spacing between them; room nobody took stays empty at the end. A part that
//     would start past the area's end gets size 0 at the end. Nothing is ever
//     larger than the area or negative.
// At most Rects::kCapacity constraints are used; further ones are ignored.
class Layout {
 public:
  static Layout vertical(std::initializer_list<Constraint> constraints);
  static Layout horizontal(std::initializer_list<Constraint> constraints);
  Layout(Direction direction, std::span<const Constraint> constraints);

  Layout& spacing(std::uint16_t cells) {
    spacing_ = cells;
    return *this;
  }

  Rects split(Rect area) const;

 private:
  Direction direction_;
  std::array<Constraint, Rects::kCapacity> constraints_{};
  std::size_t count_ = 0;
  std::uint16_t spacing_ = 0;
};

}  // namespace tk
