// An in-memory console for tests: fixed (changeable) size, the bytes written, and the screen they produce.
// Output is interpreted like a VT terminal would, so tests read text and colours at positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "toolkit/screen/buffer.hpp"
#include "toolkit/terminal/backend.hpp"

namespace tk {

class TestBackend final : public Backend {
 public:
  TestBackend(std::uint16_t width, std::uint16_t height);

  // New size; the screen keeps what fits, like a terminal does.
  void resize(std::uint16_t width, std::uint16_t height);
  void push_event(Event event) { events_.push_back(event); }
  // Makes the next write() fail with this message.
  void fail_next_write(std::string message) { fail_write_ = std::move(message); }

  // Every byte written and flushed since the last clear_written().
  const std::string& written() const { return written_; }
  void clear_written() { written_.clear(); }

  const Buffer& screen() const { return screen_; }
  std::string row_text(std::uint16_t y) const { return screen_.row_text(y); }
  const Cell& cell(std::uint16_t x, std::uint16_t y) const { return screen_.at(x, y); }
  std::uint16_t cursor_x() const { return cx_; }
  std::uint16_t cursor_y() const { return cy_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool raw_mode() const { return raw_; }
  bool alternate_screen() const { return alternate_; }
  // Escape sequences the interpreter did not know (a test can insist on none).
  std::size_t unknown_sequences() const { return unknown_; }

  IoResult<Size> size() override { return size_; }
  IoResult<> write(std::string_view bytes) override;
  IoResult<> flush() override;
  IoResult<> hide_cursor() override;
  IoResult<> show_cursor() override;
  IoResult<> enable_raw_mode() override;
  IoResult<> disable_raw_mode() override;
  IoResult<> enter_alternate_screen() override;
  IoResult<> leave_alternate_screen() override;
  // Returns the next injected event, or nothing at once (never waits).
  IoResult<std::optional<Event>> poll_event(std::chrono::milliseconds timeout) override;

 private:
  void interpret(std::string_view bytes);
  void csi(std::string_view params, char final_byte);
  void put(std::string_view symbol, int width);

  Size size_;
  Buffer screen_;
  std::string pending_;
  std::string written_;
  std::string fail_write_;
  std::deque<Event> events_;
  std::uint16_t cx_ = 0;
  std::uint16_t cy_ = 0;
  Cell pen_;
  bool cursor_visible_ = true;
  bool raw_ = false;
  bool alternate_ = false;
  std::size_t unknown_ = 0;
  std::string partial_;  // an escape sequence or character cut between writes
};

}  // namespace tk
