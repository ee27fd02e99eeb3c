// What the terminal needs from a console: its size, a byte sink, cursor and mode switches, input events.
// PosixBackend drives a Unix terminal, TestBackend keeps everything in memory; a Windows console backend fits the same shape.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "toolkit/terminal/event.hpp"
#include "toolkit/terminal/io_result.hpp"

namespace tk {

struct Size {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual IoResult<Size> size() = 0;
  // Bytes of VT/ANSI output (UTF-8 text, cursor moves, SGR colours); may be
  // held back until flush().
  virtual IoResult<> write(std::string_view bytes) = 0;
  virtual IoResult<> flush() = 0;
  virtual IoResult<> hide_cursor() = 0;
  virtual IoResult<> show_cursor() = 0;

  // Raw mode: keys arrive one by one, unechoed, with no line editing and no
  // signals from Ctrl+C or Ctrl+Z.
  virtual IoResult<> enable_raw_mode() = 0;
  virtual IoResult<> disable_raw_mode() = 0;
  virtual IoResult<> enter_alternate_screen() = 0;
  virtual IoResult<> leave_alternate_screen() = 0;

  // Waits at most `timeout` for one event; nothing when the time ran out.
  // A zero timeout only looks at what is already there.
  virtual IoResult<std::optional<Event>> poll_event(std::chrono::milliseconds timeout) = 0;
};

}  // namespace tk
