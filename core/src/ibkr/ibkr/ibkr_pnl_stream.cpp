// The P&L thread: each PNL tick of the connect-time account, with a fresh
// account summary, as that account's metrics.
#include <fmt/format.h>

#include "base/debug.hpp"
#include "ibkr/ibkr_positions.hpp"
#include "ibkr/ibkr_stream.hpp"

namespace qorvane {
namespace {

AccountMetrics pnl_metrics(const tws::Pnl& pnl, const std::optional<AccountMetrics>& summary) {
  AccountMetrics m;
  if (summary) {
    m.availableFunds = summary->availableFunds;
    m.equity = summary->equity;
    m.initialMargin = summary->initialMargin;
    m.maintenanceMargin = summary->maintenanceMargin;
    m.netLiquidation = summary->netLiquidation;
    m.cashWithoutLoan = summary->cashWithoutLoan;
    m.stockBuyingPower = summary->stockBuyingPower;
  }
  // The tick's own figures win over the summary's; a server too old to send
  // the unrealized part leaves it out, the realized part shows as 0.
  m.openPl = pnl.unrealized_pnl;
  m.dayClosedPl = pnl.carries_realized_pnl ? pnl.realized_pnl : 0.0;
  m.dayNetPl = pnl.daily_pnl;
  return m;
}

}  // namespace

void pnl_stream_thread(Sender<StateUpdate> tx, tws::Subscription pnl, std::shared_ptr<IbkrBroker> broker) {
  // The account of the subscription, which an account switch does not move.
  const std::string account = broker->current_account();
  const IbkrTiming& timing = broker->timing();
  for (;;) {
    auto read = pnl.next(timing.order_stream_idle);
    if (read.status == tws::Subscription::Status::Nothing) {
      // Disconnect ends the subscription by closing the connection; the flag
      // also ends this thread while some operation still holds the client.
      if (broker->stop_requested() || !tx.receiver_alive()) break;
      continue;
    }
    if (read.status == tws::Subscription::Status::Ended) break;
    if (const auto* unreadable = read.get_if<tws::Unreadable>()) {
      debug_line([&] { return fmt::format("[ibkr] P&L stream: unreadable tick: {}", unreadable->error); });
      break;
    }
    const auto* tick = read.get_if<tws::Pnl>();
    if (!tick) {
      debug_line([&] { return fmt::format("[ibkr] P&L stream ended by {}", read.reply->text()); });
      break;
    }
    // The client is held only for the summary, so disconnect can close the
    // connection between two ticks.
    std::optional<AccountMetrics> metrics;
    {
      auto client = broker->ibkr_client();
      if (!client) break;
      metrics = pnl_metrics(*tick, fetch_ibkr_account_metrics(**client, account, timing));
    }
    if (!tx.send(StateUpdate::AccountMetrics{std::move(*metrics), account})) break;
  }
  pnl.cancel();
  write_stderr_line("[ibkr] P&L stream thread exited");
}

}  // namespace qorvane
