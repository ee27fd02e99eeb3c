// UTF-8 validity check, used wherever outside bytes must be valid text.
#pragma once

#include <cstddef>
#include <string_view>

namespace qorvane {

bool is_valid_utf8(std::string_view bytes);

// The first `count` characters of a UTF-8 text (all of it when shorter), as
// diagnostic lines cut long server answers.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace qorvane
