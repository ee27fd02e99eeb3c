// fake-tws: the fake TWS as a program, for driving the terminal by hand or
// from the tmux tests. Prints "port N" once it listens, plays a paper
// account with positions, open orders, an account summary and P&L ticks,
// and ends when its standard input closes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "testservers/tws/fake_tws.hpp"

using namespace qorvane::testservers;

// Arguments are read as key and value pairs, so a trailing key with no value is ignored. atoi
// gives 0 for text that is not a number. An unknown key ends the program with status 2 before any
// server starts.
int main(int argc, char** argv) {
  FakeTwsOptions o;
  int pnl_interval_ms = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--version") o.server_version = std::atoi(value.c_str());
    else if (key == "--accounts") o.managed_accounts = value;
    else if (key == "--pnl-interval-ms") pnl_interval_ms = std::atoi(value.c_str());
    else if (key == "--next-valid-id") o.next_valid_id = std::atoi(value.c_str());
    else {
      std::fprintf(stderr, "fake-tws: unknown option %s\n", key.c_str());
      return 2;
    }
  }
  // The first managed account is the text before the first comma, or the whole string when there
  // is none. The AAPL and MSFT positions, both orders and the whole summary belong to it, while
  // TSLA sits in a separate account.
  const std::string first = o.managed_accounts.substr(0, o.managed_accounts.find(','));
  o.positions = {{first, 265598, "AAPL", 100, 150.25},
                 {first, 272093, "MSFT", -50, 310.5},
                 {"DU999", 76792991, "TSLA", 10, 200}};
  // Partly filled: 4 of 10 done, 6 remaining.
  FakeOrder filling{.order_id = 7, .symbol = "AAPL", .action = "BUY", .quantity = 10, .order_type = "LMT",
                    .limit_price = 149.5, .tif = "DAY", .account = first, .status = "Submitted",
                    .status_after = "Submitted", .filled = 4, .remaining = 6, .avg_fill_price = 149.4};
  FakeOrder resting{.order_id = 8, .symbol = "MSFT", .action = "SELL", .quantity = 5, .order_type = "LMT",
                    .limit_price = 330, .tif = "GTC", .account = first, .status = "PreSubmitted",
                    .status_after = "Submitted", .filled = 0, .remaining = 5, .avg_fill_price = 0};
  o.open_orders = {filling, resting};
  o.summary = {{first, "AccountType", "INDIVIDUAL"},   {first, "NetLiquidation", "100250.5"},
               {first, "TotalCashValue", "80000"},     {first, "BuyingPower", "320000"},
               {first, "EquityWithLoanValue", "100200"}, {first, "InitMarginReq", "5000"},
               {first, "MaintMarginReq", "4000"},      {first, "AvailableFunds", "95200"},
               {first, "UnrealizedPnL", "120.5"},      {first, "RealizedPnL", "-30"}};
  o.pnl = {12.5, 120.5, -30};
  FakeTws fake(o);
  // Flushed at once so that a process reading the pipe sees the port without waiting for the
  // buffer to fill.
  std::printf("port %u\n", fake.port());
  std::fflush(stdout);

  // Reads and discards standard input until end of file or a read error, then _Exit ends the whole
  // process without running destructors; that is the only way the endless loop below stops.
  std::thread stdin_watch([] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    std::_Exit(0);
  });
  stdin_watch.detach();
  // Each interval sends new P&L in which the first two values rise by one per tick and the third
  // stays -30; tick 2, for instance, sends 14.5, 122.5 and -30.
  for (int tick = 1;; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pnl_interval_ms));
    fake.send_pnl({12.5 + tick, 120.5 + tick, -30});
  }
}
