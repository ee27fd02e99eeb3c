// The console backend for Unix terminals: termios raw mode, the alternate screen, and key input through poll.
// Size changes (SIGWINCH) and registered descriptors (e.g. an eventfd signalled by a queue) wake the wait.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/terminal/backend.hpp"
#include "toolkit/terminal/key_decoder.hpp"

namespace tk {

class PosixBackend final : public Backend {
 public:
  // How long a lone ESC waits for the rest of an escape sequence before it counts as the Esc key.
  static constexpr std::chrono::milliseconds kEscWait{25};

  // Over standard input and output. Installs the SIGWINCH handler; one backend at a time.
  PosixBackend();
  // `esc_wait` replaces kEscWait: a test lengthens it, so that what it types
  // within the wait stays within it however loaded the machine is.
  PosixBackend(int input_fd, int output_fd, std::chrono::milliseconds esc_wait = kEscWait);
  PosixBackend(const PosixBackend&) = delete;
  PosixBackend& operator=(const PosixBackend&) = delete;
  // Puts the console back as restore_console() does and removes the handler.
  ~PosixBackend() override;

  IoResult<Size> size() override;
  IoResult<> write(std::string_view bytes) override;
  IoResult<> flush() override;
  IoResult<> hide_cursor() override;
  IoResult<> show_cursor() override;
  IoResult<> enable_raw_mode() override;
  IoResult<> disable_raw_mode() override;
  IoResult<> enter_alternate_screen() override;
  IoResult<> leave_alternate_screen() override;
  // Keys first, then a size change, then registered descriptors. A lone ESC is
  // held for the ESC wait (also across calls) before it is reported as Esc.
  IoResult<std::optional<Event>> poll_event(std::chrono::milliseconds timeout) override;

  // poll_event reports WakeEvent{fd} while `fd` is readable; the caller drains it.
  IoResult<> watch(int fd);
  void unwatch(int fd);

  // Puts the console back into the state it had before: colours reset, cursor
  // shown, alternate screen left, saved terminal modes restored. Safe to call
  // more than once, from any thread and from a signal handler or a fatal-failure
  // hook: it only uses write() and tcsetattr(), and does nothing for what was
  // never switched. Output still buffered in the backend is dropped.
  static void restore_console() noexcept;

 private:
  int in_;
  int out_;
  std::chrono::milliseconds esc_wait_;
  std::string pending_out_;
  KeyDecoder decoder_;
  std::vector<int> watched_;
  std::vector<pollfd> poll_fds_;
  bool holding_ = false;
  std::chrono::steady_clock::time_point held_since_{};
  // The size last asked of the console, good until the next SIGWINCH: every
  // frame asks, and the system call would be paid once per frame.
  std::optional<Size> size_;
  unsigned size_generation_ = 0;
};

}  // namespace tk
