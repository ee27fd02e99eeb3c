// The whole state of the terminal application: what the screen shows, which
// popup is open, the selections, the broker connection with the queue ends
// that link the UI thread to the worker threads, the configuration and the
// fields of the popups. Owned by the UI thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trading/account_state.hpp"
#include "trading/broker.hpp"
#include "trading/settings/config.hpp"
#include "trading/connection_thread.hpp"
#include "main/config_form.hpp"
#include "main/orders_table.hpp"
#include "trading/journal/order_journal.hpp"
#include "base/queue.hpp"
#include "trading/state_update.hpp"
#include "toolkit/widgets/table_state.hpp"
#include "base/waker.hpp"

namespace qorvane {

// Which key handler gets the key presses and which popup is drawn.
enum class Mode { Main, OrderEntry, SwitchAccount, Configuration };
// Which table the selection keys and key "x" act on.
enum class Focus { PositionsTable, OrdersTable };

enum class EntrySide { Buy, Sell };
enum class EntryOrderType { Limit, Market };
enum class EntryTif { Day, Gtc };

// "BUY"/"SELL", "LIMIT"/"MARKET", "DAY"/"GTC": the texts sent to the broker.
std::string_view entry_side_text(EntrySide side);
std::string_view entry_order_type_text(EntryOrderType type);
std::string_view entry_tif_text(EntryTif tif);

// Selected row (optional) and first visible row of a table; drawing moves
// the first visible row so that the selection stays on screen.
using TableViewState = tk::TableState;

struct App {
  Mode mode = Mode::Main;
  Focus focus = Focus::PositionsTable;
  TableViewState position_selection;
  TableViewState order_selection;
  AccountState state = AccountState::new_state();
  std::optional<Receiver<StateUpdate>> event_rx;
  // The last batch drained from event_rx, kept empty between iterations for
  // its storage.
  std::vector<StateUpdate> event_batch;
  std::optional<Receiver<ConnectResult>> connect_rx;
  std::optional<JournalSender> journal_tx;
  Config config;
  // The file the configuration was read from (the --config value), where the
  // Configuration popup saves; absent: the default configuration file.
  std::optional<std::string> config_file;
  std::string broker_name;
  std::shared_ptr<Broker> broker;
  bool connecting = false;
  std::string status;
  std::optional<std::string> active_symbol;
  OrdersTable orders_table;
  std::uint64_t refresh_ms = 100;
  std::size_t switch_selection = 0;
  // The Configuration popup's working copy, made afresh from `config` and
  // the credential store each time the popup opens; empty until then, so
  // that the first frame never waits for the Secret Service.
  ConfigForm config_form;
  std::string entry_symbol;
  std::string entry_quantity;
  std::string entry_price;
  EntrySide entry_side = EntrySide::Buy;
  EntryOrderType entry_order_type = EntryOrderType::Limit;
  EntryTif entry_tif = EntryTif::Day;
  std::uint8_t entry_field = 0;
  std::string entry_status;

  // What the connection thread of key "c" runs: start-up puts the shipped
  // adapters here (shipped_connectors), tests put fakes. Shared with each thread.
  std::shared_ptr<const Connectors> connectors = std::make_shared<const Connectors>();
  // Signalled by the connect-result and broker-event queues, so that the
  // input wait ends as soon as either has something.
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  // One per journal thread started; quitting waits (bounded) for them.
  std::vector<JournalFlush> journal_flushes;
  // Whether anything but a quote may have changed what the screen shows
  // since the last whole frame. While it is false the event loop redraws
  // only the quote line (the one band a quote changes), so a streaming
  // quote costs what that line holds. Set by every update but a quote and
  // those that change nothing shown, by merges, queue changes and
  // disconnects; the loop sets it for every input event, time-out and
  // connect result.
  bool whole_frame_due = true;

  explicit App(Config loaded);

  // Ends the connection and returns to the not-connected state; safe to
  // call when nothing is connected. Waits for no thread.
  void disconnect();

  // Folds the orders of `state` into `orders_table`. The rows may move: the
  // first merge since the selection last followed its order has the table
  // follow the selected row, and follow_selected_order() puts the
  // selection back on it.
  void merge_orders();
  // After the merges of an iteration: the selected row is again the one of
  // the order chosen before them, wherever that order now stands. When it
  // has left the table the selection stays where it was, for the clamp.
  void follow_selected_order();
  // The rows of the orders table, newest first (valid until the next merge).
  OrdersTable::Rows sorted_orders() const { return orders_table.sorted(); }

  // Applies one update to `state`, noting when it may have changed the
  // orders so that the next loop iteration merges them.
  void apply(StateUpdate update);
  // Merges only when the orders of `state` or the table may have changed
  // since the last merge; the event loop calls this once per iteration.
  void merge_orders_if_changed();
  // Tells the loop that `state` was replaced or changed outside apply().
  void note_orders_changed() { orders_changed_ = true; }

  // After a successful account switch: the orders of `account_id` (the
  // account left) stay out of the orders table until the broker reports
  // another current account, or the connection ends.
  void hold_orders_of(std::string account_id);
  bool orders_on_hold();

  // Installs a new connect-result queue's receiving end, signalling `waker`.
  void set_connect_rx(Receiver<ConnectResult> rx);
  // Installs a new broker-event queue's receiving end, signalling `waker`.
  void set_event_rx(Receiver<StateUpdate> rx);

 private:
  struct OrdersHold {
    std::string account_id;
    std::weak_ptr<Broker> broker;  // the connection the switch was made on
  };

  bool orders_changed_ = false;
  std::optional<OrdersHold> orders_hold_;
  // Set by the first merge since the selection last followed its order.
  bool following_order_ = false;
};

}  // namespace qorvane
