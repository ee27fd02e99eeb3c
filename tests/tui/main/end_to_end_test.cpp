// The real binary in a real terminal (tmux), as a trader meets it: the
// disconnected main screen, key q, exit status 0, and the terminal back in
// its normal state (main screen, line input and echo on).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/scratch_dir.hpp"
#include "support/binary_in_tmux.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::BinaryInTmux;
using testing::read_file;
using testing::ScratchDir;

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(EndToEnd, DisconnectedScreenThenQuit) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
  ScratchDir dir;
  // The example configuration; after the program the shell keeps its exit status and the terminal's modes.
  BinaryInTmux program(dir, read_file(std::filesystem::path(QORVANE_SOURCE_DIR) / "config.example.toml"),
                       {.columns = 120, .rows = 30, .stderr_to_file = false});
  ASSERT_TRUE(program.started());
  auto& pane = program.pane();
  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED", "v0.9.307"})) << pane.last_screen();
  const std::string screen = pane.last_screen();
  EXPECT_EQ(pane.format("#{alternate_on}"), "1\n");
  EXPECT_EQ(pane.format("#{cursor_flag}"), "0\n");  // hidden while the screen runs
  EXPECT_NE(screen.find(" dxTrade   press c to connect   DISCONNECTED\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│  Equity --     BP --     Open P&L --"), std::string::npos) << screen;
  EXPECT_NE(screen.find("  navigate to a position or order — that symbol becomes active for hotkeys"),
            std::string::npos);
  EXPECT_NE(screen.find("┌ Positions (0) — Tab:switch "), std::string::npos) << screen;
  EXPECT_NE(screen.find("┌ Orders (0) "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" c:connect  Esc:config  q:quit"), std::string::npos) << screen;

  // A key that does nothing, then q.
  pane.keys("Enter");
  pane.keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << pane.screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  EXPECT_EQ(pane.format("#{alternate_on}"), "0\n");
  EXPECT_EQ(pane.format("#{cursor_flag}"), "1\n");
  std::string modes = " " + program.terminal_modes();
  std::replace(modes.begin(), modes.end(), '\n', ' ');
  for (const char* mode : {" icanon", " echo ", " icrnl", " opost", " isig"}) {
    EXPECT_NE(modes.find(mode), std::string::npos) << mode << "\n" << modes;
  }
  EXPECT_EQ(pane.screen().find("DISCONNECTED"), std::string::npos) << "the main screen is back";
}

}  // namespace
}  // namespace qorvane
