// The full-screen terminal: draws frames through a callback and sends only what changed to the backend.
// It hides the cursor while drawing, repaints fully after a size change and shows the cursor again when dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/buffer.hpp"
#include "toolkit/terminal/backend.hpp"
#include "toolkit/terminal/frame.hpp"
#include "toolkit/terminal/io_result.hpp"
#include "toolkit/terminal/screen_writer.hpp"

namespace tk {

class Terminal {
 public:
  // Queries the backend's size. The backend must outlive the terminal.
  static IoResult<Terminal> create(Backend& backend);

  Terminal(Terminal&& other) noexcept;
  Terminal& operator=(Terminal&& other) noexcept;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // Shows the cursor again if drawing hid it and resets the colours; errors are ignored.
  ~Terminal();

  // Resets the colours and clears the screen now; the next frame is written in full.
  IoResult<> clear();

  // Renders one frame: `render(Frame&)` draws into a blank buffer of the
  // current console size, then the changed cells are written and flushed.
  template <class Render>
  IoResult<> draw(Render&& render) {
    if (auto r = autoresize(); !r) return r;
    Frame frame(current_);
    std::forward<Render>(render)(frame);
    return flush_frame(frame.cursor());
  }

  // Renders only the rows of `band`, whole rows of the screen: the rest of
  // the screen stays as the last frame left it, so a frame in which nothing
  // else can have changed costs what these rows hold. `render(Frame&)`
  // draws into a blank buffer covering just the band; the cursor is shown
  // where it puts it, else hidden, as after draw(). False, with nothing
  // drawn, when the whole screen must be drawn instead: the size changed,
  // a clear is pending, or `band` is not whole rows of the screen.
  template <class Render>
  IoResult<bool> draw_rows(Rect band, Render&& render) {
    if (auto r = autoresize(); !r) return r.error();
    const Rect screen = previous_.area();
    if (clear_pending_ || band.is_empty() || band.x != screen.x || band.width != screen.width ||
        band.intersection(screen) != band) {
      return false;
    }
    rows_.resize(band);
    Frame frame(rows_);
    std::forward<Render>(render)(frame);
    if (auto r = flush_rows(frame.cursor()); !r) return r.error();
    return true;
  }

  IoResult<std::optional<Event>> poll_event(std::chrono::milliseconds timeout) {
    return backend_->poll_event(timeout);
  }

  Rect area() const { return previous_.area(); }
  Backend& backend() { return *backend_; }
  // What the last frame sent to the console, in bytes (for measurements).
  std::size_t last_frame_bytes() const { return last_frame_bytes_; }

 private:
  explicit Terminal(Backend& backend, Size size);
  IoResult<> autoresize();
  IoResult<> flush_frame(std::optional<CursorPosition> cursor);
  IoResult<> flush_rows(std::optional<CursorPosition> cursor);
  // Sends out_ with the cursor shown at `cursor` or hidden, and flushes.
  IoResult<> send(std::optional<CursorPosition> cursor);
  void release() noexcept;

  Backend* backend_ = nullptr;
  Buffer previous_;  // what the console shows
  Buffer current_;   // the frame being drawn
  Buffer rows_;      // the rows being drawn by draw_rows
  ScreenWriter writer_;
  std::string out_;
  bool clear_pending_ = true;
  bool cursor_hidden_ = false;
  std::size_t last_frame_bytes_ = 0;
};

}  // namespace tk
