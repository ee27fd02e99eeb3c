// One tmux server of the test's own (its own socket) holding one pane, for
// driving the real program by keys and reading its screen.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>

#include "support/eventually.hpp"

namespace qorvane::testing {

inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// One tmux server of our own (its own socket) holding one pane.
class TmuxPane {
 public:
  TmuxPane(const std::string& command, int columns = 100, int rows = 30) : socket_(fresh_socket_name()) {
    started_ = std::system(("tmux -L " + socket_ + " -f /dev/null new-session -d -s t -x " + std::to_string(columns) +
                            " -y " + std::to_string(rows) + " " + quoted(command) + " >/dev/null 2>&1")
                               .c_str()) == 0;
    if (started_) {
      socket_path_ = command_output("tmux -L " + socket_ + " display-message -p '#{socket_path}' 2>/dev/null");
      if (!socket_path_.empty() && socket_path_.back() == '\n') socket_path_.pop_back();
    }
  }
  // tmux leaves the socket file of a server it killed; no later pane uses the name.
  ~TmuxPane() {
    [[maybe_unused]] int r = std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str());
    if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  }

  bool started() const { return started_; }
  // tmux key names ("Escape", "Tab", "BSpace", "Enter", "Space") or literal text.
  void keys(const std::string& names) { run("send-keys -t t " + names); }
  void text(const std::string& literal) { run("send-keys -t t -l " + quoted(literal)); }
  // Resizes the pane's window, as a trader resizing the terminal does.
  void resize(int columns, int rows) {
    run("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  std::string screen() const { return command_output("tmux -L " + socket_ + " capture-pane -p -t t 2>/dev/null"); }
  // The screen with its colours and attributes, as the SGR sequences tmux writes for them.
  std::string styled_screen() const {
    return command_output("tmux -L " + socket_ + " capture-pane -e -p -t t 2>/dev/null");
  }
  // A tmux format of the pane ("#{alternate_on}", "#{cursor_flag}"), with its line end.
  std::string format(const std::string& f) const {
    return command_output("tmux -L " + socket_ + " display-message -p -t t " + quoted(f) + " 2>/dev/null");
  }
  bool alive() const { return std::system(("tmux -L " + socket_ + " has-session -t t 2>/dev/null").c_str()) == 0; }

  // Waits until every one of `texts` is on the screen at once, for at most
  // `timeout`. The default only catches a hang: a loaded two-core machine
  // has taken over five seconds for a keyring unlock to reach the screen.
  // The screen read last stays in last_screen(), for the failure message
  // and for what the test looks for on it next.
  bool wait_for_all(std::initializer_list<std::string_view> texts,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return eventually(
        [&] {
          last_screen_ = screen();
          return std::all_of(texts.begin(), texts.end(),
                             [&](std::string_view text) { return last_screen_.find(text) != std::string::npos; });
        },
        timeout, std::chrono::milliseconds(20));
  }
  bool wait_for(std::string_view wanted, int seconds = 10) { return wait_for_all({wanted}, std::chrono::seconds(seconds)); }
  const std::string& last_screen() const { return last_screen_; }
  // Waits up to five seconds for `gone` to leave the screen.
  bool wait_gone(const std::string& gone) const {
    return eventually([&] { return screen().find(gone) == std::string::npos; }, std::chrono::seconds(5),
                      std::chrono::milliseconds(50));
  }

 private:
  // A name no pane of this process had before. kill-server returns before
  // the old server has gone, and a new pane on the same name may reach the
  // dying server and lose its session with it.
  static std::string fresh_socket_name() {
    static std::atomic<unsigned> panes{0};
    return "qorvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(panes.fetch_add(1));
  }

  void run(const std::string& args) {
    [[maybe_unused]] int r = std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
    // One key batch at a time, as typed: the terminal splits lone Esc from Alt sequences by timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }

  std::string socket_;
  std::string socket_path_;
  bool started_ = false;
  std::string last_screen_;
};

}  // namespace qorvane::testing
