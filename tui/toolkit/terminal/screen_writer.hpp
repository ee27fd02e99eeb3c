// Turns the difference between the previous and the next frame into terminal output bytes.
// It remembers where the cursor is and which colours are set, so a frame costs only the changed cells.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/screen/buffer.hpp"
#include "toolkit/screen/cell.hpp"

namespace tk {

class ScreenWriter {
 public:
  // Nothing is known about the terminal (start, or after foreign output).
  void forget();
  // The terminal was just reset to default colours and cleared ("\x1b[0m\x1b[2J").
  void cleared();

  // Appends to `out` what turns the screen showing `prev` into `next`;
  // `next` covers `prev`'s area or a part of it (the rest stays as `prev`
  // shows it). Changed cells are written with the cheapest cursor move and
  // the fewest colour changes.
  void write_diff(const Buffer& prev, const Buffer& next, std::string& out);
  // Appends the cheapest move of the cursor to (x, y).
  void move_to(std::uint16_t x, std::uint16_t y, const Buffer& screen, std::string& out);

 private:
  void set_pen(const Cell& cell, std::string& out);

  bool cursor_known_ = false;
  std::uint16_t cx_ = 0;
  std::uint16_t cy_ = 0;
  bool pen_known_ = false;
  Color fg_ = Color::Reset;
  Color bg_ = Color::Reset;
  Modifier mods_ = Modifier::None;
};

}  // namespace tk
