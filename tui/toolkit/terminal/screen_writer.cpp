// Minimal VT output for a frame: cursor moves chosen by byte count, colour changes by difference.
#include "toolkit/terminal/screen_writer.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <type_traits>
#include <string_view>

#include "toolkit/screen/unicode.hpp"

namespace tk {
namespace {

unsigned digits(unsigned n) {
  unsigned d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

template <class Out>
void append_number(Out& out, unsigned n) {
  char buf[12];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

// "ESC [ n X", with n left out when it is 1 (the terminal's default).
void append_csi(std::string& out, unsigned n, char final_byte) {
  out += "\x1b[";
  if (n != 1) append_number(out, n);
  out += final_byte;
}

unsigned csi_cost(unsigned n) { return n == 1 ? 3 : 3 + digits(n); }

unsigned fg_code(Color c) {
  const int i = palette_index(c);
  if (i < 0) return 39;
  return i < 8 ? 30 + static_cast<unsigned>(i) : 90 + static_cast<unsigned>(i - 8);
}

unsigned bg_code(Color c) {
  const int i = palette_index(c);
  if (i < 0) return 49;
  return i < 8 ? 40 + static_cast<unsigned>(i) : 100 + static_cast<unsigned>(i - 8);
}

// SGR parameter text built on the stack.
struct Params {
  std::array<char, 32> text{};
  std::size_t len = 0;
  void append(std::string_view s) {
    for (char ch : s) text[len++] = ch;
  }
  void add(unsigned code) {
    if (len > 0) append(";");
    char buf[4];
    const auto res = std::to_chars(buf, buf + sizeof buf, code);
    append(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  }
  std::string_view view() const { return {text.data(), len}; }
};

// Columns the terminal advances for this symbol; 0 when we cannot be sure.
unsigned symbol_width(std::string_view symbol) {
  if (symbol.size() == 1) return 1;
  const int w = char_width(decode_utf8(symbol, 0).code_point);
  return w == 1 || w == 2 ? static_cast<unsigned>(w) : 0;
}

bool has_control_bytes(std::string_view symbol) {
  for (char ch : symbol) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

}  // namespace

void ScreenWriter::forget() {
  cursor_known_ = false;
  pen_known_ = false;
}

void ScreenWriter::cleared() {
  cursor_known_ = false;
  pen_known_ = true;
  fg_ = Color::Reset;
  bg_ = Color::Reset;
  mods_ = Modifier::None;
}

void ScreenWriter::move_to(std::uint16_t x, std::uint16_t y, const Buffer& screen, std::string& out) {
  if (cursor_known_ && cx_ == x && cy_ == y) return;
  enum class Move { Cup, Cr, CrLf, Cuf, Cub, Cha, Cud, Cuu, Rewrite } best = Move::Cup;
  unsigned best_cost = (x == 0 && y == 0) ? 3 : (x == 0 ? 3 + digits(y + 1u) : 4 + digits(y + 1u) + digits(x + 1u));
  auto consider = [&](Move m, unsigned cost) {
    if (cost < best_cost) best = m, best_cost = cost;
  };
  if (cursor_known_ && cy_ == y) {
    if (x == 0) consider(Move::Cr, 1);
    consider(Move::Cha, x == 0 ? 3 : 3 + digits(x + 1u));
    if (x > cx_) {
      consider(Move::Cuf, csi_cost(x - cx_));
      // Writing the unchanged cells in between again is cheaper for short gaps,
      // when they are plain one-column cells in the colours already set.
      if (x - cx_ <= 4 && pen_known_) {
        unsigned cost = 0;
        bool ok = true;
        for (std::uint16_t gx = cx_; gx < x && ok; ++gx) {
          if (!screen.area().contains(gx, y)) {
            ok = false;
            break;
          }
          const Cell& c = screen.at(gx, y);
          ok = c.symbol().size() == 1 && !has_control_bytes(c.symbol()) && c.fg == fg_ && c.bg == bg_ &&
               c.modifiers == mods_;
          cost += 1;
        }
        if (ok) consider(Move::Rewrite, cost);
      }
    } else {
      consider(Move::Cub, csi_cost(cx_ - x));
    }
  }
  if (cursor_known_ && x == 0 && y == cy_ + 1) consider(Move::CrLf, 2);
  if (cursor_known_ && cx_ == x) {
    if (y > cy_) consider(Move::Cud, csi_cost(y - cy_));
    if (y < cy_) consider(Move::Cuu, csi_cost(cy_ - y));
  }

  switch (best) {
    case Move::Cup:
      out += "\x1b[";
      if (x != 0 || y != 0) append_number(out, y + 1u);
      if (x != 0) {
        out += ';';
        append_number(out, x + 1u);
      }
      out += 'H';
      break;
    case Move::Cr: out += '\r'; break;
    case Move::CrLf: out += "\r\n"; break;
    case Move::Cuf: append_csi(out, x - cx_, 'C'); break;
    case Move::Cub: append_csi(out, cx_ - x, 'D'); break;
    case Move::Cha: append_csi(out, x + 1u, 'G'); break;
    case Move::Cud: append_csi(out, y - cy_, 'B'); break;
    case Move::Cuu: append_csi(out, cy_ - y, 'A'); break;
    case Move::Rewrite:
      for (std::uint16_t gx = cx_; gx < x; ++gx) out += screen.at(gx, y).symbol();
      break;
  }
  cursor_known_ = true;
  cx_ = x;
  cy_ = y;
}

void ScreenWriter::set_pen(const Cell& cell, std::string& out) {
  if (pen_known_ && cell.fg == fg_ && cell.bg == bg_ && cell.modifiers == mods_) return;
  const bool bold = contains(cell.modifiers, Modifier::Bold);

  // From a full reset: "0", then every attribute that is not the default.
  Params full;
  full.add(0);
  if (bold) full.add(1);
  if (cell.fg != Color::Reset) full.add(fg_code(cell.fg));
  if (cell.bg != Color::Reset) full.add(bg_code(cell.bg));
  std::string_view chosen = full.view();

  // From what is set now: only the differences.
  Params diff;
  if (pen_known_) {
    if (bold != contains(mods_, Modifier::Bold)) diff.add(bold ? 1 : 22);
    if (cell.fg != fg_) diff.add(fg_code(cell.fg));
    if (cell.bg != bg_) diff.add(bg_code(cell.bg));
    if (diff.len < chosen.size()) chosen = diff.view();
  }
  out += "\x1b[";
  out += chosen;
  out += 'm';
  pen_known_ = true;
  fg_ = cell.fg;
  bg_ = cell.bg;
  mods_ = cell.modifiers;
}

void ScreenWriter::write_diff(const Buffer& prev, const Buffer& next, std::string& out) {
  const Rect a = next.area();
  if (a.is_empty() || a.intersection(prev.area()) != a) return;
  // Two cells are equal exactly when their bytes are, so a row that did
  // not change is passed over with one comparison (most rows of a frame
  // in which a price moved).
  static_assert(std::has_unique_object_representations_v<Cell>);
  for (std::uint16_t y = a.top(); y < a.bottom(); ++y) {
    const Cell* pc = &prev.at(a.left(), y);
    const Cell* nc = &next.at(a.left(), y);
    if (std::memcmp(nc, pc, std::size_t{a.width} * sizeof(Cell)) == 0) continue;
    for (std::uint16_t x = a.left(); x < a.right(); ++x, ++pc, ++nc) {
      const Cell& c = *nc;
      // The right half of a wide character appears when its left half is written.
      if (c == *pc || c.is_continuation()) continue;
      move_to(x, y, next, out);
      set_pen(c, out);
      const std::string_view symbol = c.symbol();
      unsigned w = symbol_width(symbol);
      if (has_control_bytes(symbol)) {
        out += "\xEF\xBF\xBD";  // never let a stray control byte reach the terminal
        w = 1;
      } else {
        out += symbol;
      }
      // Past the last column terminals differ (pending wrap), so the next write moves explicitly.
      if (w == 0 || x + w >= a.right()) {
        cursor_known_ = false;
      } else {
        cx_ = static_cast<std::uint16_t>(x + w);
      }
    }
  }
}

}  // namespace tk
