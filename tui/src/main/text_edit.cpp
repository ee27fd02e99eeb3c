/*
 * Works on UTF-8 byte strings: decode_utf8 and append_utf8 convert between bytes and code points,
 * char_start_before steps back over continuation bytes, and upper-casing beyond ASCII goes through
 * a C.UTF-8 locale created on first use.
 */
#include "main/text_edit.hpp"

#include <locale.h>
#include <wctype.h>

#include "toolkit/screen/unicode.hpp"

namespace qorvane {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The range U+2000 to U+200A covers the remaining white-space code points not listed above.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_continuation_byte(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// The start of the character that ends at `end` (exclusive).
std::size_t char_start_before(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && is_continuation_byte(text[i]) && end - i < 4) --i;
  return i;
}

locale_t utf8_locale() {
  // Created once. When C.UTF-8 is unavailable the locale is null, and to_upper then maps only
  // ASCII letters.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

void append_char(std::string& text, char32_t c) { tk::append_utf8(text, c); }

void pop_char(std::string& text) {
  if (text.empty()) return;
  text.erase(char_start_before(text, text.size()));
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = tk::decode_utf8(text, begin);
    if (!is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = char_start_before(text, end);
    if (!is_white_space(tk::decode_utf8(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string to_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t loc = utf8_locale();
  for (std::size_t i = 0; i < text.size();) {
    const auto d = tk::decode_utf8(text, i);
    char32_t c = d.code_point;
    if (c >= U'a' && c <= U'z') {
      c = c - U'a' + U'A';
    } else if (c >= 0x80 && loc != static_cast<locale_t>(0)) {
      c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
    }
    // Invalid bytes and characters with no upper-case form are copied as their original bytes, so
    // malformed input is not rewritten into replacement characters.
    if (d.code_point == tk::kReplacementChar || c == d.code_point) {
      out.append(text.substr(i, d.length));  // unchanged bytes stay as they were
    } else {
      tk::append_utf8(out, c);
    }
    i += d.length;
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Each byte that is not a continuation byte counts as one character; stray continuation bytes
  // count as none.
  for (char b : text)
    if (!is_continuation_byte(b)) ++n;
  return n;
}

}  // namespace qorvane
