// The real binary in a real terminal (tmux), as a trader meets it: the
// disconnected main screen, key q, exit status 0, and the terminal back in
// its normal state (main screen, line input and echo on).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/scratch_dir.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// A tmux server of its own, so no session of the person running the tests is touched.
class Tmux {
 public:
  explicit Tmux(const ScratchDir& dir) : socket_((dir / "tmux.sock").string()) {}
  ~Tmux() { shell(tmux("kill-server") + " 2>/dev/null"); }
  std::string tmux(const std::string& args) const { return "tmux -S '" + socket_ + "' " + args; }
  std::string capture() const { return shell(tmux("capture-pane -p -t qt")); }
  std::string format(const std::string& f) const { return shell(tmux("display-message -p -t qt '" + f + "'")); }
  template <class Done>
  bool wait_for(Done done, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

 private:
  std::string socket_;
};

TEST(EndToEnd, DisconnectedScreenThenQuit) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  ScratchDir dir;
  const auto config_dir = dir.path() / "config" / "qorvane";
  std::filesystem::create_directories(config_dir);
  std::filesystem::copy_file(std::filesystem::path(QORVANE_SOURCE_DIR) / "config.example.toml",
                             config_dir / "config.toml");
  const std::string status_file = (dir / "status").string();
  const std::string stty_file = (dir / "stty").string();
  // After the program: its exit status, then the terminal's modes as the shell finds them.
  write_file(dir / "run.sh", "#!/bin/sh\n"
                             "env -i HOME='" + dir.path().string() + "' XDG_CONFIG_HOME='" +
                             (dir.path() / "config").string() + "' TERM=xterm-256color PATH=/usr/bin:/bin '" +
                             testing::binary_path() + "'\n"
                             "echo $? > '" + status_file + ".tmp'\n"
                             "stty -a > '" + stty_file + "'\n"
                             "mv '" + status_file + ".tmp' '" + status_file + "'\n"
                             "sleep 30\n");
  Tmux tmux(dir);
  ASSERT_EQ(std::system((tmux.tmux("-f /dev/null new-session -d -s qt -x 120 -y 30 'sh " + (dir / "run.sh").string() +
                                   "'"))
                            .c_str()),
            0);

  std::string screen;
  ASSERT_TRUE(tmux.wait_for([&] {
    screen = tmux.capture();
    return screen.find("DISCONNECTED") != std::string::npos && screen.find("v0.9.307") != std::string::npos;
  })) << screen;
  EXPECT_EQ(tmux.format("#{alternate_on}"), "1\n");
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "0\n");  // hidden while the screen runs
  EXPECT_NE(screen.find(" dxTrade   press c to connect   DISCONNECTED\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│  Equity --     BP --     Open P&L --"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  navigate to a position or order — that symbol becomes active for hotkeys"),
            std::string::npos);
  EXPECT_NE(screen.find("┌ Positions (0) — Tab:switch "), std::string::npos) << screen;
  EXPECT_NE(screen.find("┌ Orders (0) "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" c:connect  Esc:config  q:quit"), std::string::npos) << screen;

  // A key that does nothing, then q.
  shell(tmux.tmux("send-keys -t qt Enter"));
  shell(tmux.tmux("send-keys -t qt q"));
  ASSERT_TRUE(tmux.wait_for([&] { return std::filesystem::exists(status_file); })) << tmux.capture();
  EXPECT_EQ(read_file(status_file), "0\n");
  EXPECT_EQ(tmux.format("#{alternate_on}"), "0\n");
  EXPECT_EQ(tmux.format("#{cursor_flag}"), "1\n");
  std::string modes = " " + read_file(stty_file);
  std::replace(modes.begin(), modes.end(), '\n', ' ');
  for (const char* mode : {" icanon", " echo ", " icrnl", " opost", " isig"}) {
    EXPECT_NE(modes.find(mode), std::string::npos) << mode << "\n" << modes;
  }
  EXPECT_EQ(tmux.capture().find("DISCONNECTED"), std::string::npos) << "the main screen is back";
}

}  // namespace
}  // namespace qorvane
