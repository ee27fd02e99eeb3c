// Unix console: termios, VT sequences, SIGWINCH through a self-pipe, and poll-based input.
#include "toolkit/terminal/posix_backend.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tk {
namespace {

// These are char arrays rather than string views so that restore_console gets each length as
// sizeof minus the terminating zero, with no call that a signal handler could not make.
constexpr std::string_view kEnterAlternate = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr char kRestoreWithAlternate[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kRestoreCursor[] = "\x1b[0m\x1b[?25h";

// Process-wide state, so that restore_console() and the signal handler can
// reach it without touching any object.
std::atomic<int> g_in_fd{STDIN_FILENO};
std::atomic<int> g_out_fd{STDOUT_FILENO};
termios g_saved_modes{};  // written before g_raw is set, read after it is cleared
std::atomic<bool> g_raw{false};
std::atomic<bool> g_alternate{false};
std::atomic<bool> g_cursor_hidden{false};
int g_winch_pipe[2] = {-1, -1};
std::atomic<unsigned> g_winch_count{0};  // SIGWINCHs so far: a cached size is stale once this moves
struct sigaction g_previous_winch {};
std::mutex g_install_mutex;
int g_instances = 0;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free,
              "restore_console and the SIGWINCH handler must stay usable from a signal handler");

// Runs in signal context, so it only bumps the counter and writes one byte to the nonblocking pipe
// to wake poll_event. It saves and restores errno so the interrupted code sees its own value. If
// the pipe is already full the write just fails, which loses nothing because a pending byte
// already wakes the wait.
void on_winch(int) {
  const int saved = errno;
  g_winch_count.fetch_add(1, std::memory_order_relaxed);
  const char byte = 1;
  if (g_winch_pipe[1] >= 0) (void)!::write(g_winch_pipe[1], &byte, 1);
  errno = saved;
}

// Loops until every byte is out, advancing past partial writes. EINTR retries at once, and a full
// nonblocking descriptor waits up to one second for POLLOUT before each retry. A poll timeout or
// any other error returns false.
bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        continue;
      }
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reference-counted under the mutex, so only the first instance creates the pipe and installs
// on_winch, saving the previous action for remove_handler. The pipe ends are nonblocking so
// on_winch never blocks and drain stops once the pipe is empty. If pipe2 fails, both ends stay -1
// and no handler is installed.
void install_handler() {
  std::lock_guard lock(g_install_mutex);
  if (g_instances++ > 0) return;
  if (g_winch_pipe[0] < 0) {
    // Kept open for the life of the process: a late signal must never write to a reused descriptor.
    if (::pipe2(g_winch_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_winch_pipe[0] = g_winch_pipe[1] = -1;
      return;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, &g_previous_winch);
}

// Only the last instance puts back the action saved by install_handler; the pipe stays open.
void remove_handler() {
  std::lock_guard lock(g_install_mutex);
  if (--g_instances > 0) return;
  ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
}

// Reads until the nonblocking pipe is empty, so several SIGWINCHs queued before one wait collapse
// into a single resize event.
void drain(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

PosixBackend::PosixBackend() : PosixBackend(STDIN_FILENO, STDOUT_FILENO) {}

PosixBackend::PosixBackend(int input_fd, int output_fd, std::chrono::milliseconds esc_wait)
    : in_(input_fd), out_(output_fd), esc_wait_(esc_wait) {
  // Published to the globals so the static restore_console can reach these descriptors without an
  // object; a later backend overwrites them.
  g_in_fd = input_fd;
  g_out_fd = output_fd;
  pending_out_.reserve(8192);
  install_handler();
}

PosixBackend::~PosixBackend() {
  (void)flush();
  restore_console();
  remove_handler();
}

// Each exchange clears its flag, so a second call finds nothing to undo. Leaving the alternate
// screen sends the cursor-show bytes too, so only the flag is cleared there. It uses the global
// descriptors, not in_ or out_.
void PosixBackend::restore_console() noexcept {
  const int out = g_out_fd.load();
  if (g_alternate.exchange(false)) {
    g_cursor_hidden = false;
    write_all(out, kRestoreWithAlternate, sizeof kRestoreWithAlternate - 1);
  } else if (g_cursor_hidden.exchange(false)) {
    write_all(out, kRestoreCursor, sizeof kRestoreCursor - 1);
  }
  if (g_raw.exchange(false)) ::tcsetattr(g_in_fd.load(), TCSANOW, &g_saved_modes);
}

// Returns the cached size with no system call while no SIGWINCH has arrived since the last query.
// It asks the output descriptor first and the input one second, so one of them may be redirected.
IoResult<Size> PosixBackend::size() {
  // Read before asking, so that a resize during the question asks again.
  const unsigned generation = g_winch_count.load(std::memory_order_relaxed);
  if (size_ && generation == size_generation_) return *size_;
  winsize ws{};
  if (::ioctl(out_, TIOCGWINSZ, &ws) != 0 && ::ioctl(in_, TIOCGWINSZ, &ws) != 0) {
    size_.reset();
    return io_error_from_errno("console size");
  }
  // Some consoles (serial lines, odd emulators) report 0: assume the classic size.
  size_ = (ws.ws_col == 0 || ws.ws_row == 0) ? Size{80, 24} : Size{ws.ws_col, ws.ws_row};
  // Stores the counter read before the ioctl, so a resize during the query leaves the counter
  // ahead and the next call asks again.
  size_generation_ = generation;
  return *size_;
}

IoResult<> PosixBackend::write(std::string_view bytes) {
  // Only buffers; nothing reaches the console until flush.
  pending_out_.append(bytes);
  return {};
}

IoResult<> PosixBackend::flush() {
  if (pending_out_.empty()) return {};
  const bool ok = write_all(out_, pending_out_.data(), pending_out_.size());
  // Cleared even when the write fails, so a failed frame is never resent by a later flush.
  pending_out_.clear();
  if (!ok) return io_error_from_errno("console output");
  return {};
}

IoResult<> PosixBackend::hide_cursor() {
  pending_out_.append(kHideCursor);
  // The global flag lets restore_console show the cursor even after this object is gone, though
  // the sequence itself is only buffered here.
  g_cursor_hidden = true;
  return {};
}

IoResult<> PosixBackend::show_cursor() {
  pending_out_.append(kShowCursor);
  g_cursor_hidden = false;
  return {};
}

IoResult<> PosixBackend::enable_raw_mode() {
  // The current modes are saved only when raw mode is off, so a repeated call cannot overwrite the
  // original modes with raw ones.
  if (g_raw) return {};
  termios modes{};
  if (::tcgetattr(in_, &modes) != 0) return io_error_from_errno("raw mode");
  g_saved_modes = modes;
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  // read() then returns as soon as one byte is there, with no inter-byte timer.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (::tcsetattr(in_, TCSANOW, &modes) != 0) return io_error_from_errno("raw mode");
  g_raw = true;
  return {};
}

IoResult<> PosixBackend::disable_raw_mode() {
  // The flag is cleared before tcsetattr, so restore_console will not try the restore again even
  // if this call fails.
  if (!g_raw.exchange(false)) return {};
  if (::tcsetattr(in_, TCSANOW, &g_saved_modes) != 0) return io_error_from_errno("leaving raw mode");
  return {};
}

IoResult<> PosixBackend::enter_alternate_screen() {
  pending_out_.append(kEnterAlternate);
  g_alternate = true;
  // Flushed at once, so the switch reaches the console before any frame output.
  return flush();
}

IoResult<> PosixBackend::leave_alternate_screen() {
  if (!g_alternate.exchange(false)) return flush();
  pending_out_.append(kLeaveAlternate);
  return flush();
}

IoResult<> PosixBackend::watch(int fd) {
  // F_GETFD fails on a closed descriptor. A descriptor already watched is stored only once.
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return IoError{EBADF, "watching descriptor: not open"};
  if (std::find(watched_.begin(), watched_.end(), fd) == watched_.end()) watched_.push_back(fd);
  return {};
}

void PosixBackend::unwatch(int fd) { watched_.erase(std::remove(watched_.begin(), watched_.end(), fd), watched_.end()); }

IoResult<std::optional<Event>> PosixBackend::poll_event(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // A negative timeout counts as zero, which polls once without blocking.
  const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  for (;;) {
    if (auto key = decoder_.next()) {
      holding_ = false;
      return std::optional<Event>(*key);
    }
    auto now = Clock::now();
    // held_since_ marks when a partial sequence was first seen. It survives across calls, so the
    // ESC wait is not restarted by each new poll_event.
    if (!decoder_.has_pending()) {
      holding_ = false;
    } else if (!holding_) {
      holding_ = true;
      held_since_ = now;
    }
    // Once esc_wait_ passes with no new bytes, the decoder gives up the partial sequence; a lone
    // ESC then becomes the Esc key.
    if (holding_ && now >= held_since_ + esc_wait_) {
      holding_ = false;
      if (auto key = decoder_.flush()) return std::optional<Event>(*key);
      continue;
    }

    auto wake_at = deadline;
    if (holding_) wake_at = std::min(wake_at, held_since_ + esc_wait_);
    // Rounded up so poll never wakes before the hold or the deadline ends; for example, 2.3 ms
    // left waits 3 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake_at - now, Clock::duration(0)));

    poll_fds_.clear();
    poll_fds_.push_back(pollfd{in_, POLLIN, 0});
    // If the pipe could not be created this is -1, and poll ignores negative descriptors.
    poll_fds_.push_back(pollfd{g_winch_pipe[0], POLLIN, 0});
    for (int fd : watched_) poll_fds_.push_back(pollfd{fd, POLLIN, 0});
    const int n = ::poll(poll_fds_.data(), poll_fds_.size(), static_cast<int>(wait.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_error_from_errno("waiting for input");
    }
    if (n == 0) {
      // An expired hold loops back to flush the decoder before reporting a timeout, so a held Esc
      // is still delivered.
      if (Clock::now() >= deadline && !(holding_ && Clock::now() >= held_since_ + esc_wait_)) {
        return std::optional<Event>();
      }
      continue;
    }

    // Input is checked before hang-up and before the other descriptors, so keys already readable
    // are taken before a resize or wake is reported.
    const short input = poll_fds_[0].revents;
    if (input & POLLIN) {
      char buf[512];
      const ssize_t got = ::read(in_, buf, sizeof buf);
      if (got > 0) {
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(got)));
        holding_ = false;  // new bytes: the wait for the rest of a sequence starts again
        continue;
      }
      if (got == 0) return IoError{0, "console input closed"};
      if (errno != EINTR && errno != EAGAIN) return io_error_from_errno("reading input");
      continue;
    }
    if (input & (POLLHUP | POLLERR | POLLNVAL)) return IoError{0, "console input closed"};

    // The signal moved the counter, so size() bypasses its cache here and reports the new size.
    if (poll_fds_[1].revents & POLLIN) {
      drain(g_winch_pipe[0]);
      auto s = size();
      if (!s) return s.error();
      return std::optional<Event>(ResizeEvent{s.value().width, s.value().height});
    }
    for (std::size_t i = 2; i < poll_fds_.size(); ++i) {
      // Reports the lowest-indexed ready watched descriptor; it is reported again on each call
      // until the caller drains it.
      if (poll_fds_[i].revents != 0) return std::optional<Event>(WakeEvent{poll_fds_[i].fd});
    }
  }
}

}  // namespace tk
