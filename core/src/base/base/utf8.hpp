// UTF-8 checked, read, cut and written: the validity check wherever outside
// bytes must be valid text, a reader of one character for texts we change
// character by character, and the encoder of the texts we decode ourselves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qorvane {

bool is_valid_utf8(std::string_view bytes);

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // in bytes, 1 to 4
};

// The character whose bytes start at `at` in `text`, only when they form
// one as is_valid_utf8 accepts it: its shortest form, no surrogate, nothing
// past U+10FFFF. None for a lone continuation byte, a lead byte C0, C1 or
// F5 to FF, an overlong form, a character cut short, or `at` past the end.
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t at);

// The first `count` characters of a UTF-8 text (all of it when shorter), as
// diagnostic lines cut long server answers.
std::string_view first_chars(std::string_view text, std::size_t count);

// Appends the UTF-8 of `code_point` to `out`: one byte below 0x80, two below
// 0x800, three below 0x10000, four above. Nothing is checked, so that text
// a caller decoded from broken bytes is written back bit for bit: a
// surrogate (0xD800 to 0xDFFF) gets its three-byte form (ED A0 80 to
// ED BF BF), and a value past 0x10FFFF, up to 0x1FFFFF (the most a
// four-byte form holds), gets the four-byte pattern with a lead byte F4 to
// F7; neither is valid UTF-8. Callers that must hand on valid text replace
// those first. Values above 0x1FFFFF do not fit; nothing decodes one.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace qorvane
