/*
 * Checks UTF-8 validity by handing the bytes to simdjson's validator.
 */
#include "utf8.hpp"

#include <simdjson.h>

namespace qorvane {

bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

}  // namespace qorvane
