// UTF-8 validity check, used wherever outside bytes must be valid text.
#pragma once

#include <string_view>

namespace qorvane {

bool is_valid_utf8(std::string_view bytes);

}  // namespace qorvane
