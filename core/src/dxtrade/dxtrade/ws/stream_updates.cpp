/*
 * Flattens each StreamMessage into the StateUpdate values the account state applies: a message may
 * give none, one or many updates, appended to the caller's list in the message's own order.
 * Quotes, trades and summaries become one PriceUpdate per quote, short-locate orders one
 * ShortLocateUpdate each, order-by-order ladder books one OrderBook each and time-and-sale entries
 * one update each, while Raw only writes a debug line. stream_message_to_updates and
 * apply_stream_message wrap the same visit for callers that want a fresh list or a direct apply.
 */
#include "dxtrade/ws/stream_updates.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/ws/json_value_text.hpp"
#include "json/json_value.hpp"
#include "base/utf8.hpp"

namespace qorvane::dxtrade {
namespace {

// Joins the lambdas below into one visitor; the deduction guide lets Overloaded{...} be written
// without template arguments.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Prices and sizes are copied; exchange codes are moved out of the wire levels, which are not used
// afterwards.
std::vector<BookLevel> book_levels(std::vector<LadderLevelWire>&& wire) {
  std::vector<BookLevel> levels;
  levels.reserve(wire.size());
  for (LadderLevelWire& w : wire) {
    BookLevel level;
    level.price = w.price;
    level.size = w.size;
    level.market_makers.reserve(w.marketMakerTOs.size());
    for (LadderExchangeWire& mm : w.marketMakerTOs) {
      level.market_makers.push_back({std::move(mm.exchangeCode), mm.size});
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

// Summaries always arrive empty, so they add nothing here.
void price_updates(std::vector<Quote>&& quotes, std::vector<StateUpdate>& out) {
  for (Quote& q : quotes) out.emplace_back(StateUpdate::PriceUpdate{std::move(q)});
}

}  // namespace

Account account_from_dxtrade(DxTradeAccount a) {
  Account account;
  account.id = json_value_text(a.id);
  account.account_code = std::move(a.accountCode);
  account.cash_type = std::move(a.cashType);
  account.trade_asset_types = std::move(a.tradeAssetTypes);
  account.currency = std::move(a.currency);
  account.paper_money = a.paperMoney;
  return account;
}

void append_stream_updates(StreamMessage message, std::vector<StateUpdate>& out) {
  using M = StreamMessage;
  std::visit(
      Overloaded{
          [&](M::Accounts& m) {
            StateUpdate::Accounts u;
            u.available.reserve(m.body.availableAccounts.size());
            // Every available account is converted; the current account is set only when the body
            // named one.
            for (DxTradeAccount& a : m.body.availableAccounts) u.available.push_back(account_from_dxtrade(std::move(a)));
            if (m.body.currentAccount) u.current = account_from_dxtrade(std::move(*m.body.currentAccount));
            out.emplace_back(std::move(u));
          },
          [&](M::AccountSwitched& m) { out.emplace_back(StateUpdate::AccountSwitched{std::move(m.account_id)}); },
          [&](M::AccountMetrics& m) {
            out.emplace_back(StateUpdate::AccountMetrics{std::move(m.metrics), std::move(m.account_id)});
          },
          [&](M::Orders& m) { out.emplace_back(StateUpdate::Orders{std::move(m.account_id), std::move(m.orders)}); },
          [&](M::Positions& m) {
            out.emplace_back(StateUpdate::Positions{std::move(m.account_id), std::move(m.positions)});
          },
          [&](M::Instruments& m) { out.emplace_back(StateUpdate::Instruments{std::move(m.instruments)}); },
          [&](M::Quotes& m) { price_updates(std::move(m.quotes), out); },
          [&](M::Trades& m) { price_updates(std::move(m.quotes), out); },
          [&](M::Summaries& m) { price_updates(std::move(m.quotes), out); },
          [&](M::ShortLocateDestinations& m) {
            out.emplace_back(StateUpdate::ShortLocateDestinations{std::move(m.destinations)});
          },
          [&](M::ShortLocateUpdate& m) { out.emplace_back(StateUpdate::ShortLocateUpdate{std::move(m.request)}); },
          [&](M::ShortLocateOrders& m) {
            // Each locate order becomes the same update a single locate update gives, so the state
            // handles both shapes alike.
            for (ShortLocateRequest& r : m.requests) out.emplace_back(StateUpdate::ShortLocateUpdate{std::move(r)});
          },
          [&](M::DefaultRoutes& m) { out.emplace_back(StateUpdate::DefaultRoutes{std::move(m.routes)}); },
          [&](M::UserSettings& m) { out.emplace_back(StateUpdate::UserSettings{std::move(m.settings)}); },
          [&](M::Ladder& m) {
            // Only order-by-order books reach the state; the composite
            // regional books of the same subscription are dropped.
            for (LadderBookWire& book : m.books) {
              // Books with any other model filter, such as the composite regional ones, give no
              // update.
              if (book.orderBookSymbol.modelFilter != "ORDER") continue;
              out.emplace_back(StateUpdate::OrderBook{std::move(book.orderBookSymbol.symbol),
                                                      book_levels(std::move(book.bids)),
                                                      book_levels(std::move(book.asks))});
            }
          },
          [&](M::TimeAndSales& m) {
            for (TimeAndSaleSymbolWire& group : m.groups) {
              for (TimeAndSaleEntryWire& e : group.list) {
                // The group's symbol is copied, not moved, because every entry of the group needs
                // it; a missing exchange code becomes empty text.
                out.emplace_back(StateUpdate::TimeAndSales{group.symbol, std::move(e.exchangeCode).value_or(""),
                                                           e.time, e.price, e.size});
              }
            }
          },
          [&](M::OrderRejections& m) {
            for (OrderRejectionEntry& r : m.rejections) {
              out.emplace_back(
                  StateUpdate::OrderRejection{std::move(r.order_code), std::move(r.symbol), std::move(r.reason)});
            }
          },
          [&](M::Raw& m) {
            // Raw gives no update; the debug line shows at most the first 200 characters of the
            // body.
            debug_line([&] {
              std::string body = json::compact_text(m.body);
              return fmt::format("[ws] Unhandled message type={} body={}", m.type, first_chars(body, 200));
            });
          },
      },
      message.kind);
}

std::vector<StateUpdate> stream_message_to_updates(StreamMessage message) {
  std::vector<StateUpdate> updates;
  append_stream_updates(std::move(message), updates);
  return updates;
}

void apply_stream_message(AccountState& state, StreamMessage message) {
  // Updates are applied one by one in the order the message produced them.
  for (StateUpdate& update : stream_message_to_updates(std::move(message))) state.apply(std::move(update));
}

}  // namespace qorvane::dxtrade
