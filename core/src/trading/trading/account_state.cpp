/*
 * Keeps one trading connection's picture of the account: current and available accounts, metrics,
 * orders, positions, instruments, quotes, short locates, routes and settings. apply takes each
 * StateUpdate and, through std::visit, hands its part to one handler per kind. Orders and
 * positions that arrive before any current account is known are held per account id, and
 * apply_accounts installs them once that account becomes current, dropping the rest. Metrics are
 * cached per account, so a switch can show the last known values at once. Instruments are found by
 * symbol through an index that is rebuilt when it no longer matches the list.
 */
#include "trading/account_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "json/text_escape.hpp"

namespace qorvane {
namespace {

using json::debug_opt_real;
using json::debug_opt_string;
using json::debug_string;

// Merges the given lambdas into one callable with every operator() visible. With the deduction
// guide below, apply can write Overloaded{...} for std::visit without naming the types.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::optional<std::string> id_of(const std::optional<Account>& account) {
  if (!account) return std::nullopt;
  return account->id;
}

// Any map of texts in key order: the routes' maps and an instrument's fields.
template <class TextMembers>
std::string debug_text_map(const TextMembers& map) {
  // The first flag puts ", " between entries only, so two entries print as key: value, key: value
  // inside braces, each text escaped by append_debug_string.
  std::string s = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) s.append(", ");
    first = false;
    json::append_debug_string(key, s);
    s.append(": ");
    json::append_debug_string(value, s);
  }
  s.push_back('}');
  return s;
}

std::string debug_routes(const std::map<std::string, std::map<std::string, std::string>>& routes) {
  std::string s = "{";
  bool first = true;
  for (const auto& [key, value] : routes) {
    if (!first) s.append(", ");
    first = false;
    json::append_debug_string(key, s);
    s.append(": ");
    // Each route's inner map is printed in its own braces through debug_text_map.
    s.append(debug_text_map(value));
  }
  s.push_back('}');
  return s;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string s = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) s.append(", ");
    json::append_debug_string(items[i], s);
  }
  s.push_back(']');
  return s;
}

// An absent field never matches, not even an empty text.
bool equals(const std::optional<std::string>& field, std::string_view text) { return field && *field == text; }

}  // namespace

std::optional<std::string> AccountState::current_account_id() const { return id_of(current_account); }

bool AccountState::is_current_account(std::string_view account_id) const {
  // An update with no account id, or one arriving while no current account is known, counts as
  // current and is applied rather than dropped.
  return account_id.empty() || !current_account || current_account->id == account_id;
}

