/*
 * Reads the account's open positions and its summary metrics from TWS, one blocking request each.
 * Both functions open a subscription, read it against a single deadline for the whole request, and
 * return when TWS marks the end; leaving the function drops the subscription. A position fetch
 * fails with a logged Config error on a timeout or an ended stream, while a metrics fetch yields
 * no value instead.
 */
#include "ibkr/ibkr_positions.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "debug.hpp"
#include "ibkr/ibkr_orders.hpp"

namespace qorvane {

// The comma-separated tag list sent with the account-summary request.
const std::string_view kIbkrSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

namespace {

using Status = tws::Subscription::Status;

// Time left to a deadline, never negative: a deadline already 30 ms past gives 0 ms, not -30 ms.
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                  std::chrono::milliseconds(0));
}

Error positions_failure(const std::string& text) {
  write_stderr_line(fmt::format("[ibkr] failed to fetch positions: {}", text));
  return Error::Config(fmt::format("Failed to fetch positions: {}", text));
}

// Accepts only text that parses as a number in full: "1234.5" gives 1234.5, while "1234.5USD", ""
// or "N/A" give nothing, so such tag values are dropped instead of read as zero.
std::optional<double> read_number(std::string_view text) {
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<std::vector<Position>> fetch_ibkr_positions(tws::TwsClient& client, std::string_view account,
                                                   const IbkrTiming& timing) {
  auto sub = client.req_positions();
  if (!sub) return positions_failure(sub.error().message());
  std::vector<Position> out;
  // One deadline covers the whole list, not each message, so with many positions the later reads
  // get less time.
  const auto deadline = std::chrono::steady_clock::now() + timing.positions;
  for (;;) {
    auto read = sub->next(left_until(deadline));
    if (read.status == Status::Nothing)
      return positions_failure(fmt::format("timed out after {} waiting for POSITION_END", wait_text(timing.positions)));
    if (read.status == Status::Ended) return positions_failure(read.end_reason);
    if (read.get_if<tws::PositionEnd>()) break;
    if (const auto* unreadable = read.get_if<tws::Unreadable>()) {
      debug_line([&] { return fmt::format("[ibkr] skipped {}: {}", unreadable->what, unreadable->error); });
      continue;
    }
    const auto* p = read.get_if<tws::PositionData>();
    // Only nonzero positions of the chosen account become rows; other accounts' lines and flat
    // positions are skipped.
    if (!p || p->account != account || p->position == 0.0) continue;
    const std::string con_id = std::to_string(p->contract.con_id);
    Position pos;
    // The row key joins account and contract id: account "DU1" with contract 8314 gives
    // "DU1-8314". Cost is the absolute quantity times the average cost, so a short of -100 at
    // 50.25 costs 5025.
    pos.uid = p->account + "-" + con_id;
    pos.accountId = p->account;
    pos.positionKey = PositionKey{con_id, p->contract.symbol};
    pos.quantity = p->position;
    pos.cost = std::fabs(p->position) * p->avg_cost;
    pos.costBasis = p->avg_cost;
    pos.symbol = p->contract.symbol;
    out.push_back(std::move(pos));
  }
  return out;  // leaving cancels the request (CANCEL_POSITIONS)
}

// Returns nothing when the request cannot be sent, when the deadline passes, or when no tag of
// this account read as a number. A tag that TWS never sent leaves its field empty.
std::optional<AccountMetrics> fetch_ibkr_account_metrics(tws::TwsClient& client, std::string_view account,
                                                         const IbkrTiming& timing) {
  auto sub = client.req_account_summary("All", kIbkrSummaryTags);
  if (!sub) return std::nullopt;
  std::unordered_map<std::string, double> values;
  const auto deadline = std::chrono::steady_clock::now() + timing.account_summary;
  for (bool done = false; !done;) {
    auto read = sub->next(left_until(deadline));
    switch (read.status) {
      case Status::Nothing:
        write_stderr_line(fmt::format("[ibkr] account summary of {} timed out after {}", account,
                                      wait_text(timing.account_summary)));
        return std::nullopt;
      // An ended subscription stops the read but keeps what was gathered, unlike a timeout.
      case Status::Ended: done = true; break;
      case Status::Message:
        if (const auto* v = read.get_if<tws::AccountSummaryValue>()) {
          // A tag may come once per currency (the ledger values): the last one wins.
          if (v->account != account) break;
          if (auto number = read_number(v->value)) values.insert_or_assign(v->tag, *number);
        } else if (const auto* unreadable = read.get_if<tws::Unreadable>()) {
          debug_line([&] { return fmt::format("[ibkr] skipped {}: {}", unreadable->what, unreadable->error); });
        } else {
          // The end marker, or an error for the request.
          done = true;
        }
        break;
    }
  }
  if (values.empty()) return std::nullopt;
  auto tag = [&](const char* name) -> std::optional<double> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<double>(it->second);
  };
  AccountMetrics m;
  m.availableFunds = tag("AvailableFunds");
  m.openPl = tag("UnrealizedPnL");
  m.equity = tag("EquityWithLoanValue");
  m.initialMargin = tag("InitMarginReq");
  m.maintenanceMargin = tag("MaintMarginReq");
  m.netLiquidation = tag("NetLiquidation");
  m.cashWithoutLoan = tag("TotalCashValue");
  m.stockBuyingPower = tag("BuyingPower");
  m.dayClosedPl = tag("RealizedPnL");
  return m;  // leaving cancels the request (CANCEL_ACCOUNT_SUMMARY)
}

}  // namespace qorvane
