// The real qorvane-tui in tmux against the fake dxTrade server, the login
// in the Secret Service: a server that cannot be reached, a wrong password,
// then a connect that shows the account, its positions and orders, and d
// and q. Runs only with a throw-away keyring (scripts/with-keyring.sh).
// The program runs with its production waits, so the one connect takes
// about eight seconds.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "trading/credentials/credentials.hpp"
#include "support/fake_server_process.hpp"
#include "support/tmux_pane.hpp"
#include "tui/main/keyring_tmux.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane {
namespace {

using testing::quoted;
using testing::TmuxPane;

class DxTradeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = testing::keyring_tmux_missing()) GTEST_SKIP() << *missing;
    if (!std::filesystem::exists(testing::fake_dxtrade_server_path())) GTEST_SKIP() << "fake server not built";
  }

  std::string program(const std::string& base_url) const {
    const auto config = dir_ / "config.toml";
    testing::write_file(config, "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + base_url + "\"\n");
    return testing::keyring_program(dir_, config);
  }

  static void quit(TmuxPane& pane) {
    pane.keys("q");
    for (int i = 0; i < 100 && pane.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  testing::KeyringLoginRemoved login_removed_;  // the login the test stores
  testing::ScratchDir dir_;
};

TEST_F(DxTradeSession, UnreachableWrongPasswordThenConnectedAccountDisconnectAndQuit) {
  ASSERT_TRUE(save_credentials("trader", "not the password").ok());
  std::string unreachable;
  {
    testing::FakeServerProcess gone({});
    ASSERT_NE(gone.port(), 0);
    unreachable = gone.base_url();
  }
  {
    TmuxPane pane("sh -c " + quoted(program(unreachable)));
    ASSERT_TRUE(pane.wait_for("press c to connect")) << pane.screen();
    pane.keys("c");
    ASSERT_TRUE(pane.wait_for("Connection failed: HTTP error: ")) << pane.screen();
    EXPECT_NE(pane.screen().find("127.0.0.1"), std::string::npos) << pane.screen();
    quit(pane);
    EXPECT_FALSE(pane.alive());
  }

  testing::FakeServerProcess server({"--quote-ms", "200"});
  ASSERT_NE(server.port(), 0);
  TmuxPane pane("sh -c " + quoted(program(server.base_url())));
  ASSERT_TRUE(pane.wait_for("press c to connect")) << pane.screen();
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for("Connection failed: login failed: Login failed: {")) << pane.screen();
  EXPECT_NE(pane.screen().find("DISCONNECTED"), std::string::npos) << pane.screen();

  // The connect reads the login anew: with the right password it goes through.
  ASSERT_TRUE(save_credentials("trader", "s3cret").ok());
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for("CONNECTED", 20)) << pane.screen();
  const std::string screen = pane.screen();
  EXPECT_NE(screen.find(" dxtrade   DX-A1  PAPER  (3 accounts"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Equity 100250.75"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Positions (2)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("AAPL"), std::string::npos) << screen;
  EXPECT_NE(screen.find("MSFT"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Orders (1)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("WORKING"), std::string::npos) << screen;

  pane.keys("d");
  ASSERT_TRUE(pane.wait_for("DISCONNECTED")) << pane.screen();
  quit(pane);
  EXPECT_FALSE(pane.alive());
  const std::string err = testing::read_file(dir_ / "stderr.txt");
  EXPECT_NE(err.find("[connect] Final cookie keys: "), std::string::npos) << err;
  EXPECT_EQ(err.find("thread failed"), std::string::npos) << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "appdata" / "qorvane" / "sls_debug.log"));
}

}  // namespace
}  // namespace qorvane
