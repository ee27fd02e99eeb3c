/*
 * Reads one account's positions and account summary from TWS. Each request's subscription is read
 * until its end marker within the timing's bound, the callback picking out the account's records
 * as they come. Positions become Position rows; summary values are parsed as numbers, kept per tag
 * and mapped onto AccountMetrics. A failed positions fetch is an error after a line on standard
 * error, while failed or empty metrics are simply absent.
 */
#include "ibkr/ibkr_positions.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "ibkr/ibkr_orders.hpp"

namespace qorvane {

const std::string_view kIbkrSummaryTags =
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";

namespace {

using Status = tws::Subscription::Status;

Error positions_failure(const std::string& text) {
  write_stderr_line(fmt::format("[ibkr] failed to fetch positions: {}", text));
  return Error::Config(fmt::format("Failed to fetch positions: {}", text));
}

// The whole text must be a number: "12.5" gives 12.5, but "12.5USD", " 12", "+3" or "" give
// nothing, since from_chars takes neither signs nor spaces and must consume every byte.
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
  const auto read = sub->read_until<tws::PositionEnd>(timing.positions, [&](const tws::ReplyPtr& reply) {
    tws::note_skipped(*reply);
    const auto* p = reply->get_if<tws::PositionData>();
    // Returning true keeps reading until POSITION_END, so other accounts' positions, closed (zero)
    // positions and non-position replies are passed over.
    if (!p || p->account != account || p->position == 0.0) return true;
    const std::string con_id = std::to_string(p->contract.con_id);
    Position pos;
    // Account and contract id make the row's id: account "X" with con_id 265598 gives "X-265598".
    pos.uid = p->account + "-" + con_id;
    pos.accountId = p->account;
    pos.positionKey = PositionKey{con_id, p->contract.symbol};
    pos.quantity = p->position;
    // The total cost is always positive: a short of -100 at avg_cost 50 gives 5000, while
    // costBasis stays 50 per unit.
    pos.cost = std::fabs(p->position) * p->avg_cost;
    pos.costBasis = p->avg_cost;
    pos.symbol = p->contract.symbol;
    out.push_back(std::move(pos));
    return true;
  });
  // Only reaching POSITION_END is an answer; an ended connection or a timeout fails with the
  // subscription's reason.
  if (read.status != Status::Message) return positions_failure(read.end_reason);
  return out;  // leaving cancels the request (CANCEL_POSITIONS)
}

std::optional<AccountMetrics> fetch_ibkr_account_metrics(tws::TwsClient& client, std::string_view account,
                                                         const IbkrTiming& timing) {
  // "All" asks for every account's summary; only the values of `account` are kept below.
  auto sub = client.req_account_summary("All", kIbkrSummaryTags);
  if (!sub) return std::nullopt;
  std::unordered_map<std::string, double> values;
  const auto read = sub->read_until<tws::AccountSummaryEnd>(timing.account_summary, [&](const tws::ReplyPtr& reply) {
    // An unreadable reply is noted and skipped without ending the read.
    if (reply->get_if<tws::Unreadable>()) {
      tws::note_skipped(*reply);
      return true;
    }
    const auto* v = reply->get_if<tws::AccountSummaryValue>();
    // Anything else for the request (an error) ends it like the end marker.
    if (!v) return false;
    // A tag may come once per currency (the ledger values): the last one wins.
    if (v->account == account)
      if (auto number = read_number(v->value)) values.insert_or_assign(v->tag, *number);
    return true;
  });
  // A summary cut short by its end keeps what came; one that never ends
  // within the bound is none.
  if (read.status == Status::Nothing) {
    write_stderr_line(fmt::format("[ibkr] account summary of {} timed out after {}", account,
                                  tws::wait_text(timing.account_summary)));
    return std::nullopt;
  }
  // No parsable number for the account means no metrics at all, rather than metrics with every
  // field empty.
  if (values.empty()) return std::nullopt;
  // A tag that never came leaves its field empty.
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
