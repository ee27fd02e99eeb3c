/*
 * Routes each key press by app.mode and carries out the main-screen keys. handle_key passes only
 * Press events on. On the main screen handle_main_key moves the focused table's selection or
 * switches focus. It also opens the account switcher, order entry or configuration, connects,
 * disconnects, refreshes, or closes or cancels the selected row. While connected, any other key
 * goes to run_hotkey. Broker calls run on the calling thread and write their outcome to
 * app.status. Only connecting runs on a detached thread, and its result comes back through the
 * queue handed to set_connect_rx.
 */
#include "main/keys.hpp"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "trading/connection_thread.hpp"
#include "main/debug_log.hpp"
#include "main/hotkeys.hpp"
#include "main/ny_day_window.hpp"
#include "main/order_entry.hpp"
#include "main/switch_account.hpp"
#include "trading/journal/order_journal.hpp"
#include "base/worker_thread.hpp"

namespace qorvane {
namespace {

// Both spellings of cancelled count. Any other status text counts as still open.
bool is_final_status(std::string_view status) {
  return status == "FILLED" || status == "COMPLETED" || status == "CANCELLED" || status == "CANCELED" ||
         status == "REJECTED" || status == "EXPIRED";
}

TableViewState& focused_view(App& app) {
  return app.focus == Focus::OrdersTable ? app.order_selection : app.position_selection;
}

std::size_t row_count(const App& app, Focus focus) {
  return focus == Focus::OrdersTable ? app.orders_table.size() : app.state.positions.size();
}

void move_selection(App& app, bool up) {
  const std::size_t rows = row_count(app, app.focus);
  if (rows == 0) return;
  TableViewState& view = focused_view(app);
  // The selection wraps around. With 3 rows and nothing selected (read as 0), up picks row 2 and
  // down picks row 1. From row 2, down returns to 0.
  const std::size_t i = view.selected().value_or(0);
  if (up) {
    view.select(i == 0 ? rows - 1 : i - 1);
  } else {
    view.select((i + 1) % rows);
  }
}

void switch_focus(App& app) {
  const Focus next = app.focus == Focus::OrdersTable ? Focus::PositionsTable : Focus::OrdersTable;
  TableViewState& view = next == Focus::OrdersTable ? app.order_selection : app.position_selection;
  // A table with rows but no selection gets its first row selected on entry. An empty table keeps
  // no selection.
  if (!view.selected() && row_count(app, next) > 0) view.select(0);
  app.focus = next;
}

void open_switch_account(App& app) {
  if (!app.broker) {
    app.status = "Not connected";
    return;
  }
  if (app.state.accounts.empty()) {
    app.status = "No accounts available";
    return;
  }
  // The switcher opens on the current account's row, or on row 0 when that account is not listed.
  // With no current account, switch_selection keeps its earlier value.
  if (app.state.current_account) {
    app.switch_selection = 0;
    for (std::size_t i = 0; i < app.state.accounts.size(); ++i) {
      if (app.state.accounts[i].id == app.state.current_account->id) {
        app.switch_selection = i;
        break;
      }
    }
  }
  app.mode = Mode::SwitchAccount;
}

// Replaces the current account's positions and orders with what the broker
// fetches; false (with the status set) when a fetch failed.
bool apply_fetched_account(App& app) {
  // Both updates are tagged with the account read here, which is empty when there is no current
  // account.
  const std::string account = app.state.current_account_id().value_or("");
  auto positions = app.broker->fetch_positions();
  // A failed positions fetch returns before orders are fetched. A failed orders fetch leaves the
  // newly applied positions in place.
  if (!positions) {
    app.status = fmt::format("Refresh error: {}", positions.error().to_string());
    return false;
  }
  app.apply(StateUpdate::Positions{account, std::move(positions.value())});
  auto orders = app.broker->fetch_orders();
  if (!orders) {
    app.status = fmt::format("Refresh error: {}", orders.error().to_string());
    return false;
  }
  // One list for the journal, the state and the table: nothing is copied.
  OrderList fetched(std::move(orders.value()));
  // The journal gets the orders only while a journal thread exists, and before the state takes
  // ownership of the list.
  if (app.journal_tx) record_orders(*app.journal_tx, account, fetched);
  app.apply(StateUpdate::Orders{account, std::move(fetched)});
  app.merge_orders();
  return true;
}

// A broker whose fetches cannot see the account (its positions and orders
// come only from the stream) would answer with empty lists and wipe the
// tables; then only the day's order history is asked for.
void refresh(App& app) {
  if (!app.broker) {
    app.status = "Not connected";
    return;
  }
  // When fetches can see the account, a failed fetch ends the refresh with its error status. A
  // failed history request only goes to the debug log, and the status still reads "Refreshed".
  if (app.broker->fetches_see_account() && !apply_fetched_account(app)) return;
  const DayWindow window = ny_day_window();
  if (auto history = app.broker->request_order_history(window.from, window.to); !history) {
    debug_log([&] { return fmt::format("request_order_history failed: {}", history.error().to_string()); });
  }
  app.status = "Refreshed";
}

void cancel_selected_order(App& app) {
  const auto rows = app.sorted_orders();
  // With no selection, row 0 is used. An empty list fails the bounds check.
  const std::size_t i = app.order_selection.selected().value_or(0);
  if (i >= rows.size()) {
    app.status = "No order selected — use ↑↓ to select";
    return;
  }
  const Order& order = *rows[i].order;
  if (order.status && is_final_status(*order.status)) {
    app.status = fmt::format("Order already {}", *order.status);
    return;
  }
  // The order chain id wins over the order id, and an empty id counts as missing.
  const std::optional<std::string>& id = order.orderChainId ? order.orderChainId : order.orderId;
  if (!id || id->empty()) {
    app.status = "No order ID";
    return;
  }
  const std::string order_id = *id;  // the table may change under a reply
  const std::string account = app.state.current_account_id().value_or("");
  auto cancelled = app.broker->cancel_order(account, order_id);
  app.status = cancelled ? fmt::format("Cancelling {}", app.broker->shown_order_id(order_id))
                         : fmt::format("Cancel error: {}", cancelled.error().to_string());
}

void close_selected_position(App& app) {
  // With no selection, row 0 is used, so "x" with positions listed and none selected closes the
  // first one.
  const std::size_t i = app.position_selection.selected().value_or(0);
  if (i >= app.state.positions.size()) {
    app.status = "No position selected — use ↑↓ to select";
    return;
  }
  const Position& p = app.state.positions[i];
  std::optional<std::string> symbol = p.symbol;
  // The symbol falls back to the position code. The close code may still end up empty.
  if (!symbol && p.positionKey) symbol = p.positionKey->positionCode;
  if (!symbol || symbol->empty()) {
    app.status = "No symbol for position";
    return;
  }
  std::string code;
  if (p.uid) {
    code = *p.uid;
  } else if (p.positionKey && p.positionKey->positionCode) {
    code = *p.positionKey->positionCode;
  }
  auto closed = app.broker->close_position(code, *symbol);
  app.status =
      closed ? fmt::format("Closing {}", *symbol) : fmt::format("Close error: {}", closed.error().to_string());
}

void close_or_cancel(App& app) {
  if (!app.broker) {
    app.status = "Not connected";
    return;
  }
  if (app.focus == Focus::OrdersTable) {
    cancel_selected_order(app);
  } else {
    close_selected_position(app);
  }
}

void open_configuration(App& app) {
  // The form is rebuilt from the live config on each opening, so edits left unsaved from an
  // earlier opening are gone.
  app.config_form = ConfigForm::from_config(app.config);
  app.mode = Mode::Configuration;
}

}  // namespace

bool handle_key(App& app, const tk::KeyEvent& key) {
  // Any kind other than Press reaches no handler and never quits.
  if (key.kind != tk::KeyEventKind::Press) return false;
  switch (app.mode) {
    case Mode::Main:
      return handle_main_key(app, key.code, key.modifiers);
    case Mode::OrderEntry:
      handle_order_entry_key(app, key.code, key.modifiers);
      return false;
    case Mode::SwitchAccount:
      handle_switch_account_key(app, key.code);
      return false;
    case Mode::Configuration:
      handle_config_key(app, key.code, key.modifiers);
      return false;
  }
  // Reached only for a mode value outside the listed cases.
  return false;
}

void start_connect(App& app) {
  // A pending connect blocks a new one as much as a live broker does. Key "d" ends either one.
  if (app.broker || app.connecting) {
    app.status = "Already connected — press d to disconnect";
    return;
  }
  app.connecting = true;
  app.status = fmt::format("Connecting to {}…", app.config.broker.broker_type == BrokerType::Ibkr ? "IBKR" : "dxTrade");
  auto [tx, rx] = make_queue<ConnectResult>();
  // A failure to start the thread throws, which ends the program through the
  // fatal-failure path with the console restored. A connect that throws ends
  // only its thread, with a line on standard error; the queue closes with
  // it and the screen shows "Connection thread died".
  start_worker_thread("connection", [tx = std::move(tx), config = app.config, connectors = app.connectors]() mutable {
    connection_thread(std::move(tx), std::move(config), *connectors);
  }).detach();
  // The sending end lives only in the thread; the app keeps the receiving end.
  app.set_connect_rx(std::move(rx));
}

bool handle_main_key(App& app, tk::KeyCode code, tk::KeyModifiers modifiers) {
  switch (code.key) {
    case tk::Key::Up:
      move_selection(app, true);
      return false;
    case tk::Key::Down:
      move_selection(app, false);
      return false;
    case tk::Key::Tab:
    case tk::Key::BackTab:  // Shift+Tab from a terminal: Tab, whose modifiers do not matter here
      switch_focus(app);
      return false;
    case tk::Key::Esc:
      open_configuration(app);
      return false;
    case tk::Key::Char:
      switch (code.ch) {
        case U'k':
          move_selection(app, true);
          return false;
        case U'j':
          move_selection(app, false);
          return false;
        case U'a':
          open_switch_account(app);
          return false;
        case U'b':
          open_order_entry(app, EntrySide::Buy);
          return false;
        case U's':
          open_order_entry(app, EntrySide::Sell);
          return false;
        case U'c':
          start_connect(app);
          return false;
        case U'd':
          if (app.broker || app.connecting) {
            app.disconnect();
          } else {
            app.status = "Not connected";
          }
          return false;
        case U'q':
          return true;
        case U'r':
          refresh(app);
          return false;
        case U'x':
          close_or_cancel(app);
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  // Keys handled above return early, so a hotkey bound to one of those characters never fires,
  // whatever its modifiers.
  if (app.broker) run_hotkey(app, code, modifiers);
  return false;
}

void handle_config_key(App& app, tk::KeyCode code, tk::KeyModifiers modifiers) {
  // Only Save goes on to write; Stay keeps the popup as it is, and Close leaves without saving.
  switch (app.config_form.edit(code, modifiers)) {
    case ConfigForm::KeyOutcome::Stay:
      return;
    case ConfigForm::KeyOutcome::Close:
      app.mode = Mode::Main;
      return;
    case ConfigForm::KeyOutcome::Save:
      break;
  }
  // Without a config file, save_config_form gets no path.
  const std::optional<std::string_view> path =
      app.config_file ? std::optional<std::string_view>(*app.config_file) : std::nullopt;
  const auto saved = save_config_form(app.config_form, app.config, path,
                                      [](const std::string& log_path) { open_debug_log(log_path); });
  // On any result other than Saved, the popup stays open and the status is left untouched.
  if (saved != FormSaveResult::Saved) return;
  app.mode = Mode::Main;
  // A running connection keeps the settings it was started with, because its thread holds a copy.
  app.status = app.broker ? "Config saved — reconnect to apply" : "Config saved";
}

}  // namespace qorvane
