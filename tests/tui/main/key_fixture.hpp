// A terminal App connected to a recording fake broker, with helpers to fill
// its account state and to press keys, for the tests of the key handlers.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/app.hpp"
#include "main/keys.hpp"
#include "support/fake_broker.hpp"
#include "toolkit/terminal/event.hpp"

namespace qorvane::testing {

// A press of character c; with no modifier given it carries KeyModifiers::None, so the tests pass
// Shift themselves for a capital.
inline tk::KeyEvent ch(char32_t c, tk::KeyModifiers m = tk::KeyModifiers::None) {
  return tk::KeyEvent{tk::KeyCode::character(c), m};
}
inline tk::KeyEvent key(tk::Key k, tk::KeyModifiers m = tk::KeyModifiers::None) { return tk::KeyEvent{k, m}; }

// Every character of `text` as a plain key press.
inline std::vector<tk::KeyEvent> typed(std::string_view text) {
  std::vector<tk::KeyEvent> keys;
  // Each byte goes through unsigned char, so a byte above 0x7F becomes a code point from 128 to
  // 255 instead of a sign-extended, out-of-range char32_t; a multi-byte UTF-8 character therefore
  // arrives as several presses.
  for (char c : text) keys.push_back(ch(static_cast<unsigned char>(c)));
  return keys;
}

inline Position position(std::optional<std::string> symbol, std::optional<double> quantity,
                         std::optional<std::string> uid = std::nullopt,
                         std::optional<std::string> position_code = std::nullopt) {
  Position p;
  p.symbol = std::move(symbol);
  p.quantity = quantity;
  p.uid = std::move(uid);
  // positionKey is set only when a code is given, with its first member left default; without a
  // code the position is named by its uid alone.
  if (position_code) p.positionKey = PositionKey{{}, std::move(position_code)};
  return p;
}

inline Quote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask,
                   std::optional<double> last) {
  Quote q;
  q.symbol = std::move(symbol);
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  return q;
}

inline Order order(std::optional<std::string> chain_id, std::optional<std::string> order_id,
                   std::optional<std::string> status, std::optional<std::string> instrument,
                   std::optional<std::string> time = std::nullopt) {
  Order o;
  o.orderChainId = std::move(chain_id);
  o.orderId = std::move(order_id);
  o.status = std::move(status);
  o.instrument = std::move(instrument);
  o.transactionTime = std::move(time);
  return o;
}

inline Account account(std::string id, std::optional<bool> paper, std::optional<std::string> code = std::nullopt) {
  Account a;
  a.id = std::move(id);
  a.paper_money = paper;
  a.account_code = std::move(code);
  return a;
}

struct KeyFixture {
  // Shared so the test can still read the broker's recorded calls after the app has dropped its
  // own pointer, as d does.
  std::shared_ptr<FakeBroker> broker = std::make_shared<FakeBroker>();
  App app{Config()};

  void connect() { app.broker = broker; }
  void add_quote(Quote q) {
    // The symbol is copied first: the right side of the assignment below is sequenced before the
    // left, so using q.symbol as the key would read a moved-from string.
    std::string symbol = q.symbol;
    app.state.quotes[symbol] = std::move(q);
  }
  void set_orders(std::vector<Order> orders) {
    app.state.orders = std::move(orders);
    // merge_orders runs so that the orders table, which selection and x read, holds the new list
    // as well as the state.
    app.merge_orders();
  }
  // Presses each key through the mode dispatch, as the event loop does.
  bool press(std::initializer_list<tk::KeyEvent> keys) { return press(std::vector<tk::KeyEvent>(keys)); }
  bool press(const std::vector<tk::KeyEvent>& keys) {
    bool quit = false;
    // handle_key comes first in the ||, so every key is still handled after one has asked to quit;
    // the result is true if any key did.
    for (const auto& k : keys) quit = handle_key(app, k) || quit;
    return quit;
  }
};

}  // namespace qorvane::testing
