// Frame drawing, resize handling and cursor bookkeeping of the terminal.
#include "toolkit/terminal/terminal.hpp"

namespace tk {
namespace {

constexpr std::string_view kResetAndClear = "\x1b[0m\x1b[2J";
constexpr std::string_view kResetColours = "\x1b[0m";

Rect full_area(Size s) { return Rect(0, 0, s.width, s.height); }

}  // namespace

// Both buffers start at the backend's size and clear_pending_ starts true, so the first frame
// clears the screen and paints in full.
IoResult<Terminal> Terminal::create(Backend& backend) {
  auto size = backend.size();
  if (!size) return size.error();
  return Terminal(backend, size.value());
}

Terminal::Terminal(Backend& backend, Size size)
    : backend_(&backend), previous_(full_area(size)), current_(full_area(size)) {
  out_.reserve(4096);
}

// The source's backend pointer becomes null, so its destructor's release leaves the console alone.
Terminal::Terminal(Terminal&& other) noexcept
    : backend_(std::exchange(other.backend_, nullptr)),
      previous_(std::move(other.previous_)),
      current_(std::move(other.current_)),
      rows_(std::move(other.rows_)),
      writer_(other.writer_),
      out_(std::move(other.out_)),
      clear_pending_(other.clear_pending_),
      cursor_hidden_(other.cursor_hidden_),
      last_frame_bytes_(other.last_frame_bytes_) {}

Terminal& Terminal::operator=(Terminal&& other) noexcept {
  if (this != &other) {
    // This terminal's console is released (colours reset, cursor shown) before other's state is
    // taken over.
    release();
    backend_ = std::exchange(other.backend_, nullptr);
    previous_ = std::move(other.previous_);
    current_ = std::move(other.current_);
    rows_ = std::move(other.rows_);
    writer_ = other.writer_;
    out_ = std::move(other.out_);
    clear_pending_ = other.clear_pending_;
    cursor_hidden_ = other.cursor_hidden_;
    last_frame_bytes_ = other.last_frame_bytes_;
  }
  return *this;
}

Terminal::~Terminal() { release(); }

void Terminal::release() noexcept {
  // A null backend marks a released or moved-from terminal, so release runs at most once.
  if (backend_ == nullptr) return;
  (void)backend_->write(kResetColours);
  if (cursor_hidden_) (void)backend_->show_cursor();
  (void)backend_->flush();
  backend_ = nullptr;
}

IoResult<> Terminal::clear() {
  if (auto r = backend_->write(kResetAndClear); !r) return r;
  // The writer's model and previous_ are reset together with the clear bytes, so the next diff is
  // made against the cleared screen.
  writer_.cleared();
  previous_.reset();
  clear_pending_ = false;
  return backend_->flush();
}

IoResult<> Terminal::autoresize() {
  auto size = backend_->size();
  if (!size) return size.error();
  const Rect area = full_area(size.value());
  // Only a changed size resizes the buffers. The clear itself goes out with the next frame.
  if (area != previous_.area()) {
    // Terminals reflow or keep stale text on resize; only a clean repaint is safe.
    previous_.resize(area);
    current_.resize(area);
    clear_pending_ = true;
  }
  return {};
}

IoResult<> Terminal::flush_frame(std::optional<CursorPosition> cursor) {
  // A cursor outside the screen is dropped, which hides it.
  if (cursor && !current_.area().contains(cursor->x, cursor->y)) cursor.reset();
  out_.clear();
  if (clear_pending_) {
    out_ += kResetAndClear;
    writer_.cleared();
    previous_.reset();
    clear_pending_ = false;
  }
  writer_.write_diff(previous_, current_, out_);
  if (cursor) writer_.move_to(cursor->x, cursor->y, current_, out_);
  last_frame_bytes_ = out_.size();
  // The frame just drawn becomes what the console shows, and the old buffer is reset as the canvas
  // for the next draw.
  std::swap(previous_, current_);
  current_.reset();
  return send(cursor);
}

IoResult<> Terminal::flush_rows(std::optional<CursorPosition> cursor) {
  if (cursor && !previous_.area().contains(cursor->x, cursor->y)) cursor.reset();
  out_.clear();
  writer_.write_diff(previous_, rows_, out_);
  // The band is pasted into previous_ so later diffs see these rows; current_ is not touched.
  previous_.paste(rows_);
  if (cursor) writer_.move_to(cursor->x, cursor->y, previous_, out_);
  last_frame_bytes_ = out_.size();
  return send(cursor);
}

IoResult<> Terminal::send(std::optional<CursorPosition> cursor) {
  IoResult<> r;
  // The cursor is hidden before the frame's bytes and shown only after them, so it appears only at
  // its final place.
  if (!cursor && !cursor_hidden_) {
    r = backend_->hide_cursor();
    cursor_hidden_ = r.ok();
  }
  if (r && !out_.empty()) r = backend_->write(out_);
  if (r && cursor && cursor_hidden_) {
    r = backend_->show_cursor();
    cursor_hidden_ = !r.ok();
  }
  if (r) r = backend_->flush();
  if (!r) {
    // What reached the console is unknown now: repaint everything next time.
    clear_pending_ = true;
    writer_.forget();
  }
  return r;
}

}  // namespace tk
