// A patch of colours and attributes applied to cells.
// Whatever a Style leaves unset keeps the value already in the cell, so styles stack.
#pragma once

#include <optional>

#include "toolkit/screen/color.hpp"

namespace tk {

class Style {
 public:
  constexpr Style() = default;

  constexpr Style fg(Color c) const { Style s = *this; s.fg_ = c; return s; }
  constexpr Style bg(Color c) const { Style s = *this; s.bg_ = c; return s; }
  constexpr Style add_modifier(Modifier m) const {
    Style s = *this;
    s.add_ = s.add_ | m;
    s.sub_ = s.sub_ & ~m;
    return s;
  }
  constexpr Style remove_modifier(Modifier m) const {
    Style s = *this;
    s.sub_ = s.sub_ | m;
    s.add_ = s.add_ & ~m;
    return s;
  }
  constexpr Style bold() const { return add_modifier(Modifier::Bold); }

  constexpr std::optional<Color> foreground() const { return fg_; }
  constexpr std::optional<Color> background() const { return bg_; }
  constexpr Modifier added() const { return add_; }
  constexpr Modifier removed() const { return sub_; }

  // `other` laid over this one: what `other` sets wins, what it leaves unset stays.
  constexpr Style patch(Style other) const {
    Style s = *this;
    if (other.fg_) s.fg_ = other.fg_;
    if (other.bg_) s.bg_ = other.bg_;
    s.add_ = (s.add_ & ~other.sub_) | other.add_;
    s.sub_ = (s.sub_ & ~other.add_) | other.sub_;
    return s;
  }

  friend constexpr bool operator==(const Style&, const Style&) = default;

 private:
  std::optional<Color> fg_;
  std::optional<Color> bg_;
  Modifier add_ = Modifier::None;
  Modifier sub_ = Modifier::None;
};

}  // namespace tk
