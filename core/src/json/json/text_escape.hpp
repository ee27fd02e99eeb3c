// Quoting of texts: as JSON strings (written form) and in the debug form of
// diagnostic lines and reading errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qorvane::json {

// A JSON string: the double quote, the backslash and control characters are
// escaped; every other character is written as it is.
void append_json_string(std::string_view text, std::string& out);

// A quoted text with backslash escapes, as diagnostic lines show texts: "a\"b".
void append_debug_string(std::string_view text, std::string& out);
std::string debug_string(std::string_view text);
// None, or Some("text").
std::string debug_opt_string(const std::optional<std::string>& text);
// None, or Some(1.5).
std::string debug_opt_real(const std::optional<double>& value);

}  // namespace qorvane::json
