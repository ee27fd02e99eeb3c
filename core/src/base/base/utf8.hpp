// UTF-8 checked, cut and written: the validity check wherever outside bytes
// must be valid text, and the encoder of the texts we decode ourselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qorvane {

bool is_valid_utf8(std::string_view bytes);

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
