// scripts/keyring-session.sh on a machine without a desktop session: the
// real qorvane-tui in tmux, no D-Bus at all, a keyring password typed at
// the prompt. The login saved in the Configuration popup is there again
// after a restart with the same password; a wrong one is refused. Uses a
// scratch HOME of its own, so it never touches a developer's keyring.
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "support/tmux_pane.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane {
namespace {

using testing::quoted;
using testing::TmuxPane;

class KeyringSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"tmux", "dbus-run-session", "gnome-keyring-daemon", "dbus-send"}) {
      if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << tool << " not installed";
      }
    }
    if (!std::filesystem::exists(testing::binary_path())) GTEST_SKIP() << "qorvane-tui not built";
    testing::write_file(config_, "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://dx.example\"\n");
  }

  // The script and the program with only these variables: no session bus,
  // no display, the scratch HOME for the keyring folder.
  std::string command() const {
    const std::string script = std::string(QORVANE_SOURCE_DIR) + "/scripts/keyring-session.sh";
    return "env -i TERM=tmux-256color PATH=/usr/local/bin:/usr/bin:/bin HOME=" + quoted(home_.path().string()) +
           " " + quoted(script) + " " + quoted(testing::binary_path()) + " --config " + quoted(config_.string()) +
           " 2>" + quoted((home_ / "stderr.txt").string()) + "; sleep 30";
  }

  void quit(TmuxPane& pane) {
    pane.keys("q");
    ASSERT_TRUE(pane.wait_gone("press c to connect")) << pane.screen();
  }

  testing::ScratchDir home_;
  std::filesystem::path config_ = home_ / "config.toml";
};

TEST_F(KeyringSession, LoginSavedWithATypedPasswordIsThereNextTime) {
  {
    TmuxPane pane(command());
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(pane.wait_for("New keyring password:")) << pane.screen();
    pane.text("open sesame");
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("Repeat the new keyring password:")) << pane.screen();
    pane.text("open sesame");
    EXPECT_EQ(pane.screen().find("open sesame"), std::string::npos);  // typed unseen
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("press c to connect", 15)) << pane.screen();

    // The login into the keyring through the Configuration popup.
    pane.keys("Escape");
    ASSERT_TRUE(pane.wait_for(" Configuration ")) << pane.screen();
    pane.keys("Tab");
    pane.keys("Tab");
    pane.text("trader");
    pane.keys("Tab");
    pane.text("s3cret pw");
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("Config saved")) << pane.screen();
    quit(pane);
  }
  const auto keyring = home_ / ".local" / "share" / "keyrings" / "login.keyring";
  EXPECT_TRUE(std::filesystem::exists(keyring));
  EXPECT_EQ(testing::read_file(home_ / "stderr.txt"), "");
  // Neither the password nor the login is written anywhere in the clear.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string text = testing::read_file(entry.path());
    EXPECT_EQ(text.find("open sesame"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << entry.path();
  }

  TmuxPane pane(command());
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for("Keyring password:")) << pane.screen();
  pane.text("wrong");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Wrong keyring password.", 15)) << pane.screen();
  pane.text("open sesame");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("press c to connect", 15)) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("Username  trader")) << pane.screen();
  EXPECT_NE(pane.screen().find("Password  *********"), std::string::npos) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_gone(" Configuration ")) << pane.screen();  // else Esc and q may read as Alt+q
  quit(pane);
}

}  // namespace
}  // namespace qorvane