bool AccountState::has_default_stock_route() const {
  if (!current_account) return false;
  // Only the key's presence counts, not its value. For account id A1 the key is
  // DEFAULT_ORDER_ROUTE_A1 STOCK.
  return user_settings.count(fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", current_account->id)) > 0;
}

void AccountState::apply(StateUpdate update) {
  // The update is taken by value and each handler gets its part moved out. A rejection is passed
  // by reference because its texts are only read.
  std::visit(Overloaded{
                 [&](StateUpdate::Accounts& u) { apply_accounts(std::move(u)); },
                 [&](StateUpdate::AccountSwitched& u) { apply_account_switched(std::move(u)); },
                 [&](StateUpdate::AccountMetrics& u) { apply_metrics(std::move(u)); },
                 [&](StateUpdate::Orders& u) { apply_orders(std::move(u)); },
                 [&](StateUpdate::Positions& u) { apply_positions(std::move(u)); },
                 [&](StateUpdate::Instruments& u) { apply_instruments(std::move(u)); },
                 [&](StateUpdate::PriceUpdate& u) { apply_price(std::move(u)); },
                 [&](StateUpdate::ShortLocateDestinations& u) {
                   // The message is passed as a lambda, so building the text is left to
                   // debug_line.
                   debug_line([&] { return "[state] SHORT_LOCATE_DESTINATIONS: " + debug_list(u.destinations); });
                   short_locate_destinations = std::move(u.destinations);
                 },
                 [&](StateUpdate::ShortLocateUpdate& u) { apply_short_locate(std::move(u)); },
                 [&](StateUpdate::OrderRejection& u) { apply_rejection(u); },
                 [&](StateUpdate::DefaultRoutes& u) {
                   debug_line([&] { return "[state] DEFAULT_ROUTES: " + debug_routes(u.routes); });
                   default_routes = std::move(u.routes);
                 },
                 [&](StateUpdate::UserSettings& u) {
                   debug_line([&] { return fmt::format("[state] USER_SETTINGS: {} keys", u.settings.size()); });
                   user_settings = std::move(u.settings);
                 },
                 // Depth, prints and heartbeats are not kept.
                 [&](StateUpdate::OrderBook&) {},
                 [&](StateUpdate::TimeAndSales&) {},
                 [&](StateUpdate::Heartbeat&) {},
             },
             update.kind);
}

void AccountState::apply_accounts(StateUpdate::Accounts u) {
  std::optional<std::string> old_id = current_account_id();
  // Read before u.current is moved into current_account below.
  std::optional<std::string> new_id = id_of(u.current);
  debug_line([&] {
    return fmt::format("[state] ACCOUNTS: old_current={} new_current={} available={}", debug_opt_string(old_id),
                       debug_opt_string(new_id), u.available.size());
  });
  // Only a real change of id clears orders and positions and swaps in the cached metrics. The same
  // id, or none both times, keeps them while the account record is still replaced.
  if (old_id != new_id) {
    metrics.reset();
    if (new_id) {
      auto cached = metrics_cache.find(*new_id);
      if (cached != metrics_cache.end()) metrics = cached->second;
    }
    positions.clear();
    orders.clear();
    debug_line([&] { return fmt::format("[state] Account changed — metrics_cached={}", metrics.has_value()); });
  }
  current_account = std::move(u.current);
  accounts = std::move(u.available);
  if (current_account) {
    const std::string& id = current_account->id;
    // Held positions are only filled in here, as apply_positions skips fill_missing_symbols when
    // it holds a list back.
    if (auto held = buffered_positions.find(id); held != buffered_positions.end()) {
      std::vector<Position> list = std::move(held->second);
      buffered_positions.erase(held);
      fill_missing_symbols(list);
      debug_line([&] { return fmt::format("[state] Applying {} buffered positions for account {}", list.size(), id); });
      positions = std::move(list);
    }
    if (auto held = buffered_orders.find(id); held != buffered_orders.end()) {
      OrderList list = std::move(held->second);
      buffered_orders.erase(held);
      debug_line([&] { return fmt::format("[state] Applying {} buffered orders for account {}", list.size(), id); });
      orders = std::move(list);
    }
  }
  // Lists held back for any other account are stale now.
  buffered_positions.clear();
  // The current account's lists were already erased above. With no current account, everything
  // held is dropped too.
  buffered_orders.clear();
}

void AccountState::apply_account_switched(StateUpdate::AccountSwitched u) {
  std::optional<std::string> old_id = current_account_id();
  debug_line([&] {
    return fmt::format("[state] ACCOUNT_SWITCHED: old={} new={}", debug_opt_string(old_id), u.account_id);
  });
  // A switch to an id not in the accounts list changes nothing.
  auto found = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.id == u.account_id; });
  if (found == accounts.end()) {
    debug_line([&] {
      return fmt::format("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", u.account_id);
    });
    return;
  }
  // Computed before current_account is overwritten. Unlike apply_accounts, metrics are reset and
  // reloaded from the cache even when the id is unchanged.
  bool same = old_id == u.account_id;
  current_account = *found;
  metrics.reset();
  if (auto cached = metrics_cache.find(u.account_id); cached != metrics_cache.end()) metrics = cached->second;
  if (!same) {
    positions.clear();
    orders.clear();
  }
  debug_line([&] {
    return fmt::format("[state] Switched to account {}, same={}, metrics_cached={}", u.account_id, same,
                       metrics.has_value());
  });
}

