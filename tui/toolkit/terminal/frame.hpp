// One frame being drawn: the buffer covering the whole screen, and where to show the cursor, if anywhere.
// Widgets render into it; the terminal then writes only what differs from the previous frame.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/buffer.hpp"

namespace tk {

struct CursorPosition {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend constexpr bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

class Frame {
 public:
  explicit Frame(Buffer& buffer) : buffer_(buffer) {}

  Rect area() const { return buffer_.area(); }
  Buffer& buffer() { return buffer_; }

  template <class Widget>
  void render_widget(const Widget& widget, Rect area) {
    widget.render(area, buffer_);
  }
  template <class Widget, class State>
  void render_stateful_widget(const Widget& widget, Rect area, State& state) {
    widget.render(area, buffer_, state);
  }

  // Shows the cursor at (x, y) after this frame; without this call it stays hidden.
  void set_cursor(std::uint16_t x, std::uint16_t y) { cursor_ = CursorPosition{x, y}; }
  std::optional<CursorPosition> cursor() const { return cursor_; }

 private:
  Buffer& buffer_;
  std::optional<CursorPosition> cursor_;
};

}  // namespace tk
