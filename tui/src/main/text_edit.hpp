// Editing helpers for the popups' text fields: characters typed in as
// UTF-8, Backspace removing one whole character, and the clean-up applied
// when a field is read.
#pragma once

#include <string>
#include <string_view>

namespace qorvane {

// Appends `c` in UTF-8.
void append_char(std::string& text, char32_t c);
// Removes the last character (all its bytes); nothing when empty.
void pop_char(std::string& text);
// Without leading and trailing white space (Unicode white space included).
std::string_view trim(std::string_view text);
// Every letter in its upper-case form (Unicode simple case mapping).
std::string to_upper(std::string_view text);
// The number of characters (code points) of UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace qorvane
