// The in-memory console and its small VT interpreter (cursor moves, SGR, clear, cursor and screen modes).
#include "toolkit/terminal/test_backend.hpp"

#include <algorithm>
#include <array>

#include "toolkit/screen/unicode.hpp"

namespace tk {
namespace {

// Gives the length of a UTF-8 sequence from its lead byte. A continuation byte or an invalid lead
// counts as 1.
std::size_t utf8_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

Color palette(unsigned i) { return static_cast<Color>(i); }

}  // namespace

TestBackend::TestBackend(std::uint16_t width, std::uint16_t height)
    : size_{width, height}, screen_(Rect(0, 0, width, height)) {}

// Keeps the overlapping top-left part of the old screen and clamps the cursor into the new size; a
// zero dimension clamps it to 0.
void TestBackend::resize(std::uint16_t width, std::uint16_t height) {
  Buffer next(Rect(0, 0, width, height));
  const Rect keep = next.area().intersection(screen_.area());
  for (std::uint16_t y = keep.top(); y < keep.bottom(); ++y) {
    for (std::uint16_t x = keep.left(); x < keep.right(); ++x) next.at(x, y) = screen_.at(x, y);
  }
  screen_ = std::move(next);
  size_ = Size{width, height};
  cx_ = std::min<std::uint16_t>(cx_, width > 0 ? width - 1 : 0);
  cy_ = std::min<std::uint16_t>(cy_, height > 0 ? height - 1 : 0);
}

IoResult<> TestBackend::write(std::string_view bytes) {
  // A set fail_write_ message makes exactly one write fail with code 5 and is then cleared; the
  // bytes of that write are dropped.
  if (!fail_write_.empty()) {
    IoError e{5, std::move(fail_write_)};
    fail_write_.clear();
    return e;
  }
  pending_.append(bytes);
  return {};
}

IoResult<> TestBackend::flush() {
  // Bytes reach written_ and the emulated screen only on flush.
  written_ += pending_;
  interpret(pending_);
  pending_.clear();
  return {};
}

IoResult<> TestBackend::hide_cursor() {
  cursor_visible_ = false;
  return {};
}

IoResult<> TestBackend::show_cursor() {
  cursor_visible_ = true;
  return {};
}

IoResult<> TestBackend::enable_raw_mode() {
  raw_ = true;
  return {};
}

IoResult<> TestBackend::disable_raw_mode() {
  raw_ = false;
  return {};
}

IoResult<> TestBackend::enter_alternate_screen() {
  alternate_ = true;
  return {};
}

IoResult<> TestBackend::leave_alternate_screen() {
  alternate_ = false;
  return {};
}

// Ignores the timeout and returns queued events in order, or none at once.
IoResult<std::optional<Event>> TestBackend::poll_event(std::chrono::milliseconds) {
  if (events_.empty()) return std::optional<Event>();
  Event e = events_.front();
  events_.pop_front();
  return std::optional<Event>(e);
}

void TestBackend::put(std::string_view symbol, int width) {
  if (size_.width == 0 || size_.height == 0) return;
  // Wraps before writing a symbol that would not fit. For example, a wide symbol at column 4 of a
  // width of 5 (4+2>5) goes to column 0 of the next row, or of the same row if it is the last one.
  if (cx_ + width > size_.width) {  // autowrap, as a terminal does
    cx_ = 0;
    if (cy_ + 1 < size_.height) ++cy_;
  }
  Cell& c = screen_.at(cx_, cy_);
  c.set_symbol(symbol);
  c.fg = pen_.fg;
  c.bg = pen_.bg;
  c.modifiers = pen_.modifiers;
  // The right half of a wide symbol becomes a continuation cell with the same colours.
  if (width == 2 && cx_ + 1 < size_.width) {
    Cell& right = screen_.at(static_cast<std::uint16_t>(cx_ + 1), cy_);
    right.set_continuation();
    right.fg = pen_.fg;
    right.bg = pen_.bg;
    right.modifiers = pen_.modifiers;
  }
  // The cursor may end at the width, one past the last column, so the next put wraps.
  cx_ = static_cast<std::uint16_t>(cx_ + width);
}

void TestBackend::csi(std::string_view params, char final_byte) {
  // A leading '?' marks a private mode sequence.
  const bool priv = !params.empty() && params[0] == '?';
  if (priv) params.remove_prefix(1);
  std::array<unsigned, 16> p{};
  std::array<bool, 16> given{};
  // At most 16 parameters are kept; digits past the 16th all accumulate into the last one.
  std::size_t count = 1;
  for (char ch : params) {
    if (ch == ';') {
      if (count < p.size()) ++count;
    } else if (ch >= '0' && ch <= '9') {
      p[count - 1] = p[count - 1] * 10 + static_cast<unsigned>(ch - '0');
      given[count - 1] = true;
    } else {
      // Any byte other than a digit or ';' makes the whole sequence count as unknown.
      ++unknown_;
      return;
    }
  }
  // A missing or zero parameter takes the default, so "\x1b[H" and "\x1b[0;0H" both go to (0,0).
  auto arg = [&](std::size_t i, unsigned def) { return given[i] && p[i] != 0 ? p[i] : def; };
  const auto max_x = static_cast<unsigned>(size_.width > 0 ? size_.width - 1 : 0);
  const auto max_y = static_cast<unsigned>(size_.height > 0 ? size_.height - 1 : 0);

  if (priv) {
    if (p[0] == 25 && (final_byte == 'h' || final_byte == 'l')) {
      cursor_visible_ = final_byte == 'h';
    } else if (p[0] == 1049 && (final_byte == 'h' || final_byte == 'l')) {
      alternate_ = final_byte == 'h';
    } else {
      ++unknown_;
    }
    return;
  }
  switch (final_byte) {
    case 'H':
    case 'f':
      // Sequence positions are 1-based and are clamped into the screen.
      cy_ = static_cast<std::uint16_t>(std::min(arg(0, 1) - 1, max_y));
      cx_ = static_cast<std::uint16_t>(std::min(arg(1, 1) - 1, max_x));
      break;
    // Upward and leftward moves stop at 0 instead of wrapping the unsigned position.
    case 'A': cy_ = static_cast<std::uint16_t>(cy_ - std::min<unsigned>(arg(0, 1), cy_)); break;
    case 'B': cy_ = static_cast<std::uint16_t>(std::min(cy_ + arg(0, 1), max_y)); break;
    case 'C': cx_ = static_cast<std::uint16_t>(std::min(cx_ + arg(0, 1), max_x)); break;
    case 'D': cx_ = static_cast<std::uint16_t>(cx_ - std::min<unsigned>(arg(0, 1), cx_)); break;
    case 'G': cx_ = static_cast<std::uint16_t>(std::min(arg(0, 1) - 1, max_x)); break;
    case 'J':
      // Only the full-screen erase is understood; other erase modes count as unknown.
      if (p[0] == 2) {
        Cell blank;
        blank.bg = pen_.bg;  // erasing paints the current background
        for (std::uint16_t y = 0; y < size_.height; ++y) {
          for (std::uint16_t x = 0; x < size_.width; ++x) screen_.at(x, y) = blank;
        }
      } else {
        ++unknown_;
      }
      break;
    case 'm':
      for (std::size_t i = 0; i < count; ++i) {
        const unsigned v = p[i];
        // With no parameters p[0] is 0, so a bare SGR resets the pen.
        if (v == 0) {
          pen_ = Cell();
        } else if (v == 1) {
          pen_.modifiers = pen_.modifiers | Modifier::Bold;
        } else if (v == 22) {
          pen_.modifiers = pen_.modifiers & ~Modifier::Bold;
        } else if (v >= 30 && v <= 37) {
          pen_.fg = palette(v - 30);
        } else if (v >= 90 && v <= 97) {
          pen_.fg = palette(v - 90 + 8);
        } else if (v == 39) {
          pen_.fg = Color::Reset;
        } else if (v >= 40 && v <= 47) {
          pen_.bg = palette(v - 40);
        } else if (v >= 100 && v <= 107) {
          pen_.bg = palette(v - 100 + 8);
        } else if (v == 49) {
          pen_.bg = Color::Reset;
        } else {
          ++unknown_;
        }
      }
      break;
    default: ++unknown_; break;
  }
}

void TestBackend::interpret(std::string_view bytes) {
  // Bytes kept from the last call come first, so a sequence split across flushes is read whole.
  std::string data = partial_;
  data.append(bytes);
  partial_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const auto b = static_cast<unsigned char>(data[i]);
    if (b == 0x1b) {
      // An ESC at the very end, or a CSI with no final byte yet, stops the loop and is kept in
      // partial_ for the next call.
      if (i + 1 >= data.size()) break;
      // ESC followed by anything other than '[' skips both bytes as unknown.
      if (data[i + 1] != '[') {
        ++unknown_;
        i += 2;
        continue;
      }
      std::size_t j = i + 2;
      while (j < data.size() && !(data[j] >= 0x40 && data[j] <= 0x7e)) ++j;
      if (j >= data.size()) break;
      csi(std::string_view(data).substr(i + 2, j - i - 2), data[j]);
      i = j + 1;
      continue;
    }
    if (b == '\r') {
      cx_ = 0, ++i;
      continue;
    }
    if (b == '\n') {
      if (cy_ + 1 < size_.height) ++cy_;
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7f) {
      ++unknown_, ++i;
      continue;
    }
    const std::size_t len = utf8_length(b);
    // An incomplete UTF-8 character at the end is kept for the next call as well.
    if (i + len > data.size()) break;
    const DecodedChar d = decode_utf8(data, i);
    const std::string_view symbol = std::string_view(data).substr(i, d.length);
    const int w = char_width(d.code_point);
    // A zero-width character joins the cell left of the cursor; at column 0 it is dropped.
    if (w == 0) {
      if (cx_ > 0) screen_.at(static_cast<std::uint16_t>(cx_ - 1), cy_).append_symbol(symbol);
    } else {
      put(symbol, w);
    }
    i += d.length;
  }
  partial_.assign(data, i, std::string::npos);
}

}  // namespace tk
