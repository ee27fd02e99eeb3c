// Decoding of terminal key sequences.
#include "toolkit/terminal/key_decoder.hpp"

#include <array>
#include <cstdint>

#include "toolkit/screen/unicode.hpp"

namespace tk {
namespace {

// Longest escape sequence held while waiting for its end; past that the
// rest of the sequence is dropped as it arrives, without holding it.
constexpr std::size_t kMaxSequence = 32;

// Key: an event; Skip: bytes that mean nothing; Incomplete: wait for more;
// DropCsi / DropString: the start of an over-long control sequence or of a
// control string, dropped with everything up to its end.
enum class Status { Key, Skip, Incomplete, DropCsi, DropString };

struct Parsed {
  Status status = Status::Skip;
  std::size_t consumed = 0;
  KeyEvent event{};
};

Parsed key(KeyCode code, std::size_t consumed, KeyModifiers mods = KeyModifiers::None) {
  return {Status::Key, consumed, KeyEvent{code, mods, KeyEventKind::Press}};
}
Parsed skip(std::size_t consumed) { return {Status::Skip, consumed, {}}; }
Parsed incomplete() { return {Status::Incomplete, 0, {}}; }

KeyEvent char_event(char32_t c, KeyModifiers mods = KeyModifiers::None) {
  if (c >= U'A' && c <= U'Z') mods = mods | KeyModifiers::Shift;
  return KeyEvent{KeyCode::character(c), mods, KeyEventKind::Press};
}

std::size_t utf8_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// A key that is not an escape sequence: a control byte or a character.
Parsed parse_plain(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  switch (b) {
    case 0x0D:
    case 0x0A: return key(Key::Enter, 1);
    case 0x09: return key(Key::Tab, 1);
    case 0x7F:
    case 0x08: return key(Key::Backspace, 1);
    case 0x00: return key(KeyCode::character(U' '), 1, KeyModifiers::Ctrl);
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) return key(KeyCode::character(U'a' + (b - 1)), 1, KeyModifiers::Ctrl);
  if (b >= 0x1C && b <= 0x1F) return key(KeyCode::character(U'4' + (b - 0x1C)), 1, KeyModifiers::Ctrl);
  if (b < 0x80) return {Status::Key, 1, char_event(b)};

  const std::size_t len = utf8_length(b);
  if (len == 1) return skip(1);
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return incomplete();
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return skip(i);
  }
  const DecodedChar d = decode_utf8(s, 0);
  if (d.code_point == kReplacementChar && s.substr(0, d.length) != "\xEF\xBF\xBD") return skip(d.length);
  return {Status::Key, d.length, char_event(d.code_point)};
}

KeyModifiers xterm_modifiers(unsigned param) {
  if (param < 2) return KeyModifiers::None;
  const unsigned bits = param - 1;
  KeyModifiers m = KeyModifiers::None;
  if (bits & 1) m = m | KeyModifiers::Shift;
  if (bits & 2) m = m | KeyModifiers::Alt;
  if (bits & 4) m = m | KeyModifiers::Ctrl;
  if (bits & 8) m = m | KeyModifiers::Meta;
  return m;
}

std::optional<KeyCode> letter_key(char final_byte) {
  switch (final_byte) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return KeyCode::function(1);
    case 'Q': return KeyCode::function(2);
    case 'R': return KeyCode::function(3);
    case 'S': return KeyCode::function(4);
    default: return std::nullopt;
  }
}

std::optional<KeyCode> tilde_key(unsigned n) {
  switch (n) {
    case 1:
    case 7: return Key::Home;
    case 2: return Key::Insert;
    case 3: return Key::Delete;
    case 4:
    case 8: return Key::End;
    case 5: return Key::PageUp;
    case 6: return Key::PageDown;
    case 11: return KeyCode::function(1);
    case 12: return KeyCode::function(2);
    case 13: return KeyCode::function(3);
    case 14: return KeyCode::function(4);
    case 15: return KeyCode::function(5);
    case 17: return KeyCode::function(6);
    case 18: return KeyCode::function(7);
    case 19: return KeyCode::function(8);
    case 20: return KeyCode::function(9);
    case 21: return KeyCode::function(10);
    case 23: return KeyCode::function(11);
    case 24: return KeyCode::function(12);
    default: return std::nullopt;
  }
}

// s starts with "ESC [".
Parsed parse_csi(std::string_view s) {
  if (s.size() < 3) return incomplete();
  if (s[2] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
    if (s.size() < 4) return incomplete();
    if (s[3] >= 'A' && s[3] <= 'E') return key(KeyCode::function(static_cast<std::uint8_t>(1 + s[3] - 'A')), 4);
    return skip(4);
  }
  std::size_t i = 2;
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x40 && b <= 0x7E) break;
    if (b < 0x20 || b > 0x3F) return skip(i);  // not a CSI byte: drop what came so far
    if (i >= kMaxSequence) return {Status::DropCsi, i, {}};
  }
  if (i == s.size()) return incomplete();
  const char final_byte = s[i];
  const std::string_view params = s.substr(2, i - 2);
  const std::size_t consumed = i + 1;

  // Up to two numeric parameters; private markers, intermediates or
  // sub-parameters belong to sequences we never asked for.
  std::array<unsigned, 2> p{0, 0};
  std::array<bool, 2> given{false, false};
  std::size_t index = 0;
  for (char ch : params) {
    if (ch == ';') {
      if (++index >= p.size()) return skip(consumed);
    } else if (ch >= '0' && ch <= '9') {
      p[index] = p[index] * 10 + static_cast<unsigned>(ch - '0');
      if (p[index] > 9999) return skip(consumed);
      given[index] = true;
    } else {
      return skip(consumed);
    }
  }
  const KeyModifiers mods = xterm_modifiers(p[1]);

  if (final_byte == '~') {
    if (auto code = tilde_key(p[0])) return key(*code, consumed, mods);
    return skip(consumed);
  }
  if (final_byte == 'Z') return key(Key::BackTab, consumed, mods | KeyModifiers::Shift);
  if (auto code = letter_key(final_byte)) {
    // A first parameter other than 1 is a report (e.g. of the cursor position), not a key.
    if (given[0] && p[0] != 1) return skip(consumed);
    return key(*code, consumed, mods);
  }
  return skip(consumed);
}

// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM) and ESC _ (APC) open a
// control string that runs to ST (ESC \) or BEL: terminal replies, never keys.
bool opens_control_string(char c) { return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_'; }

// Where the control string that fills all of `s` ends: the bytes up to and
// including its terminator, or up to an ESC that starts something else.
// npos when the end has not arrived yet (a last ESC may be half of ST).
std::size_t control_string_end(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x07') return i + 1;
    if (s[i] != '\x1b') continue;
    if (i + 1 == s.size()) return std::string_view::npos;
    return s[i + 1] == '\\' ? i + 2 : i;
  }
  return std::string_view::npos;
}

// s starts with ESC and a byte that opens a control string.
Parsed parse_control_string(std::string_view s) {
  const std::size_t end = control_string_end(s.substr(2));
  if (end != std::string_view::npos) return skip(2 + end);
  if (s.size() <= kMaxSequence) return incomplete();
  // Too long to hold: drop what came, and the rest as it comes. A last ESC
  // is kept, since it may be the first half of ST.
  return {Status::DropString, s.back() == '\x1b' ? s.size() - 1 : s.size(), {}};
}

Parsed parse(std::string_view s) {
  if (s[0] != '\x1b') return parse_plain(s);
  if (s.size() < 2) return incomplete();
  if (s[1] == '[') return parse_csi(s);
  if (opens_control_string(s[1])) return parse_control_string(s);
  if (s[1] == 'O') {
    if (s.size() < 3) return incomplete();
    if (s[2] == 'M') return key(Key::Enter, 3);
    if (auto code = letter_key(s[2])) return key(*code, 3);
    return {Status::Key, 2, char_event(U'O', KeyModifiers::Alt)};
  }
  if (s[1] == '\x1b') return key(Key::Esc, 1);
  // ESC then a key: that key with Alt.
  Parsed inner = parse_plain(s.substr(1));
  if (inner.status == Status::Incomplete) return inner;
  if (inner.status == Status::Skip) return key(Key::Esc, 1);
  inner.event.modifiers = inner.event.modifiers | KeyModifiers::Alt;
  inner.consumed += 1;
  return inner;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.append(bytes);
}

std::size_t KeyDecoder::drop(std::string_view s) {
  if (drop_ == Drop::Csi) {
    // Parameter and intermediate bytes, then the final byte; any other byte
    // ends the sequence and is read as what it is.
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b >= 0x20 && b <= 0x3F) continue;
      drop_ = Drop::None;
      return b >= 0x40 && b <= 0x7E ? i + 1 : i;
    }
    return s.size();
  }
  const std::size_t end = control_string_end(s);
  if (end != std::string_view::npos) {
    drop_ = Drop::None;
    return end;
  }
  return !s.empty() && s.back() == '\x1b' ? s.size() - 1 : s.size();
}

std::optional<KeyEvent> KeyDecoder::next() {
  while (pos_ < buf_.size()) {
    if (drop_ != Drop::None) {
      const std::size_t held = buf_.size() - pos_;
      const std::size_t dropped = drop(std::string_view(buf_).substr(pos_));
      pos_ += dropped;
      if (drop_ != Drop::None && dropped < held) break;  // a last ESC, held as the possible start of ST
      continue;
    }
    const Parsed r = parse(std::string_view(buf_).substr(pos_));
    if (r.status == Status::Incomplete) {
      if (pos_ > 0) {  // keep only the held tail
        buf_.erase(0, pos_);
        pos_ = 0;
      }
      return std::nullopt;
    }
    pos_ += r.consumed;
    if (r.status == Status::DropCsi) drop_ = Drop::Csi;
    if (r.status == Status::DropString) drop_ = Drop::String;
    if (r.status == Status::Key) return r.event;
  }
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  return std::nullopt;
}

std::optional<KeyEvent> KeyDecoder::flush() {
  const std::string_view held = std::string_view(buf_).substr(pos_);
  std::optional<KeyEvent> out;
  if (drop_ != Drop::None) {
    // The rest of a dropped sequence did not come: what is held goes too.
  } else if (held == "\x1b") {
    out = KeyEvent{Key::Esc, KeyModifiers::None, KeyEventKind::Press};
  } else if (held.size() == 2 && held[0] == '\x1b' && (held[1] == '[' || held[1] == 'O' || opens_control_string(held[1]))) {
    // Nothing followed: the trader pressed Alt with that key.
    out = char_event(static_cast<unsigned char>(held[1]), KeyModifiers::Alt);
  }
  buf_.clear();
  pos_ = 0;
  drop_ = Drop::None;
  return out;
}

}  // namespace tk
