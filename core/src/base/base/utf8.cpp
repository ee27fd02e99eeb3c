#include "base/utf8.hpp"

#include <simdjson.h>

namespace qorvane {

bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

std::string_view first_chars(std::string_view text, std::size_t count) {
  // A character starts at every byte that is not a continuation byte.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count-- == 0) return text.substr(0, i);
  }
  return text;
}

}  // namespace qorvane
