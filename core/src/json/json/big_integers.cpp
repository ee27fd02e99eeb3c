#include "json/big_integers.hpp"

#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace qorvane::json {
namespace {

struct BigInteger {
  double value;
  std::string text;
};

// The integers beyond 64 bits of the last parse on this thread.
std::vector<BigInteger>& last_big_integers() {
  thread_local std::vector<BigInteger> integers;
  return integers;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits (without sign) that lie beyond the range simdjson reads: above
// 18446744073709551615, or for a negative number above 9223372036854775808.
bool beyond_64_bits(std::string_view digits, bool negative) {
  std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// Where the integers beyond 64 bits stand in the text, outside strings:
// [begin, end) of each, sign included.
std::vector<std::pair<std::size_t, std::size_t>> find_big_integers(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < n; ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '"') {
          break;
        }
      }
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    std::size_t begin = i;
    bool negative = c == '-';
    if (negative) ++i;
    std::size_t digits = i;
    while (i < n && is_digit(text[i])) ++i;
    if (i < n && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) {
      // A real: simdjson reads its own way, whatever its size.
      while (i < n && (is_digit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' || text[i] == '+' ||
                       text[i] == '-')) {
        ++i;
      }
      continue;
    }
    if (i > digits && beyond_64_bits(text.substr(digits, i - digits), negative)) found.emplace_back(begin, i);
  }
  return found;
}

}  // namespace

simdjson::error_code parse_json_text(simdjson::dom::parser& parser, const char* data, std::size_t length,
                                     bool realloc_if_needed, simdjson::dom::element& root) {
  auto& integers = last_big_integers();
  if (!integers.empty()) integers.clear();
  auto code = parser.parse(data, length, realloc_if_needed).get(root);
  if (code != simdjson::NUMBER_ERROR) return code;

  std::string_view text(data, length);
  auto found = find_big_integers(text);
  if (found.empty()) return code;
  // Each such integer gets a fraction, which makes simdjson read it as the
  // nearest real.
  std::string written;
  written.reserve(length + 2 * found.size());
  std::size_t copied = 0;
  for (auto [begin, end] : found) {
    written.append(text.substr(copied, end - copied));
    written.append(".0");
    copied = end;
  }
  written.append(text.substr(copied));
  code = parser.parse(written).get(root);
  if (code) return code;
  for (auto [begin, end] : found) {
    double value = 0;
    std::from_chars(text.data() + begin, text.data() + end, value);
    integers.push_back({value, std::string(text.substr(begin, end - begin))});
  }
  return code;
}

const std::string* big_integer_text(double value) {
  for (const auto& integer : last_big_integers()) {
    if (integer.value == value) return &integer.text;
  }
  return nullptr;
}

}  // namespace qorvane::json
