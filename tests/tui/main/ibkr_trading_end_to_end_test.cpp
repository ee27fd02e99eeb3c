// The shipped binary trading through the fake TWS, in a real terminal
// (tmux), as a trader meets it: connect, an order from order entry (the
// fake records what TWS would receive, the orders table shows it from the
// order-update thread), its cancel, a limit hotkey without a quote, an
// account switch, a refresh, and d ending all three threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/scratch_dir.hpp"
#include "ibkr/tws/tws_protocol.hpp"
#include "tui/main/run_binary.hpp"
#include "tws/fake_tws.hpp"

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

template <class Done>
bool wait_for(Done done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

int thread_count(const std::string& pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + pid + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

testservers::FakeTwsOptions two_paper_accounts() {
  testservers::FakeTwsOptions o;
  o.managed_accounts = "DU111,DU222";
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}, {"DU222", 272093, "MSFT", -50, 310.5}};
  o.summary = {{"DU111", "NetLiquidation", "100250.5"}, {"DU111", "EquityWithLoanValue", "100200"}};
  o.pnl = {12.5, 120.5, -30};
  return o;
}

TEST(IbkrTradingEndToEnd, OrderCancelHotkeySwitchRefreshDisconnect) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testservers::FakeTws fake(two_paper_accounts());
  ScratchDir dir;
  const auto config_dir = dir.path() / "config" / "qorvane";
  std::filesystem::create_directories(config_dir);
  write_file(config_dir / "config.toml", "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" +
                                             fake.address() + "\"\n");
  const std::string status_file = (dir / "status").string();
  const std::string pid_file = (dir / "pid").string();
  write_file(dir / "run.sh", "#!/bin/sh\n"
                             "sh -c 'echo $$ > \"" + pid_file + "\"; exec env -i HOME=\"" + dir.path().string() +
                             "\" XDG_CONFIG_HOME=\"" + (dir.path() / "config").string() +
                             "\" TERM=xterm-256color PATH=/usr/bin:/bin \"" + testing::binary_path() + "\" 2>\"" +
                             (dir / "stderr").string() + "\"'\n"
                             "echo $? > '" + status_file + ".tmp'\n"
                             "mv '" + status_file + ".tmp' '" + status_file + "'\n"
                             "sleep 30\n");
  const std::string tmux = "tmux -S '" + (dir / "tmux.sock").string() + "' ";
  ASSERT_EQ(std::system((tmux + "-f /dev/null new-session -d -s qt -x 130 -y 32 'sh " + (dir / "run.sh").string() + "'")
                            .c_str()),
            0);
  struct KillServer {
    std::string tmux;
    ~KillServer() { shell(tmux + "kill-server 2>/dev/null"); }
  } kill_server{tmux};
  std::string screen;
  auto capture = [&] { return shell(tmux + "capture-pane -p -t qt"); };
  auto keys = [&](const std::string& k) { shell(tmux + "send-keys -t qt " + k); };
  auto shows = [&](std::initializer_list<const char*> texts, int ms = 5000) {
    return wait_for(
        [&] {
          screen = capture();
          for (const char* t : texts)
            if (screen.find(t) == std::string::npos) return false;
          return true;
        },
        ms);
  };

  ASSERT_TRUE(shows({"DISCONNECTED"})) << screen;
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(pid_file); }));
  std::string pid = read_file(pid_file);
  pid.erase(pid.find_last_not_of("\n") + 1);
  const int idle_threads = thread_count(pid);

  keys("c");
  ASSERT_TRUE(shows({"CONNECTED", "DU111", "Positions (1)", "Orders (0)"})) << screen;

  // b on the selected AAPL position: quantity 3, Tab to the price, 123.45, Enter.
  keys("j");
  keys("b");
  ASSERT_TRUE(shows({"Symbol AAPL", "no quote yet"})) << screen;
  keys("3 Tab 1 2 3 . 4 5 Enter");
  ASSERT_TRUE(shows({"Sent: Order 1 submitted"})) << screen;
  ASSERT_TRUE(fake.wait_for_message(tws::out::kPlaceOrder));
  const auto placed = fake.received(tws::out::kPlaceOrder)[0];
  EXPECT_EQ(placed.error, "");
  EXPECT_EQ(placed.field("orderId"), "1");
  EXPECT_EQ(placed.field("symbol"), "AAPL");
  EXPECT_EQ(placed.field("action"), "BUY");
  EXPECT_EQ(placed.field("orderType"), "LMT");
  EXPECT_EQ(placed.field("lmtPrice"), "123.45");
  EXPECT_EQ(placed.field("totalQuantity"), "3");
  EXPECT_EQ(placed.field("tif"), "DAY");
  EXPECT_EQ(placed.field("account"), "DU111");
  keys("Escape");
  // The fake's echo reaches the table through the order-update thread.
  ASSERT_TRUE(shows({"Orders (1)", "123.45", "WORKING"})) << screen;

  // x on the orders table cancels it; TWS's confirmation turns the row.
  keys("Tab");
  keys("x");
  ASSERT_TRUE(shows({"Cancelling 1", "CANCELLED"})) << screen;
  ASSERT_TRUE(fake.wait_for_message(tws::out::kCancelOrder));
  EXPECT_EQ(fake.received(tws::out::kCancelOrder)[0].field("orderId"), "1");

  // A limit hotkey needs a quote, and the IBKR side subscribes none.
  keys("!");
  ASSERT_TRUE(shows({"No quote for AAPL — press r"})) << screen;
  EXPECT_EQ(fake.received(tws::out::kPlaceOrder).size(), 1u);

  // a: the second account; its positions follow the switch.
  keys("a");
  ASSERT_TRUE(shows({"DU222"})) << screen;
  keys("j Enter");
  ASSERT_TRUE(shows({"DU222  PAPER", "MSFT", "Positions (1)"})) << screen;
  EXPECT_EQ(screen.find("DU111  PAPER"), std::string::npos) << screen;

  const std::size_t position_requests = fake.received(tws::out::kReqPositions).size();
  keys("r");
  ASSERT_TRUE(shows({"Refreshed", "MSFT"})) << screen;
  EXPECT_GT(fake.received(tws::out::kReqPositions).size(), position_requests);
  EXPECT_FALSE(fake.received(tws::out::kReqAllOpenOrders).empty());

  keys("d");
  ASSERT_TRUE(shows({"DISCONNECTED"})) << screen;
  EXPECT_TRUE(wait_for([&] { return thread_count(pid) == idle_threads; }, 3000))
      << thread_count(pid) << " threads, " << idle_threads << " before connecting";
  keys("q");
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(status_file); })) << capture();
  EXPECT_EQ(read_file(status_file), "0\n");
  const std::string err = read_file(dir / "stderr");
  for (const char* line : {"[ibkr] position polling thread exited\n", "[ibkr] order stream thread exited\n",
                           "[ibkr] P&L stream thread exited\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << " in:\n" << err;
}

}  // namespace
}  // namespace qorvane
