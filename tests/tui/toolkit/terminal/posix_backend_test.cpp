#include "toolkit/terminal/posix_backend.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A real pseudo-terminal: the backend works on the slave side, the test plays
// the terminal emulator on the master side.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  ~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  // Whether what was typed has reached the program's side, unread, within
  // `timeout`: the terminal hands typed bytes over in the background.
  bool readable(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    pollfd p{slave_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1 && (p.revents & POLLIN);
  }
  int slave() const { return slave_; }
  void type(std::string_view bytes) const { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void set_size(unsigned short cols, unsigned short rows) const {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Everything the program wrote, read until nothing more comes for a moment.
  std::string screen_bytes() const {
    std::string out;
    char buf[1024];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) break;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

tk::Event next_event(tk::PosixBackend& b, std::chrono::milliseconds timeout = 1000ms) {
  auto r = b.poll_event(timeout);
  EXPECT_TRUE(r.ok());
  if (!r.ok() || !r.value()) {
    ADD_FAILURE() << "no event";
    return tk::WakeEvent{-2};
  }
  return *r.value();
}

// How often this thread has waited (slept in a system call) so far.
long voluntary_switches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

tk::KeyEvent key(tk::KeyCode code, tk::KeyModifiers m = tk::KeyModifiers::None) {
  return tk::KeyEvent{code, m, tk::KeyEventKind::Press};
}

TEST(PosixBackend, RawModeIsSwitchedAndRestoredOnce) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  {
    tk::PosixBackend b(pty.slave(), pty.slave());
    ASSERT_TRUE(b.enable_raw_mode());
    termios raw{};
    ::tcgetattr(pty.slave(), &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);

    ASSERT_TRUE(b.enter_alternate_screen());
    ASSERT_TRUE(b.hide_cursor());
    ASSERT_TRUE(b.flush());
    EXPECT_EQ(pty.screen_bytes(), "\x1b[?1049h\x1b[?25l");

    // The fatal-failure path: restores everything, and a second call does nothing more.
    tk::PosixBackend::restore_console();
    tk::PosixBackend::restore_console();
    EXPECT_EQ(pty.screen_bytes(), "\x1b[0m\x1b[?25h\x1b[?1049l");
    termios after{};
    ::tcgetattr(pty.slave(), &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(b.disable_raw_mode());  // already restored: no error, nothing changes
  }
  EXPECT_EQ(pty.screen_bytes(), "");  // the destructor finds nothing left to restore
}

TEST(PosixBackend, DestructorRestoresWhatIsStillSwitched) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  termios before{};
  ::tcgetattr(pty.slave(), &before);
  {
    tk::PosixBackend b(pty.slave(), pty.slave());
    ASSERT_TRUE(b.enable_raw_mode());
    ASSERT_TRUE(b.enter_alternate_screen());
    pty.screen_bytes();
  }
  EXPECT_EQ(pty.screen_bytes(), "\x1b[0m\x1b[?25h\x1b[?1049l");
  termios after{};
  ::tcgetattr(pty.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST(PosixBackend, ReportsTheConsoleSize) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  tk::PosixBackend b(pty.slave(), pty.slave());
  auto s = b.size();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.value(), (tk::Size{100, 30}));
}

TEST(PosixBackend, KeysArriveThroughPoll) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  tk::PosixBackend b(pty.slave(), pty.slave());
  ASSERT_TRUE(b.enable_raw_mode());
  pty.type("q\x1b" "1\x1b[15;2~\x03");
  EXPECT_EQ(next_event(b), tk::Event(key(tk::KeyCode::character('q'))));
  EXPECT_EQ(next_event(b), tk::Event(key(tk::KeyCode::character('1'), tk::KeyModifiers::Alt)));
  EXPECT_EQ(next_event(b), tk::Event(key(tk::KeyCode::function(5), tk::KeyModifiers::Shift)));
  EXPECT_EQ(next_event(b), tk::Event(key(tk::KeyCode::character('c'), tk::KeyModifiers::Ctrl)));
}

TEST(PosixBackend, PollWaitsAtMostTheTimeout) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  tk::PosixBackend b(pty.slave(), pty.slave());
  ASSERT_TRUE(b.enable_raw_mode());
  const auto start = Clock::now();
  auto r = b.poll_event(60ms);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
  EXPECT_GE(took, 55ms);
  EXPECT_LT(took, 5s);  // not the timeout read as seconds, nor no timeout at all

  // A zero timeout never sleeps. Counted, not timed: a thread gives up the
  // processor of its own accord only when it waits, and the preemptions of
  // a loaded machine are counted apart.
  const long waits_before = voluntary_switches();
  r = b.poll_event(0ms);
  const long waits = voluntary_switches() - waits_before;
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
  EXPECT_EQ(waits, 0);
}

