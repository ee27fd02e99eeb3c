// UTF-8 decoding and encoding, and the number of terminal columns a character takes.
// Box-drawing, arrows, dashes and other glyphs of ambiguous East-Asian width count as one column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tk {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

struct DecodedChar {
  char32_t code_point;  // kReplacementChar for a malformed or cut-off sequence
  std::size_t length;   // bytes taken from the text, at least 1
};

// Decodes the code point starting at `pos` (which must be < text.size()).
DecodedChar decode_utf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `c` (invalid code points become U+FFFD).
void append_utf8(std::string& out, char32_t c);

// Columns a code point occupies: 0 for combining marks, zero-width and control
// characters, 2 for wide East-Asian characters and wide emoji, else 1.
int char_width(char32_t c);

// True for code points that must never reach the terminal (C0, DEL, C1).
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// Sum of char_width over the text.
std::size_t display_width(std::string_view text);

}  // namespace tk
