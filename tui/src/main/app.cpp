#include "main/app.hpp"

#include <utility>
#include <variant>

#include "main/debug_log.hpp"

namespace qorvane {
namespace {

// What names a position from one list of the account's positions to the
// next: the broker's position key, else its uid. A position with neither
// is not followed.
struct PositionIdentity {
  std::optional<PositionKey> key;
  std::optional<std::string> uid;

  static std::optional<PositionIdentity> of(const Position& p) {
    if (p.positionKey && (p.positionKey->instrumentId || p.positionKey->positionCode)) {
      return PositionIdentity{p.positionKey, std::nullopt};
    }
    if (p.uid) return PositionIdentity{std::nullopt, p.uid};
    return std::nullopt;
  }
  bool names(const Position& p) const { return key ? p.positionKey == key : p.uid == uid; }
};

std::optional<PositionIdentity> selected_position(const App& app) {
  const auto row = app.position_selection.selected();
  if (!row || *row >= app.state.positions.size()) return std::nullopt;
  return PositionIdentity::of(app.state.positions[*row]);
}

// Puts the selection on the row of the chosen position, if it is still held.
void follow_position(App& app, const PositionIdentity& chosen) {
  const auto& positions = app.state.positions;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (chosen.names(positions[i])) {
      app.position_selection.select(i);
      return;
    }
  }
}

}  // namespace

std::string_view entry_side_text(EntrySide side) { return side == EntrySide::Buy ? "BUY" : "SELL"; }
std::string_view entry_order_type_text(EntryOrderType type) {
  return type == EntryOrderType::Limit ? "LIMIT" : "MARKET";
}
std::string_view entry_tif_text(EntryTif tif) { return tif == EntryTif::Day ? "DAY" : "GTC"; }

App::App(Config loaded) : config(std::move(loaded)) { refresh_ms = config.tui.refresh_ms; }

void App::disconnect() {
  write_debug_log("disconnecting");
  whole_frame_due = true;
  if (auto held = std::exchange(broker, nullptr)) held->disconnect();
  if (journal_tx) {
    stop_journal(std::move(*journal_tx));
    journal_tx.reset();
  }
  event_rx.reset();
  connect_rx.reset();
  connecting = false;
  broker_name.clear();
  state = AccountState::new_state();
  orders_table.clear();
  orders_changed_ = false;
  orders_hold_.reset();
  following_order_ = false;
  position_selection = TableViewState();
  order_selection = TableViewState();
  entry_symbol.clear();
  entry_quantity.clear();
  entry_price.clear();
  entry_status.clear();
  entry_side = EntrySide::Buy;
  entry_order_type = EntryOrderType::Limit;
  entry_tif = EntryTif::Day;
  entry_field = 0;
  active_symbol.reset();
  mode = Mode::Main;
  status = "Disconnected";
}

void App::merge_orders() {
  if (orders_on_hold()) return;
  // Only the first merge since the selection last followed its order looks
  // at the selection: the later ones of a burst move the rows under it.
  // The row the table follows is the selected one unless the trader has
  // moved the selection since; then the table follows the row now chosen.
  if (!std::exchange(following_order_, true)) {
    const auto row = order_selection.selected();
    if (!row) {
      orders_table.unfollow();
    } else if (orders_table.followed_row() != row) {
      orders_table.follow(*row);
    }
  }
  orders_table.merge(state.orders);
  orders_changed_ = false;
  whole_frame_due = true;
}

void App::follow_selected_order() {
  if (!std::exchange(following_order_, false)) return;
  if (const auto row = orders_table.followed_row()) order_selection.select(*row);
}

void App::apply(StateUpdate update) {
  // Only these change the state's orders (or the account whose orders may
  // be on hold). Any other update costs no merge, which matters while the
  // state still holds the whole order list of a connect: merging it again
  // compares every order.
  const bool touches_orders = std::holds_alternative<StateUpdate::Orders>(update.kind) ||
                              std::holds_alternative<StateUpdate::Accounts>(update.kind) ||
                              std::holds_alternative<StateUpdate::AccountSwitched>(update.kind) ||
                              std::holds_alternative<StateUpdate::OrderRejection>(update.kind);
  // A quote shows only on the quote line; depth, prints and heartbeats are
  // not kept. Anything else may change any band.
  const bool quote_or_unshown = std::holds_alternative<StateUpdate::PriceUpdate>(update.kind) ||
                                std::holds_alternative<StateUpdate::Heartbeat>(update.kind) ||
                                std::holds_alternative<StateUpdate::OrderBook>(update.kind) ||
                                std::holds_alternative<StateUpdate::TimeAndSales>(update.kind);
  // These replace the account's positions (or install those it had
  // buffered): the selection stays on the position the trader chose.
  const bool touches_positions = std::holds_alternative<StateUpdate::Positions>(update.kind) ||
                                 std::holds_alternative<StateUpdate::Accounts>(update.kind) ||
                                 std::holds_alternative<StateUpdate::AccountSwitched>(update.kind);
  const std::optional<PositionIdentity> chosen_position =
      touches_positions ? selected_position(*this) : std::nullopt;
  state.apply(std::move(update));
  if (chosen_position) follow_position(*this, *chosen_position);
  if (touches_orders) orders_changed_ = true;
  if (!quote_or_unshown) whole_frame_due = true;
}

void App::merge_orders_if_changed() {
  // Merging the same list into the same table changes nothing, so a merge is
  // only needed when the state's orders may differ or the table was emptied.
  if (orders_changed_ || (orders_table.empty() && !state.orders.empty())) merge_orders();
}

void App::hold_orders_of(std::string account_id) {
  orders_hold_ = OrdersHold{std::move(account_id), broker};
}

bool App::orders_on_hold() {
  if (!orders_hold_) return false;
  const auto switched_on = orders_hold_->broker.lock();
  if (broker && switched_on == broker && state.current_account_id() == orders_hold_->account_id) return true;
  orders_hold_.reset();
  return false;
}

void App::set_connect_rx(Receiver<ConnectResult> rx) {
  rx.set_waker(waker);
  connect_rx.emplace(std::move(rx));
  whole_frame_due = true;
}

void App::set_event_rx(Receiver<StateUpdate> rx) {
  rx.set_waker(waker);
  event_rx.emplace(std::move(rx));
  whole_frame_due = true;
}

}  // namespace qorvane
