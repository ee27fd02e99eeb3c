// The real qorvane-tui in a tmux pane, driven by keys as a trader would:
// the Configuration popup edits and saves the file the program was started
// with and the login in the Secret Service; b without a connection; the
// note about a login left in the file. Runs only with a throw-away keyring
// (scripts/with-keyring.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "trading/settings/config.hpp"
#include "core/scratch_dir.hpp"
#include "trading/credentials/credentials.hpp"
#include "support/tmux_pane.hpp"
#include "tui/main/keyring_tmux.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane {
namespace {

using testing::quoted;
using testing::TmuxPane;


class TerminalSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = testing::keyring_tmux_missing()) GTEST_SKIP() << *missing;
  }

  std::string program(const std::string& config, bool with_keyring = true) const {
    return testing::keyring_program(dir_, config, with_keyring);
  }

  testing::KeyringLoginRemoved login_removed_;  // the login the test stores
  testing::ScratchDir dir_;
};

TEST_F(TerminalSession, ConfigurationPopupSavesTheNamedFileAndTheLogin) {
  const auto file = dir_ / "named.toml";
  testing::write_file(file, "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://old.example\"\n");
  TmuxPane pane("sh -c " + quoted(program(file.string())));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for("press c to connect")) << pane.screen();

  // b without a connection: no popup, the reason in the status line.
  pane.keys("b");
  ASSERT_TRUE(pane.wait_for("Not connected — press c to connect")) << pane.screen();
  EXPECT_EQ(pane.screen().find("Order Entry"), std::string::npos);

  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for(" Configuration ")) << pane.screen();
  EXPECT_NE(pane.screen().find("https://old.example"), std::string::npos);
  pane.keys("Tab");
  for (int i = 0; i < 19; ++i) pane.keys("BSpace");
  pane.text("https://dx.example");
  // The form shows the login already stored (by an earlier test of this
  // keyring, say): clear both fields before typing.
  const std::string clear_field = "-N 40 BSpace";
  pane.keys("Tab");
  pane.keys(clear_field);
  pane.text("trader");
  pane.keys("Tab");
  pane.keys(clear_field);
  pane.text("s3cret pw");
  ASSERT_TRUE(pane.wait_for("*********▌")) << pane.screen();
  EXPECT_EQ(pane.screen().find("s3cret"), std::string::npos);
  pane.keys("Tab");
  pane.text("ACC9");
  pane.keys("Tab");
  pane.keys("Space");
  pane.keys("Tab");
  pane.text((dir_ / "logs" / "debug.log").string());
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Config saved")) << pane.screen();
  EXPECT_TRUE(pane.wait_gone(" Configuration ")) << pane.screen();

  auto saved = Config::from_toml(testing::read_file(file));
  ASSERT_TRUE(saved.ok()) << testing::read_file(file);
  EXPECT_EQ(saved->broker.base_url, "https://dx.example");
  EXPECT_EQ(saved->account.id, "ACC9");
  EXPECT_TRUE(saved->account.allow_live);
  EXPECT_EQ(saved->tui.debug_log, (dir_ / "logs" / "debug.log").string());
  EXPECT_EQ(saved->hotkeys, default_hotkeys());
  EXPECT_EQ(testing::read_file(file).find("s3cret"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "appdata" / "qorvane" / "config.toml"));  // never the default file
  EXPECT_TRUE(std::filesystem::exists(dir_ / "logs" / "debug.log"));  // switched to at once

  auto login = load_credentials();
  ASSERT_TRUE(login.ok()) << login.error().to_string();
  EXPECT_EQ(login->username, "trader");
  EXPECT_EQ(login->password, "s3cret pw");

  // Opening again shows the stored login, masked; Esc leaves it alone.
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for("Username  trader")) << pane.screen();
  EXPECT_NE(pane.screen().find("Password  *********"), std::string::npos);
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_gone(" Configuration ")) << pane.screen();
  pane.keys("q");
  for (int i = 0; i < 100 && pane.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pane.alive());
  EXPECT_EQ(testing::read_file(dir_ / "stderr.txt"), "");
}

// Without a reachable credential store the login cannot leave the file: the
// trader is told so on standard error before the screen starts.
TEST_F(TerminalSession, LoginLeftInTheFileIsReported) {
  const auto file = dir_ / "named.toml";
  const std::string text =
      "[broker]\nbase_url = \"https://x\"\nusername = \"trader\"\npassword = \"s3cret\"\n";
  testing::write_file(file, text);
  TmuxPane pane("sh -c " + quoted(program(file.string(), false)));
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for("press c to connect")) << pane.screen();
  pane.keys("q");
  for (int i = 0; i < 100 && pane.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string err = testing::read_file(dir_ / "stderr.txt");
  EXPECT_NE(err.find("could not be moved into the credential store"), std::string::npos) << err;
  EXPECT_NE(err.find(file.string()), std::string::npos) << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
  EXPECT_EQ(testing::read_file(file), text);
}

}  // namespace
}  // namespace qorvane
