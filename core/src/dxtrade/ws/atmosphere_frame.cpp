#include "dxtrade/ws/atmosphere_frame.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "debug.hpp"
#include "json/json_value.hpp"
#include "json/record_reader.hpp"

namespace qorvane::dxtrade {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t plain_bar(std::string_view text, std::size_t from) {
  if (from >= text.size()) return text.size();
  const void* bar = std::memchr(text.data() + from, '|', text.size() - from);
  return bar ? static_cast<std::size_t>(static_cast<const char*>(bar) - text.data()) : text.size();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A part whose first non-blank character opens an object or an array.
bool opens_json(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (is_blank(text[i])) continue;
    return text[i] == '{' || text[i] == '[';
  }
  return false;
}

// Scanning state of JSON text: inside a string or not, and the position of
// the byte a backslash escapes (skipped whatever it is).
struct StringScan {
  bool in_string = false;
  std::size_t escaped = npos;

  // True when `c` at `pos` is a "|" outside strings.
  bool is_cut(char c, std::size_t pos) {
    if (pos == escaped) return false;
    if (in_string) {
      if (c == '\\') {
        escaped = pos + 1;
      } else if (c == '"') {
        in_string = false;
      }
      return false;
    }
    if (c == '"') in_string = true;
    return c == '|';
  }
};

// The first "|" outside JSON strings at or after `from`; npos when the text
// ends inside a string.
std::size_t string_aware_bar(std::string_view text, std::size_t from) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::size_t i = from;
  StringScan scan;
#if defined(__SSE2__)
  // Sixteen bytes at a time; only quotes, backslashes and bars are looked at.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i bar = _mm_set1_epi8('|');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmpeq_epi8(v, bar))));
    while (special) {
      std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(special));
      special &= special - 1;
      if (scan.is_cut(p[pos], pos)) return pos;
    }
  }
#endif
  for (; i < n; ++i) {
    char c = p[i];
    if ((c == '"' || c == '\\' || c == '|') && scan.is_cut(c, i)) return i;
  }
  return scan.in_string ? npos : n;
}

bool all_digits(std::string_view part) {
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_tracking_id(std::string_view part) {
  if (part.size() != 36) return false;
  for (char c : part) {
    bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!ok) return false;
  }
  return true;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += !is_continuation(c);
  return count;
}

// The first `limit` characters (not bytes) of the text.
std::string_view first_chars(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == limit) return text.substr(0, i);
    ++seen;
  }
  return text;
}

void dropped_part_line(std::string_view part, const std::string& error) {
  debug_line([&] {
    if (part.front() == '{') {
      return fmt::format("[ws] Failed to parse envelope: {} | raw: {}", error, first_chars(part, 300));
    }
    return fmt::format("[ws] Non-JSON frame part ({} chars): {}", char_count(part), first_chars(part, 200));
  });
}

}  // namespace

std::size_t atmosphere_part_end(std::string_view text, std::size_t from) {
  if (!opens_json(text, from)) return plain_bar(text, from);
  std::size_t end = string_aware_bar(text, from);
  return end == npos ? plain_bar(text, from) : end;
}

bool StreamParser::parse_part(std::string_view frame, std::size_t from, std::size_t end,
                              simdjson::dom::element& root, std::string& error) {
  // simdjson reads a little past a document: inside the frame the bytes
  // after the part serve, and only a part near the frame's end is copied.
  bool copy = end + simdjson::SIMDJSON_PADDING > frame.size();
  auto code = parser_.parse(frame.data() + from, end - from, copy).get(root);
  if (code) error = simdjson::error_message(code);
  return !code;
}

AtmosphereFrame StreamParser::split(std::string_view frame) {
  AtmosphereFrame out;
  std::size_t from = 0;
  std::string error;
  for (;;) {
    // Cut at the next "|" first. Text up to it that reads as a whole JSON
    // value ends outside any string, so the cut stands; only when it does
    // not read is the part looked for again past "|" inside strings.
    std::size_t end = plain_bar(frame, from);
    std::string_view part = frame.substr(from, end - from);
    if (part.empty() || all_digits(part)) {
      // empty, or a message-size prefix
    } else if (!out.tracking_id && is_tracking_id(part)) {
      out.tracking_id.emplace(part);
    } else {
      simdjson::dom::element root;
      bool read = parse_part(frame, from, end, root, error);
      if (!read && opens_json(frame, from)) {
        std::size_t whole = atmosphere_part_end(frame, from);
        if (whole != end) {
          end = whole;
          part = frame.substr(from, end - from);
          read = parse_part(frame, from, end, root, error);
        }
      }
      if (!read) {
        dropped_part_line(part, error);
      } else if (auto envelope = read_ws_envelope(root); !envelope) {
        dropped_part_line(part, envelope.error().message());
      } else {
        debug_line([&] {
          std::string account;
          json::append_compact(envelope->accountId, account);
          return fmt::format("[ws] Got message type={} accountId={}", envelope->type, account);
        });
        out.messages.push_back(parse_stream_message(std::move(*envelope)));
      }
    }
    if (end >= frame.size()) break;
    from = end + 1;
  }
  return out;
}

AtmosphereFrame split_atmosphere_frame(std::string_view frame) {
  thread_local StreamParser parser;
  return parser.split(frame);
}

}  // namespace qorvane::dxtrade