TEST(PosixBackend, LoneEscIsResolvedAfterAShortWait) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  {
    tk::PosixBackend b(pty.slave(), pty.slave());
    ASSERT_TRUE(b.enable_raw_mode());
    pty.type("\x1b");
    const auto start = Clock::now();
    // Far longer than the ESC wait: a backend that held the ESC until the
    // caller's own deadline would take all of it.
    EXPECT_EQ(next_event(b, 10s), tk::Event(key(tk::Key::Esc)));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, tk::PosixBackend::kEscWait - 2ms);
    EXPECT_LT(took, 5s);
  }

  // What follows depends on what the backend has read before the wait runs
  // out: with a wait no loaded machine's delays come near, the outcome rests
  // on the order of the bytes alone.
  constexpr std::chrono::milliseconds kLongWait = 1s;
  tk::PosixBackend b(pty.slave(), pty.slave(), kLongWait);
  ASSERT_TRUE(b.enable_raw_mode());

  // Across calls with a zero timeout (refresh of 0 ms): the ESC is held, then resolved.
  pty.type("\x1b");
  const auto typed = Clock::now();
  ASSERT_TRUE(pty.readable());
  auto r = b.poll_event(0ms);  // reads the ESC
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
  std::optional<tk::Event> resolved;
  while (!resolved && Clock::now() - typed < kLongWait + 5s) {
    r = b.poll_event(0ms);
    ASSERT_TRUE(r.ok());
    if (r.value()) {
      resolved = *r.value();
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  ASSERT_TRUE(resolved) << "the ESC was never resolved";
  EXPECT_EQ(*resolved, tk::Event(key(tk::Key::Esc)));
  EXPECT_GE(Clock::now() - typed, kLongWait);

  // The rest of a sequence arriving within the wait completes it: the ESC
  // is read on its own, and held, before the rest is typed.
  pty.type("\x1b");
  ASSERT_TRUE(pty.readable());
  r = b.poll_event(0ms);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
  EXPECT_FALSE(pty.readable(0ms));
  pty.type("[A");
  EXPECT_EQ(next_event(b, 10s), tk::Event(key(tk::Key::Up)));
}

TEST(PosixBackend, WatchedDescriptorWakesThePoll) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  tk::PosixBackend b(pty.slave(), pty.slave());
  const int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(efd, 0);
  ASSERT_TRUE(b.watch(efd));
  std::thread signaller([&] {
    std::this_thread::sleep_for(20ms);
    const std::uint64_t one = 1;
    (void)!::write(efd, &one, sizeof one);
  });
  const auto start = Clock::now();
  EXPECT_EQ(next_event(b, 2000ms), tk::Event(tk::WakeEvent{efd}));
  EXPECT_LT(Clock::now() - start, 1000ms);
  signaller.join();
  std::uint64_t count = 0;
  ASSERT_EQ(::read(efd, &count, sizeof count), ssize_t(sizeof count));  // the owner drains it

  b.unwatch(efd);
  const std::uint64_t one = 1;
  (void)!::write(efd, &one, sizeof one);
  auto r = b.poll_event(30ms);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().has_value());
  ::close(efd);

  EXPECT_FALSE(b.watch(-1).ok());
}

TEST(PosixBackend, SizeChangeSignalBecomesAResizeEvent) {
  Pty pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  tk::PosixBackend b(pty.slave(), pty.slave());
  pty.set_size(132, 43);
  std::thread resizer([] {
    std::this_thread::sleep_for(20ms);
    ::kill(::getpid(), SIGWINCH);
  });
  EXPECT_EQ(next_event(b, 2000ms), tk::Event(tk::ResizeEvent{132, 43}));
  resizer.join();
}

TEST(PosixBackend, ClosedInputIsAnError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  tk::PosixBackend b(fds[0], STDERR_FILENO);
  auto r = b.poll_event(1000ms);
  EXPECT_FALSE(r.ok());
  ::close(fds[0]);
  EXPECT_FALSE(b.enable_raw_mode().ok());  // not a terminal
}

}  // namespace
