#include "main/event_loop.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "main/debug_log.hpp"
#include "main/keys.hpp"
#include "main/screen.hpp"
#include "trading/journal/order_journal.hpp"
#include "toolkit/terminal/posix_backend.hpp"

namespace qorvane {
namespace {

void clamp_selection(TableViewState& view, std::size_t rows) {
  if (rows == 0) {
    view.select(std::nullopt);  // also scrolls back to the top
    return;
  }
  if (auto selected = view.selected(); selected && *selected >= rows) view.select(rows - 1);
}

std::optional<std::string_view> selected_symbol(const App& app) {
  if (app.focus == Focus::OrdersTable) {
    const auto row = app.order_selection.selected();
    const auto orders = app.sorted_orders();
    if (!row || *row >= orders.size()) return std::nullopt;
    const std::optional<std::string>& instrument = orders[*row].order->instrument;
    if (!instrument) return std::nullopt;
    return std::string_view(*instrument);
  }
  const auto row = app.position_selection.selected();
  const auto& positions = app.state.positions;
  if (!row || *row >= positions.size() || !positions[*row].symbol) return std::nullopt;
  return std::string_view(*positions[*row].symbol);
}

std::chrono::milliseconds wait_time(std::uint64_t refresh_ms) {
  // A day is as good as forever for a console wait, and fits every poll().
  return std::chrono::milliseconds(std::min<std::uint64_t>(refresh_ms, 86'400'000));
}

}  // namespace

void start_journal(App& app) {
  auto started = start_order_logger(journal_path());
  if (!started.ok()) {
    const std::string text = started.error().message();
    debug_log([&] { return fmt::format("order logger failed: {}", text); });
    return;
  }
  // Replacing the sending end lets the previous thread end once it is drained.
  app.journal_tx.emplace(std::move(started->sender));
  std::erase_if(app.journal_flushes, [](const JournalFlush& f) { return f.finished(); });
  app.journal_flushes.push_back(std::move(started->flush));
}

void take_connect_result(App& app) {
  if (!app.connect_rx) return;
  std::optional<ConnectResult> result;
  {
    ConnectResult slot = Error::Io("");
    switch (app.connect_rx->try_recv(slot)) {
      case RecvStatus::Empty:
        return;
      case RecvStatus::Closed:
        app.whole_frame_due = true;
        app.status = "Connection thread died";
        app.connecting = false;
        app.connect_rx.reset();
        return;
      case RecvStatus::Value:
        app.whole_frame_due = true;
        result.emplace(std::move(slot));
        break;
    }
  }
  if (!result->ok()) {
    const std::string text = result->error().to_string();
    app.status = fmt::format("Connection failed: {}", text);
    app.connecting = false;
    app.connect_rx.reset();
    debug_log([&] { return fmt::format("connection failed: {}", text); });
    return;
  }
  BrokerConnection connection = std::move(*result).value();
  app.broker_name = connection.broker ? std::string(connection.broker->name()) : std::string();
  app.state = std::move(connection.state);
  app.note_orders_changed();
  auto started = connection.start_stream();
  if (started.ok()) {
    app.broker = std::move(connection.broker);
    app.set_event_rx(std::move(started->events));
    app.status = fmt::format("Connected to {}", app.broker_name);
    debug_log([&] { return fmt::format("connected to {}", app.broker_name); });
    started->thread.detach();
  } else {
    const std::string text = started.error().to_string();
    app.status = fmt::format("Stream failed: {}", text);
    debug_log([&] { return fmt::format("stream failed: {}", text); });
  }
  app.connecting = false;
  app.connect_rx.reset();
  start_journal(app);
  // An unstarted connection's broker handle goes here, without disconnect.
}

void take_broker_events(App& app) {
  if (!app.event_rx) return;
  bool closed = false;
  // The list goes back to the queue at the next drain, so a busy stream
  // reuses its storage instead of allocating for every batch.
  std::vector<StateUpdate>& batch = app.event_batch;
  app.event_rx->drain(batch, closed);
  for (StateUpdate& update : batch) {
    if (app.journal_tx) {
      if (const auto* orders = update.get_if<StateUpdate::Orders>()) {
        // The journal keeps the very list the state is about to hold: no copy.
        record_orders(*app.journal_tx, orders->account_id, orders->orders);
      }
    }
    app.apply(std::move(update));
    // Each order update replaces the state's list (one order per update on
    // some brokers): merging after each keeps every order of a burst in the table.
    app.merge_orders_if_changed();
  }
  batch.clear();  // the moved-from updates go here, on this thread
  if (closed) {
    // Every sender is gone: the broker's stream has ended, so the screen must
    // not go on showing a live connection.
    app.disconnect();
    app.status = "Disconnected: broker stream ended";
  }
}

void merge_and_clamp(App& app) {
  app.merge_orders_if_changed();
  app.follow_selected_order();
  clamp_selection(app.position_selection, app.state.positions.size());
  clamp_selection(app.order_selection, app.orders_table.size());
  if (!app.state.accounts.empty() && app.switch_selection >= app.state.accounts.size()) {
    app.switch_selection = app.state.accounts.size() - 1;
  }
}

void follow_active_symbol(App& app) {
  const auto symbol = selected_symbol(app);
  if (!symbol || (app.active_symbol && *app.active_symbol == *symbol)) return;
  std::string chosen(*symbol);
  debug_log([&] { return fmt::format("active symbol → {}", chosen); });
  if (app.broker) (void)app.broker->subscribe_quotes({chosen});
  app.active_symbol = std::move(chosen);
  app.whole_frame_due = true;
}

tk::IoResult<bool> run_iteration(App& app, tk::Terminal& terminal) {
  take_connect_result(app);
  take_broker_events(app);
  merge_and_clamp(app);
  follow_active_symbol(app);
  // One redraw per iteration; when only quotes can have changed since the
  // last whole frame, the redraw is the quote line's, the rest of the
  // screen being what that frame left (popups are always drawn whole).
  bool drawn_rows = false;
  if (!app.whole_frame_due && app.mode == Mode::Main) {
    const tk::Rect line = quote_line_area(terminal.area());
    auto drawn = terminal.draw_rows(line, [&](tk::Frame& frame) { draw_quote_line(frame, line, app); });
    if (!drawn) return drawn.error();
    drawn_rows = drawn.value();
  }
  if (!drawn_rows) {
    if (auto drawn = terminal.draw([&](tk::Frame& frame) { draw(frame, app); }); !drawn) return drawn.error();
    app.whole_frame_due = false;
  }

  auto polled = terminal.poll_event(wait_time(app.refresh_ms));
  if (!polled) return polled.error();
  if (!polled.value()) {
    app.whole_frame_due = true;  // the refresh draws everything
    return false;
  }
  const tk::Event& event = *polled.value();
  if (const auto* wake = std::get_if<tk::WakeEvent>(&event); wake && app.waker && wake->fd == app.waker->fd()) {
    // A queue has something: the next iteration takes it.
    app.waker->clear();
    return false;
  }
  // Any other event (a key, a resize) may change anything shown.
  app.whole_frame_due = true;
  if (std::holds_alternative<tk::WakeEvent>(event)) return false;
  const auto* key = std::get_if<tk::KeyEvent>(&event);
  if (!key || key->kind != tk::KeyEventKind::Press) return false;
  return handle_key(app, *key);
}

void quit_app(App& app, std::chrono::milliseconds bound) {
  app.disconnect();
  // The journal threads write what was queued before their stop marker;
  // waiting (bounded) keeps those rows from being lost when the process ends.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (const JournalFlush& flush : app.journal_flushes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !flush.wait_for(left)) break;
  }
}

tk::IoResult<> run_app(App& app, tk::Backend& backend) {
  if (auto r = backend.enable_raw_mode(); !r) return r;
  if (auto r = backend.enter_alternate_screen(); !r) return r;
  auto created = tk::Terminal::create(backend);
  if (!created) return created.error();
  tk::Terminal& terminal = created.value();
  if (auto r = terminal.clear(); !r) return r;

  for (;;) {
    auto quit = run_iteration(app, terminal);
    if (!quit) return quit.error();
    if (quit.value()) break;
  }
  quit_app(app);
  if (auto r = backend.disable_raw_mode(); !r) return r;
  if (auto r = backend.leave_alternate_screen(); !r) return r;
  return backend.flush();
}

tk::IoResult<> run_app(App& app) {
  tk::PosixBackend backend;
  if (app.waker) {
    if (auto r = backend.watch(app.waker->fd()); !r) return r;
  }
  return run_app(app, backend);
}

}  // namespace qorvane
