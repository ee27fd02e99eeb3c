// One account's positions and metrics from TWS: the filter, the mapping,
// the 30 summary tags with "last value wins", the cancels, and fetches
// that fail or time out told apart from an empty account.
#include "ibkr/ibkr_positions.hpp"

#include <gtest/gtest.h>

#include "core/ibkr/ibkr_fixture.hpp"

namespace qorvane {
namespace {

using testing::ConnectedFake;
using testing::fast_timing;

// Of the six positions only AAPL and the short MSFT stay: DU222's is another account, both a
// quantity of 0 and of -0.0 count as zero, and "du111" is not DU111, so the account must match
// exactly.
TEST(IbkrPositions, OnlyTheAccountsNonZeroPositions) {
  testservers::FakeTwsOptions o;
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}, {"DU222", 272093, "MSFT", 50, 300},
                 {"DU111", 1, "ZERO", 0, 10},            {"DU111", 2, "NEGZERO", -0.0, 10},
                 {"DU111", 272093, "MSFT", -100, 12.5},  {"du111", 3, "CASE", 5, 1}};
  ConnectedFake f(o);
  auto positions = fetch_ibkr_positions(*f.client, "DU111", fast_timing());
  ASSERT_TRUE(positions.ok());
  ASSERT_EQ(positions->size(), 2u);
  // A short position's cost is its size times its average cost: 100 × 12.5 = 1250, positive
  // although the quantity is -100; the AAPL one gives 100 × 150.25 = 15025.
  Position short_one;
  // The uid joins the account and the contract id, and the key holds the contract id and symbol,
  // so DU111's MSFT differs from DU222's.
  short_one.uid = "DU111-272093";
  short_one.accountId = "DU111";
  short_one.positionKey = PositionKey{"272093", "MSFT"};
  short_one.quantity = -100;
  short_one.cost = 1250;
  short_one.costBasis = 12.5;
  short_one.symbol = "MSFT";
  EXPECT_EQ((*positions)[1], short_one);
  EXPECT_EQ((*positions)[0].symbol, "AAPL");
  EXPECT_EQ((*positions)[0].cost, 15025);
  // Reading done, the request is cancelled.
  ASSERT_TRUE(f.fake.wait_for_message(64));
  EXPECT_EQ(f.fake.received(61)[0].fields, (std::vector<std::string>{"61", "1"}));
  EXPECT_EQ(f.fake.received(64)[0].fields, (std::vector<std::string>{"64", "1"}));
}

TEST(IbkrPositions, WithoutAverageCostInMessageVersion2) {
  testservers::FakeTwsOptions o;
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}};
  // Version 2 of the position message carries no average cost, so both cost figures come out as 0.
  o.position_message_version = 2;
  ConnectedFake f(o);
  auto positions = fetch_ibkr_positions(*f.client, "DU111", fast_timing());
  ASSERT_TRUE(positions.ok());
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ((*positions)[0].cost, 0.0);
  EXPECT_EQ((*positions)[0].costBasis, 0.0);
}

TEST(IbkrPositions, FailedFetchesAreNotEmptyAccounts) {
  // A fake that holds no positions still sends its end marker: an empty list that is a success,
  // unlike the two failures below.
  ConnectedFake empty;
  auto none = fetch_ibkr_positions(*empty.client, "DU111", fast_timing());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  testservers::FakeTwsOptions o;
  o.fault = testservers::FakeFault::SilentPositions;
  ConnectedFake silent(o);
  IbkrTiming timing = fast_timing();
  timing.positions = std::chrono::milliseconds(150);  // runs out against the silent fake
  ::testing::internal::CaptureStderr();
  auto timed_out = fetch_ibkr_positions(*silent.client, "DU111", timing);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ibkr] failed to fetch positions: timed out after 150 ms waiting for POSITION_END\n");
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().message(),
            "Failed to fetch positions: timed out after 150 ms waiting for POSITION_END");

  // The fetch is only tried once the client has seen the connection go, so it is refused as not
  // connected instead of timing out.
  silent.fake.drop_connections();
  ASSERT_TRUE(testing::eventually([&] { return !silent.client->connected(); }, testing::kReplyBound));
  ::testing::internal::CaptureStderr();
  auto refused = fetch_ibkr_positions(*silent.client, "DU111", fast_timing());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ibkr] failed to fetch positions: not connected: connection closed: failed to fill whole buffer: TWS "
            "closed the connection\n");
  EXPECT_FALSE(refused.ok());
}

