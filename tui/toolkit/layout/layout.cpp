// The constraint split of rectangles into rows and columns.
#include "toolkit/layout/layout.hpp"

#include <algorithm>

namespace tk {

Layout Layout::vertical(std::initializer_list<Constraint> constraints) {
  return Layout(Direction::Vertical, std::span<const Constraint>(constraints.begin(), constraints.size()));
}

Layout Layout::horizontal(std::initializer_list<Constraint> constraints) {
  return Layout(Direction::Horizontal, std::span<const Constraint>(constraints.begin(), constraints.size()));
}

Layout::Layout(Direction direction, std::span<const Constraint> constraints) : direction_(direction) {
  // Constraints past kCapacity are dropped without notice.
  count_ = std::min(constraints.size(), Rects::kCapacity);
  std::copy_n(constraints.begin(), count_, constraints_.begin());
}

Rects Layout::split(Rect area) const {
  Rects out;
  if (count_ == 0) return out;
  const bool vertical = direction_ == Direction::Vertical;
  const std::uint32_t total = vertical ? area.height : area.width;
  // n parts have n - 1 gaps between them; count_ is at least 1 here, so the subtraction cannot
  // wrap.
  const std::uint32_t gaps = std::uint32_t{spacing_} * static_cast<std::uint32_t>(count_ - 1);
  const std::uint32_t room = total > gaps ? total - gaps : 0;

  std::array<std::uint32_t, Rects::kCapacity> size{};
  std::uint32_t left = room;
  auto take = [&left](std::uint32_t wanted) {
    const std::uint32_t got = std::min(wanted, left);
    left -= got;
    return got;
  };

  // Steps 2 and 3: fixed parts in order.
  std::uint32_t running_percent = 0;
  std::uint32_t rounded_before = 0;
  std::size_t min_parts = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const Constraint c = constraints_[i];
    switch (c.kind) {
      case Constraint::Kind::Length:
        size[i] = take(c.value);
        break;
      case Constraint::Kind::Percentage: {
        running_percent += std::min<std::uint32_t>(c.value, 100);
        // Example: room 10 with 33, 33 and 34 percent gives running roundings of 3, 7 and 10, so
        // the parts get 3, 4 and 3 and fill the room exactly.
        const std::uint32_t rounded = (room * running_percent + 50) / 100;
        // running_percent only grows, so rounded is never below rounded_before and the difference
        // cannot wrap; take still cuts it to what is left.
        size[i] = take(rounded - rounded_before);
        rounded_before = rounded;
        break;
      }
      case Constraint::Kind::Min:
        ++min_parts;
        break;
    }
  }

  // Step 4: minimums in order, then the rest shared.
  if (min_parts > 0) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (constraints_[i].kind == Constraint::Kind::Min) size[i] = take(constraints_[i].value);
    }
    // Example: 7 cells left over two Min parts gives share 3 and extra 1, so the first Min part
    // gets 4 more cells and the second 3.
    const std::uint32_t share = left / static_cast<std::uint32_t>(min_parts);
    std::uint32_t extra = left % static_cast<std::uint32_t>(min_parts);
    for (std::size_t i = 0; i < count_; ++i) {
      if (constraints_[i].kind != Constraint::Kind::Min) continue;
      size[i] += share + (extra > 0 ? 1 : 0);
      if (extra > 0) --extra;
    }
  }

  // Step 5: placement.
  const std::uint32_t start = vertical ? area.y : area.x;
  const std::uint32_t end = start + total;
  std::uint32_t pos = start;
  for (std::size_t i = 0; i < count_; ++i) {
    // Clamping at to end gives a part that starts past the area's end size 0 at the end, instead
    // of a position outside the area.
    const std::uint32_t at = std::min(pos, end);
    const std::uint32_t len = std::min(size[i], end - at);
    if (vertical) {
      out.push_back(Rect(area.x, static_cast<std::uint16_t>(at), area.width, static_cast<std::uint16_t>(len)));
    } else {
      out.push_back(Rect(static_cast<std::uint16_t>(at), area.y, static_cast<std::uint16_t>(len), area.height));
    }
    // pos may pass end once spacing is added; the clamp above catches that for the next part.
    pos = at + len + spacing_;
  }
  return out;
}

}  // namespace tk
