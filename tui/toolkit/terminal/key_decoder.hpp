// Turns the bytes a terminal sends for keys into key events.
// Bytes may arrive split at any point; a sequence that is not complete yet is held until more come or flush().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/terminal/event.hpp"

namespace tk {

// What the bytes mean:
//  - UTF-8 characters: Char(c). An ASCII uppercase letter also carries Shift,
//    since that is the only case where the terminal's byte shows that Shift was
//    held; shifted symbols such as '!' carry no modifier.
//  - 0x0D and 0x0A Enter, 0x09 Tab, 0x7F and 0x08 Backspace, 0x01..0x1A
//    Ctrl+letter (lowercase letter), 0x00 Ctrl+Space, 0x1C..0x1F Ctrl+4..7.
//  - ESC followed by a key: that key with Alt added (Alt+1 is ESC '1').
//    ESC ESC is Esc followed by whatever the second ESC starts.
//  - CSI and SS3 keys: arrows, Home, End, Insert, Delete, PageUp, PageDown,
//    F1..F12 in the "ESC O P" and "ESC [ 15 ~" forms and the Linux console's
//    "ESC [ [ A" form, with the xterm modifier parameter ("ESC [ 1 ; 5 A" is
//    Ctrl+Up): parameter minus 1 is a bit set of Shift 1, Alt 2, Ctrl 4, Meta 8.
//    "ESC [ Z" is BackTab with Shift.
//  - Other complete escape sequences and malformed UTF-8 are dropped. A CSI
//    sequence is dropped up to its final byte however long it is, and the
//    control strings ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM) and
//    ESC _ (APC) up to ST (ESC \) or BEL; at most kMaxSequence bytes of
//    one are held, the rest is dropped as it arrives.
// Every event is of kind Press: terminals report neither repeats nor releases.
class KeyDecoder {
 public:
  void feed(std::string_view bytes);

  // The next complete key; nothing when no bytes are left or when the bytes
  // left may be the start of a longer sequence.
  std::optional<KeyEvent> next();

  // Bytes are held that may still grow into a longer sequence (a lone ESC,
  // half a UTF-8 character, half an escape sequence), or the rest of a
  // dropped sequence is still expected.
  bool has_pending() const { return pos_ < buf_.size() || drop_ != Drop::None; }

  // No more bytes are coming for now (the short wait after ESC ran out): a lone
  // ESC becomes Esc, "ESC [", "ESC O", "ESC ]", "ESC P", "ESC X", "ESC ^"
  // and "ESC _" become Alt with that key, anything else held is dropped and
  // a sequence being dropped ends. Call after next() gave nothing.
  std::optional<KeyEvent> flush();

 private:
  enum class Drop : unsigned char { None, Csi, String };

  // Drops the bytes of the sequence being dropped; returns how many.
  std::size_t drop(std::string_view bytes);

  std::string buf_;
  std::size_t pos_ = 0;
  Drop drop_ = Drop::None;
};

}  // namespace tk
