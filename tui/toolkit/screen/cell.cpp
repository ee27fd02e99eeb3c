// Symbol storage and style patching of one screen cell.
#include "toolkit/screen/cell.hpp"

#include <algorithm>
#include <cstring>

namespace tk {
namespace {

// Largest prefix of `s` no longer than `room` bytes that does not split a UTF-8 sequence.
std::size_t fitting_prefix(std::string_view s, std::size_t room) {
  if (s.size() <= room) return s.size();
  std::size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

void Cell::set_other_symbol(std::string_view s) {
  const std::size_t n = fitting_prefix(s, kCapacity);
  sym_.fill(0);
  std::memcpy(sym_.data(), s.data(), n);
  len_ = static_cast<std::uint8_t>(n);
  if (len_ == 0) {  // an empty symbol would read as a continuation: keep a blank instead
    sym_[0] = ' ';
    len_ = 1;
  }
}

bool Cell::append_symbol(std::string_view s) {
  if (len_ == 0 || len_ + s.size() > kCapacity) return false;
  std::memcpy(sym_.data() + len_, s.data(), s.size());
  len_ = static_cast<std::uint8_t>(len_ + s.size());
  return true;
}

void Cell::set_continuation() {
  sym_.fill(0);
  len_ = 0;
}

Style Cell::style() const { return Style().fg(fg).bg(bg).add_modifier(modifiers); }

}  // namespace tk
