#include "dxtrade/ws/atmosphere_frame.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/debug.hpp"
#include "json/big_integers.hpp"
#include "json/json_value.hpp"
#include "json/record_reader.hpp"
#include "base/utf8.hpp"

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

// Where a walk over JSON text stopped: at the first "|" met outside
// strings, or at the end of the stretch walked.
struct Walk {
  std::size_t stop;
  bool in_string;
  // The last backslash met outside strings, npos when none: no JSON text
  // holds one there, so text that has one never reads.
  std::size_t stray_backslash = npos;
};

// Walks text[from, to), starting inside a string or not, up to the first
// "|" outside strings. A backslash inside a string takes the next byte
// whatever it is. Only quotes, backslashes and bars are looked at, sixteen
// bytes at a time where SSE2 is there.
Walk walk(std::string_view text, std::size_t from, std::size_t to, bool in_string) {
  const char* p = text.data();
  Walk w{to, in_string};
  std::size_t escaped = npos;  // the byte a backslash in a string takes
  auto stops_at = [&](std::size_t pos) {
    if (pos == escaped) return false;
    char c = p[pos];
    if (w.in_string) {
      if (c == '\\') escaped = pos + 1;
      if (c == '"') w.in_string = false;
      return false;
    }
    if (c == '"') w.in_string = true;
    if (c == '\\') w.stray_backslash = pos;
    return c == '|';
  };
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i bar = _mm_set1_epi8('|');
  for (; i + 16 <= to; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmpeq_epi8(v, bar))));
    while (special) {
      std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(special));
      special &= special - 1;
      if (stops_at(pos)) {
        w.stop = pos;
        return w;
      }
    }
  }
#endif
  for (; i < to; ++i) {
    char c = p[i];
    if ((c == '"' || c == '\\' || c == '|') && stops_at(i)) {
      w.stop = i;
      return w;
    }
  }
  return w;
}

// The walk that goes on past a "|" inside a string: right after such a bar
// it is always inside a string, so every part that reaches one continues on
// the same walk. Kept per frame, it is walked once, however many parts ask.
class StringTrack {
 public:
  explicit StringTrack(std::string_view text) : text_(text) {}

  // The walk from `from` (just after a "|" that stood inside a string) to
  // the first "|" outside strings. `from` only grows between calls.
  const Walk& from(std::size_t from) {
    if (!known_ || from < from_ || from > walk_.stop) {
      walk_ = walk(text_, from, text_.size(), true);
      from_ = from;
      known_ = true;
    }
    return walk_;
  }

 private:
  std::string_view text_;
  Walk walk_{0, false};
  std::size_t from_ = 0;
  bool known_ = false;
};

// Where the part starting at `from`, whose plain cut ends at `bar`, ends
// when "|" inside strings do not cut: npos when it has no such end (it
// ends outside strings at `bar`, or runs to the end of the frame inside a
// string), or when text up to that end could never read as JSON.
std::size_t string_aware_end(std::string_view text, std::size_t from, std::size_t bar, StringTrack& track) {
  Walk own = walk(text, from, bar, false);
  if (!own.in_string || bar >= text.size() || own.stray_backslash != npos) return npos;
  const Walk& rest = track.from(bar + 1);
  if (rest.in_string) return npos;
  if (rest.stray_backslash != npos && rest.stray_backslash > bar) return npos;
  return rest.stop;
}

// The last non-blank byte closes what the first one opens: a cheap test
// that lets most broken parts go without a parse.
bool may_be_whole(std::string_view part) {
  std::size_t first = 0, last = part.size();
  while (first < last && is_blank(part[first])) ++first;
  while (last > first && is_blank(part[last - 1])) --last;
  if (last - first < 2) return false;
  char open = part[first], close = part[last - 1];
  return (open == '{' && close == '}') || (open == '[' && close == ']');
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
  std::size_t bar = plain_bar(text, from);
  if (!opens_json(text, from)) return bar;
  Walk w = walk(text, from, text.size(), false);
  return w.in_string ? bar : w.stop;
}

bool StreamParser::parse_part(std::string_view frame, std::size_t from, std::size_t end,
                              simdjson::dom::element& root, std::string& error) {
  // simdjson reads a little past a document: inside the frame the bytes
  // after the part serve (with those the caller says may be read past the
  // frame), and only a part too near the end is copied, into a buffer kept
  // from frame to frame.
  const char* data = frame.data() + from;
  const std::size_t length = end - from;
  if (end + simdjson::SIMDJSON_PADDING > frame.size() + readable_past_) {
    padded_.assign(data, length);
    padded_.resize(length + simdjson::SIMDJSON_PADDING);
    data = padded_.data();
  }
  auto code = json::parse_json_text(parser_, data, length, false, root);
  if (code) error = simdjson::error_message(code);
  return !code;
}

AtmosphereFrame StreamParser::split(std::string_view frame) {
  AtmosphereFrame out;
  split(frame, out);
  return out;
}

void StreamParser::split(std::string_view frame, AtmosphereFrame& out, std::size_t readable_past) {
  out.tracking_id.reset();
  out.messages.clear();
  readable_past_ = readable_past;
  StringTrack track(frame);
  std::size_t from = 0;
  std::string error;
  const bool debug = debug_enabled();
  for (;;) {
    // Cut at the next "|" first. Text up to it that reads as a whole JSON
    // value ends outside any string, so the cut stands. Only a part that
    // does not read is tried again up to the next "|" outside strings, and
    // that longer part is taken only when it reads: a broken part that
    // opens a string it never closes must not swallow the envelopes after
    // it. Every byte is walked a bounded number of times, so a frame full
    // of broken parts costs no more than a few passes over it.
    std::size_t end = plain_bar(frame, from);
    std::string_view part = frame.substr(from, end - from);
    if (part.empty() || all_digits(part)) {
      // empty, or a message-size prefix
    } else if (!out.tracking_id && is_tracking_id(part)) {
      out.tracking_id.emplace(part);
    } else if (!opens_json(frame, from)) {
      // Only an object or an array can be an envelope.
      dropped_part_line(part, error);
    } else {
      simdjson::dom::element root;
      // The parser's message is wanted only for the debug line.
      bool read = (debug || may_be_whole(part)) && parse_part(frame, from, end, root, error);
      if (!read) {
        std::size_t whole = string_aware_end(frame, from, end, track);
        if (whole != npos && may_be_whole(frame.substr(from, whole - from))) {
          std::string longer_error;
          if (parse_part(frame, from, whole, root, longer_error)) {
            read = true;
            end = whole;
            part = frame.substr(from, end - from);
          }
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
}

AtmosphereFrame split_atmosphere_frame(std::string_view frame) {
  thread_local StreamParser parser;
  return parser.split(frame);
}

}  // namespace qorvane::dxtrade
