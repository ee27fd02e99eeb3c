// Input events delivered by a console backend: key presses, size changes and wake-ups.
// A key event carries a key code, a set of modifiers and a kind (POSIX terminals only report presses).
#pragma once

#include <cstdint>
#include <variant>

namespace tk {

enum class Key : std::uint8_t {
  Backspace,
  Enter,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Tab,
  BackTab,
  Delete,
  Insert,
  F,     // function key, number in KeyCode::number
  Char,  // character key, code point in KeyCode::ch
  Null,
  Esc,
};

struct KeyCode {
  Key key = Key::Null;
  char32_t ch = 0;          // the character of Key::Char
  std::uint8_t number = 0;  // 1..12 for Key::F

  constexpr KeyCode() = default;
  constexpr KeyCode(Key k) : key(k) {}
  static constexpr KeyCode character(char32_t c) {
    KeyCode k(Key::Char);
    k.ch = c;
    return k;
  }
  static constexpr KeyCode function(std::uint8_t n) {
    KeyCode k(Key::F);
    k.number = n;
    return k;
  }

  friend constexpr bool operator==(const KeyCode&, const KeyCode&) = default;
};

enum class KeyModifiers : std::uint8_t {
  None = 0,
  Shift = 1 << 0,
  Ctrl = 1 << 1,
  Alt = 1 << 2,
  Super = 1 << 3,
  Hyper = 1 << 4,
  Meta = 1 << 5,
};

constexpr KeyModifiers operator|(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr KeyModifiers operator&(KeyModifiers a, KeyModifiers b) {
  return static_cast<KeyModifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr bool contains(KeyModifiers set, KeyModifiers flag) {
  return flag != KeyModifiers::None && (set & flag) == flag;
}

enum class KeyEventKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code;
  KeyModifiers modifiers = KeyModifiers::None;
  KeyEventKind kind = KeyEventKind::Press;

  friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The console changed size; the next draw repaints everything at the new size.
struct ResizeEvent {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  friend constexpr bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

// A descriptor registered with the backend became readable. The backend only
// watches it; whoever registered it must drain it, or every poll returns at once.
struct WakeEvent {
  int fd = -1;
  friend constexpr bool operator==(const WakeEvent&, const WakeEvent&) = default;
};

using Event = std::variant<KeyEvent, ResizeEvent, WakeEvent>;

}  // namespace tk