TEST(IbkrMetrics, TheSummaryRequestAndItsCancel) {
  ConnectedFake f;
  (void)fetch_ibkr_account_metrics(*f.client, "DU111", fast_timing());
  ASSERT_TRUE(f.fake.wait_for_message(63));
  const auto request = f.fake.received(62).at(0);
  EXPECT_EQ(request.field("group"), "All");
  EXPECT_EQ(request.field("tags"),
            "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
            "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,"
            "MaintMarginReq,AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,"
            "FullAvailableFunds,FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,"
            "LookAheadMaintMarginReq,LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,"
            "DayTradesRemaining,Leverage,$LEDGER:ALL");
  // The cancel names the request it ends by the same request id.
  EXPECT_EQ(f.fake.received(63).at(0).field("reqId"), request.field("reqId"));
}

TEST(IbkrMetrics, TagMapping) {
  using V = testservers::FakeSummaryValue;
  struct Case {
    const char* name;
    std::vector<V> rows;
    std::optional<AccountMetrics> want;
  };
  // The values 1 to 8 each belong to one tag, so a swapped mapping shows up; dayClosedPl is 30
  // because the later RealizedPnL row replaces the BASE one.
  AccountMetrics all;
  all.availableFunds = 1;
  all.openPl = 2;
  all.equity = 3;
  all.initialMargin = 4;
  all.maintenanceMargin = 5;
  all.netLiquidation = 6;
  all.cashWithoutLoan = 7;
  all.stockBuyingPower = 8;
  all.dayClosedPl = 30;
  AccountMetrics ledger;
  ledger.dayClosedPl = -12.5;
  // No metrics come back unless a number was read for the account: text alone, another account's
  // rows or a value like "12,5" give none. A mapped tag is not needed, since the unmapped Cushion
  // number gives metrics with every field unset.
  const Case cases[] = {
      {"every mapped tag, the last RealizedPnL winning",
       {{"DU111", "AvailableFunds", "1"}, {"DU111", "UnrealizedPnL", "2"}, {"DU111", "EquityWithLoanValue", "3"},
        {"DU111", "InitMarginReq", "4"}, {"DU111", "MaintMarginReq", "5"}, {"DU111", "NetLiquidation", "6"},
        {"DU111", "TotalCashValue", "7"}, {"DU111", "BuyingPower", "8"}, {"DU111", "RealizedPnL", "9", "BASE"},
        {"DU111", "RealizedPnL", "30", "USD"}, {"DU111", "SettledCash", "99"}, {"DU222", "NetLiquidation", "77"}},
       all},
      {"only the text of AccountType", {{"DU111", "AccountType", "INDIVIDUAL"}}, std::nullopt},
      {"only an unmapped number", {{"DU111", "Cushion", "0.95"}}, AccountMetrics{}},
      {"only another account", {{"DU222", "NetLiquidation", "5"}}, std::nullopt},
      {"ledger values per currency", {{"DU111", "RealizedPnL", "3", "EUR"}, {"DU111", "RealizedPnL", "-12.5"}},
       ledger},
      {"a value that is not a number", {{"DU111", "NetLiquidation", "12,5"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testservers::FakeTwsOptions o;
    o.summary = c.rows;
    ConnectedFake f(o);
    EXPECT_EQ(fetch_ibkr_account_metrics(*f.client, "DU111", fast_timing()), c.want);
  }
}

TEST(IbkrMetrics, ASilentSummaryIsBounded) {
  testservers::FakeTwsOptions o;
  o.fault = testservers::FakeFault::SilentSummary;
  o.summary = {{"DU111", "NetLiquidation", "6"}};
  ConnectedFake f(o);
  IbkrTiming timing = fast_timing();
  // With the summary never answered, the fetch gives up after this bound and reports no metrics,
  // and the log line names the account.
  timing.account_summary = std::chrono::milliseconds(150);  // runs out against the silent fake
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(fetch_ibkr_account_metrics(*f.client, "DU111", timing), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ibkr] account summary of DU111 timed out after 150 ms\n");
}

}  // namespace
}  // namespace qorvane
