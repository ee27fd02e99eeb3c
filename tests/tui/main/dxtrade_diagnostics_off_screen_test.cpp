// The real qorvane-tui in tmux against the fake dxTrade server, with its
// standard error on the same terminal as the screen: the "[connect]" and
// "[order]" lines of a connect, an order and a disconnect go to the
// diagnostics file, and the screen stays what the screen code drew. The
// connect runs with its production waits (some seven seconds). Runs only
// with a throw-away keyring (scripts/with-keyring.sh).
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "trading/credentials/credentials.hpp"
#include "support/tmux_pane.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"
#include "tui/main/dxtrade_keys.hpp"
#include "tui/main/keyring_tmux.hpp"
#include "tui/main/screen_as_drawn.hpp"

namespace qorvane {
namespace {

using testing::quoted;
using testing::TmuxPane;
using testservers::dxtrade::FakeDxTradeServer;

constexpr int kColumns = 130;
constexpr int kRows = 32;

TEST(DxTradeDiagnosticsOffScreen, ConnectOrderAndDisconnectLeaveTheScreenAsDrawn) {
  if (auto missing = testing::keyring_tmux_missing()) GTEST_SKIP() << *missing;
  testing::KeyringLoginRemoved login_removed;
  testing::ScratchDir dir;
  FakeDxTradeServer server;
  ASSERT_TRUE(save_credentials("trader", "s3cret").ok());
  const auto config = dir / "config.toml";
  testing::write_file(config, "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + server.base_url() + "\"\n");
  // The shell stays after the program, so the line it leaves can be read.
  TmuxPane pane("sh -c " + quoted(testing::keyring_program(dir, config, true, false) + "; sleep 30"), kColumns, kRows);
  ASSERT_NO_FATAL_FAILURE(testing::connect_to(pane, server));
  ASSERT_TRUE(pane.wait_for("Orders (1)")) << pane.screen();
  EXPECT_TRUE(testing::screen_as_drawn(pane, kColumns, kRows));

  ASSERT_NO_FATAL_FAILURE(testing::enter_order(pane, "amd", "3", "12.5"));
  ASSERT_TRUE(pane.wait_for(R"(Sent: {"orderId":"7001")")) << pane.screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_gone(" Order Entry ")) << pane.screen();  // else Esc and d may read as Alt+d
  ASSERT_TRUE(pane.wait_for("Orders (2)")) << pane.screen();
  EXPECT_TRUE(testing::screen_as_drawn(pane, kColumns, kRows));

  pane.keys("d");
  ASSERT_TRUE(pane.wait_for("DISCONNECTED")) << pane.screen();
  EXPECT_TRUE(testing::screen_as_drawn(pane, kColumns, kRows));

  pane.keys("q");
  const auto diagnostics = dir / ".local/share/qorvane/diagnostics.log";
  ASSERT_TRUE(pane.wait_for("qorvane-tui: this run's diagnostic lines are in")) << pane.screen();
  const std::string log = testing::read_file(diagnostics);
  for (const std::string& line : {std::string("[connect] Account switch: target="),
                                 std::string(R"([order] payload: {"accountId":"A1",)"),
                                 "[order] POST " + server.base_url() + "/api/orders/single (order)\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << " in:\n" << log;
  }
  const std::string after = pane.screen();  // the main screen, back
  for (const char* tag : {"[connect]", "[order]", "[auth]", "[ws]"})
    EXPECT_EQ(after.find(tag), std::string::npos) << tag << " in:\n" << after;
}

}  // namespace
}  // namespace qorvane