void AccountState::apply_metrics(StateUpdate::AccountMetrics u) {
  bool matches = is_current_account(u.account_id);
  debug_line([&] {
    return fmt::format("[state] ACCOUNT_METRICS accountId={} current={} matches={}", debug_string(u.account_id),
                       debug_opt_string(current_account_id()), matches);
  });
  // Cached for every named account, current or not; a copy, because u.metrics is moved into
  // metrics below. An update without an id reaches the current metrics but never the cache.
  if (!u.account_id.empty()) metrics_cache.insert_or_assign(u.account_id, u.metrics);
  if (matches) {
    debug_line([&] {
      return fmt::format("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}", debug_opt_real(u.metrics.equity),
                         debug_opt_real(u.metrics.stockBuyingPower), debug_opt_real(u.metrics.openPl),
                         debug_opt_real(u.metrics.dayClosedPl));
    });
    metrics = std::move(u.metrics);
  }
}

void AccountState::apply_orders(StateUpdate::Orders u) {
  if (!current_account && !u.account_id.empty()) {
    // Held only while no account is current and the update names one. A later list for the same id
    // replaces the held one. With a current account, lists for other accounts are dropped.
    buffered_orders.insert_or_assign(std::move(u.account_id), std::move(u.orders));
  } else if (is_current_account(u.account_id)) {
    orders = std::move(u.orders);
  }
}

void AccountState::apply_positions(StateUpdate::Positions u) {
  if (!current_account && !u.account_id.empty()) {
    buffered_positions.insert_or_assign(std::move(u.account_id), std::move(u.positions));
  } else if (is_current_account(u.account_id)) {
    // Positions applied at once get their missing symbols now, from the instruments known so far.
    fill_missing_symbols(u.positions);
    positions = std::move(u.positions);
  }
}

void AccountState::index_instruments() {
  // The first stored instrument of a symbol (or without one) is the one an
  // update replaces.
  instrument_slots_.clear();
  instrument_without_symbol_.reset();
  instrument_slots_.reserve(instruments.size());
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    if (instruments[i].symbol) {
      // try_emplace keeps the first index when symbols repeat, so updates for that symbol always
      // go to the first copy.
      instrument_slots_.try_emplace(*instruments[i].symbol, i);
    } else if (!instrument_without_symbol_) {
      instrument_without_symbol_ = i;
    }
  }
  // The length at indexing time; a different length later shows the list was changed outside
  // apply.
  indexed_instruments_ = instruments.size();
}

void AccountState::apply_instruments(StateUpdate::Instruments u) {
  // The list of a connect holds thousands of instruments: stored ones are
  // found by symbol through the index instead of a scan per entry.
  if (indexed_instruments_ != instruments.size()) index_instruments();
  // The slot of the stored instrument this one replaces, if any.
  auto slot_of = [&](const Instrument& instrument) -> const std::size_t* {
    // Without a symbol, the first stored instrument without one is replaced.
    if (!instrument.symbol) return instrument_without_symbol_ ? &*instrument_without_symbol_ : nullptr;
    auto found = instrument_slots_.find(*instrument.symbol);
    return found != instrument_slots_.end() ? &found->second : nullptr;
  };
  for (Instrument& instrument : u.instruments) {
    debug_line([&] {
      std::string fields = instrument.additionalFields ? "Some(" + debug_text_map(*instrument.additionalFields) + ")"
                                                       : std::string("None");
      return fmt::format("[state] INSTRUMENT sym={} additionalFields={}", debug_opt_string(instrument.symbol), fields);
    });
    const std::size_t* slot = slot_of(instrument);
    // A same-length outside change escapes the size check; a slot whose stored symbol differs
    // gives it away.
    if (slot && instruments[*slot].symbol != instrument.symbol) {
      // The list was changed behind apply's back: index it again.
      index_instruments();
      slot = slot_of(instrument);
    }
    if (slot) {
      // Same symbol (or none), so the index stays true.
      instruments[*slot] = std::move(instrument);
      continue;
    }
    if (instrument.symbol) {
      // The new instrument's slot is the current size, the index push_back will give it. Five
      // stored instruments put the new one at 5.
      instrument_slots_.emplace(*instrument.symbol, instruments.size());
    } else {
      instrument_without_symbol_ = instruments.size();
    }
    instruments.push_back(std::move(instrument));
  }
  // Keeps the count in step so the next call skips reindexing.
  indexed_instruments_ = instruments.size();
}

