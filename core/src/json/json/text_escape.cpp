/*
 * Quotes texts in two forms. The JSON written form escapes only the double quote, the backslash
 * and bytes below 0x20, so bytes of 0x80 and above, and with them whole UTF-8 sequences, pass
 * through unchanged. The debug form also escapes 0x7f, writes NUL as \0 and puts other control
 * bytes in braces. The optional helpers wrap the debug form in Some(...) or give None.
 */
#include "json/text_escape.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "json/number_text.hpp"

namespace qorvane::json {

namespace {

// Built at compile time; indexing by unsigned char keeps every byte value within the 256 entries.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

inline bool needs_escape(unsigned char c) { return kNeedsEscape[c]; }

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  // Most texts (keys, symbols, codes) need no escape: they go in as one
  // piece with their quotes, one growth check instead of three.
  std::size_t first = 0;
  while (first < text.size() && !needs_escape(static_cast<unsigned char>(text[first]))) ++first;
  if (first == text.size()) {
    std::size_t at = out.size();
    // One resize covers the text and both quotes: appending BTC to an empty out gives a size of 5.
    out.resize(at + text.size() + 2);
    char* p = out.data() + at;
    p[0] = '"';
    // Skipped for an empty text, whose data pointer may be null.
    if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
    p[text.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  // Starts at 0, not at first, so the clean prefix before the first escape goes out with that
  // escape's flush.
  std::size_t run = 0;  // start of the current run of characters needing no escape
  for (std::size_t i = first; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    // Flushes the clean run before the escape is written, which keeps the bytes in order.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default: fmt::format_to(std::back_inserter(out), "\\u{:04x}", c); break;
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_debug_string(std::string_view text, std::string& out) {
  out.push_back('"');
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7f) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string debug_string(std::string_view text) {
  std::string s;
  append_debug_string(text, s);
  return s;
}

std::string debug_opt_string(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string s = "Some(";
  append_debug_string(*text, s);
  s.push_back(')');
  return s;
}

std::string debug_opt_real(const std::optional<double>& value) {
  if (!value) return "None";
  std::string s = "Some(";
  append_real_debug(*value, s);
  s.push_back(')');
  return s;
}

}  // namespace qorvane::json
