// The shipped binary against the fake TWS program, in a real terminal
// (tmux): key c connects to the paper account and shows its positions,
// open orders (with the fill of a part-filled order) and metrics; d ends
// the connection with every thread it started; q quits with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

#include "core/scratch_dir.hpp"
#include "support/binary_in_tmux.hpp"
#include "support/eventually.hpp"
#include "support/fake_server_process.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::BinaryInTmux;
using testing::eventually;
using testing::ScratchDir;

TEST(IbkrEndToEnd, ConnectShowsThePaperAccountThenDisconnectAndQuit) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testing::FakeServerProcess fake(testing::fake_tws_path(), {"--pnl-interval-ms", "200"});
  ASSERT_GT(fake.port(), 0);
  ScratchDir dir;
  BinaryInTmux program(dir, "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"127.0.0.1:" +
                                std::to_string(fake.port()) + "\"\n",
                       {});
  ASSERT_TRUE(program.started());
  auto& pane = program.pane();

  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
  ASSERT_NE(program.pid(), "");
  const int idle_threads = program.thread_count();

  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_all({"CONNECTED", "Orders (2)", "Equity 100200.00"})) << pane.last_screen();
  const std::string screen = pane.last_screen();
  EXPECT_NE(screen.find(" ibkr   DU111  PAPER"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Positions (2)"), std::string::npos) << screen;  // the other account's TSLA is left out
  EXPECT_NE(screen.find("│AAPL                                100.0              15025.00"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│MSFT                                -50.0              15525.00"), std::string::npos) << screen;
  // The part-filled order shows its fill price, from the status TWS sent after it.
  EXPECT_NE(screen.find("│AAPL         BUY      LIMIT     10.0     149.50    149.40"), std::string::npos) << screen;
  EXPECT_NE(screen.find("BP 320000.00"), std::string::npos) << screen;
  // The summary's 120.50 at connect, then each P&L tick's (one more each tick).
  // (The fake ticks from its own start, however long the connect took.)
  std::smatch open_pl;
  const bool open_pl_shown = std::regex_search(screen, open_pl, std::regex("Open P&L ([0-9]+)\\.50 "));
  EXPECT_TRUE(open_pl_shown) << screen;
  if (open_pl_shown) {
    EXPECT_GE(std::stoi(open_pl[1].str()), 120) << screen;
  }
  EXPECT_GT(program.thread_count(), idle_threads);

  pane.keys("d");
  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
  EXPECT_TRUE(eventually([&] { return program.thread_count() == idle_threads; }, 10s, 20ms))
      << program.thread_count() << " threads, " << idle_threads << " before connecting";

  pane.keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << pane.screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  const std::string err = program.standard_error();
  EXPECT_NE(err.find("[ibkr] connected successfully (server_version=176)"), std::string::npos) << err;
  EXPECT_NE(err.find("[ibkr] disconnect: client dropped, subscriptions will unblock"), std::string::npos) << err;
}

}  // namespace
}  // namespace qorvane
