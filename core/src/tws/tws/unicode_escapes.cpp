#include "tws/unicode_escapes.hpp"

#include <optional>

#include "base/utf8.hpp"

namespace qorvane::tws {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code unit of the escape at `at` ("\u" and four hex digits), or none.
std::optional<char32_t> escape_at(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  char32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    unit <<= 4;
    if (c >= '0' && c <= '9') {
      unit |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      unit |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      unit |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return unit;
}

}  // namespace

std::string decode_unicode_escapes(std::string_view text) {
  std::size_t at = text.find("\\u");
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (; at != std::string_view::npos; at = text.find("\\u", done)) {
    out.append(text.substr(done, at - done));
    const auto unit = escape_at(text, at);
    if (!unit) {
      // Not an escape TWS writes: the text keeps it as it came.
      out.append("\\u");
      done = at + 2;
      continue;
    }
    done = at + 6;
    char32_t cp = *unit;
    if (is_high_surrogate(cp)) {
      const auto low = escape_at(text, done);
      if (low && is_low_surrogate(*low)) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        done += 6;
      } else {
        // Half a character; the escape after it, if any, is read on its own.
        cp = kReplacement;
      }
    } else if (is_low_surrogate(cp)) {
      cp = kReplacement;
    }
    append_utf8(out, cp);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace qorvane::tws