void AccountState::apply_price(StateUpdate::PriceUpdate u) {
  Quote& q = u.quote;
  debug_line([&] {
    return fmt::format("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", q.symbol, debug_opt_real(q.bid),
                       debug_opt_real(q.ask), debug_opt_real(q.last));
  });
  // A new symbol starts as an empty quote that takes the symbol.
  auto [it, inserted] = quotes.try_emplace(q.symbol);
  Quote& stored = it->second;
  if (inserted) stored.symbol = q.symbol;
  // Only fields present in the update overwrite, so partial updates merge. A stored bid 10 and ask
  // 11, updated with last 10.5 alone, keeps both and adds last 10.5.
  if (q.bid) stored.bid = q.bid;
  if (q.ask) stored.ask = q.ask;
  if (q.last) stored.last = q.last;
  if (q.time) stored.time = q.time;
  if (q.volume) stored.volume = q.volume;
}

void AccountState::apply_short_locate(StateUpdate::ShortLocateUpdate u) {
  ShortLocateRequest& r = u.request;
  debug_line([&] {
    return fmt::format("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", r.id, r.symbol,
                       short_locate_status_name(r.status));
  });
  // Requests are matched by id. A known id has its record replaced whole and an unknown one is
  // appended.
  auto found = std::find_if(short_locate_requests.begin(), short_locate_requests.end(),
                            [&](const ShortLocateRequest& stored) { return stored.id == r.id; });
  if (found != short_locate_requests.end()) {
    *found = std::move(r);
  } else {
    short_locate_requests.push_back(std::move(r));
  }
}

void AccountState::apply_rejection(const StateUpdate::OrderRejection& u) {
  debug_line([&] {
    return fmt::format("[state] ORDER_REJECTION: code={} symbol={} reason={}", u.code, u.symbol, u.reason);
  });
  auto matches = [&](const Order& order) {
    // A code matches either orderCode or orderId. A symbol only marks orders of that instrument
    // whose status is already REJECTED, so with an empty code and symbol ABC, live ABC orders keep
    // no reason.
    bool by_code = !u.code.empty() && (equals(order.orderCode, u.code) || equals(order.orderId, u.code));
    bool by_symbol = !u.symbol.empty() && equals(order.instrument, u.symbol) && equals(order.status, "REJECTED");
    return by_code || by_symbol;
  };
  // The list may be shared with the orders table: changed only when an order matches.
  if (std::none_of(orders.begin(), orders.end(), matches)) return;
  for (Order& order : orders.edit()) {
    if (matches(order)) order.rejectReason = u.reason;
  }
}

void AccountState::fill_missing_symbols(std::vector<Position>& list) const {
  for (Position& position : list) {
    // Only positions lacking a symbol but carrying an instrument id in their key are looked up.
    // The rest are left as they are.
    if (position.symbol || !position.positionKey || !position.positionKey->instrumentId) continue;
    const std::string& instrument_id = *position.positionKey->instrumentId;
    auto found = std::find_if(instruments.begin(), instruments.end(),
                              [&](const Instrument& i) { return i.id && *i.id == instrument_id; });
    // The instrument is found by a linear search on id, and its symbol, which may itself be
    // absent, is copied.
    if (found != instruments.end()) position.symbol = found->symbol;
  }
}

}  // namespace qorvane
