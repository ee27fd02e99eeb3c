#include "main/switch_account.hpp"

#include <fmt/format.h>

#include "main/debug_log.hpp"
#include "main/ny_day_window.hpp"

namespace qorvane {
namespace {

void switch_to_selected(App& app) {
  const std::size_t n = app.state.accounts.size();
  if (!app.broker || app.switch_selection >= n) return;
  const Account account = app.state.accounts[app.switch_selection];
  if (!app.config.account.allow_live && account.paper_money != true) {
    app.status = fmt::format("Blocked: {} is a live account (enable allow_live to trade live)", account.id);
    return;
  }
  const std::optional<std::string> leaving = app.state.current_account_id();
  auto switched = app.broker->switch_account(account.id);
  if (switched) {
    app.orders_table.clear();
    // The state still holds the orders of the account being left until the
    // broker confirms the switch; keep them out of the table until then, so
    // that "x" can never cancel an order of the previous account.
    if (leaving && *leaving != account.id) app.hold_orders_of(*leaving);
    app.status = fmt::format("Switching to {}", account.id);
    const DayWindow window = ny_day_window();
    if (auto history = app.broker->request_order_history(window.from, window.to); !history) {
      debug_log([&] {
        return fmt::format("request_order_history after switch failed: {}", history.error().to_string());
      });
    }
  } else {
    app.status = fmt::format("Switch error: {}", switched.error().to_string());
  }
  app.mode = Mode::Main;
}

}  // namespace

void handle_switch_account_key(App& app, tk::KeyCode code) {
  const std::size_t n = app.state.accounts.size();
  const bool up = code == tk::Key::Up || code == tk::KeyCode::character(U'k');
  const bool down = code == tk::Key::Down || code == tk::KeyCode::character(U'j');
  if (code == tk::Key::Esc || code == tk::KeyCode::character(U'q')) {
    app.mode = Mode::Main;
  } else if (up) {
    if (n != 0) app.switch_selection = app.switch_selection == 0 ? n - 1 : app.switch_selection - 1;
  } else if (down) {
    if (n != 0) app.switch_selection = (app.switch_selection + 1) % n;
  } else if (code == tk::Key::Enter) {
    switch_to_selected(app);
  }
}

}  // namespace qorvane
