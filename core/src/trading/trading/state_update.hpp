// One change to the account state: what the broker adapters send to the UI
// thread over the broker-event queue, and what the connects apply while
// they build the first state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "trading/records/account.hpp"
#include "trading/records/account_metrics.hpp"
#include "trading/records/instrument.hpp"
#include "trading/records/order.hpp"
#include "trading/records/order_list.hpp"
#include "trading/records/position.hpp"
#include "trading/records/short_locate.hpp"

namespace qorvane {

// One market maker's size at a price level.
struct BookMarketMaker {
  std::string exchange_code;
  std::int64_t size = 0;
  bool operator==(const BookMarketMaker&) const = default;
};

struct BookLevel {
  double price = 0.0;
  std::int64_t size = 0;
  std::vector<BookMarketMaker> market_makers;
  bool operator==(const BookLevel&) const = default;
};

struct StateUpdate {
  struct Accounts {
    std::vector<Account> available;
    std::optional<Account> current;
  };
  struct AccountSwitched {
    std::string account_id;
  };
  struct AccountMetrics {
    qorvane::AccountMetrics metrics;
    std::string account_id;
  };
  struct Orders {
    std::string account_id;
    // Shared, so that the journal, the account state and the orders table
    // hold one list; brokers hand over a vector.
    OrderList orders;
  };
  struct Positions {
    std::string account_id;
    std::vector<Position> positions;
  };
  struct Instruments {
    std::vector<Instrument> instruments;
  };
  struct PriceUpdate {
    Quote quote;
  };
  struct ShortLocateDestinations {
    std::vector<std::string> destinations;
  };
  struct ShortLocateUpdate {
    ShortLocateRequest request;
  };
  struct OrderRejection {
    std::string code;
    std::string symbol;
    std::string reason;
  };
  struct OrderBook {
    std::string symbol;
    std::vector<BookLevel> bids;
    std::vector<BookLevel> asks;
  };
  // One trade print.
  struct TimeAndSales {
    std::string symbol;
    std::string exchange_code;  // empty when the server sent none
    std::int64_t time = 0;
    double price = 0.0;
    double size = 0.0;
  };
  struct DefaultRoutes {
    std::map<std::string, std::map<std::string, std::string>> routes;  // account -> type -> route
  };
  struct UserSettings {
    std::map<std::string, std::string> settings;
  };
  struct Heartbeat {};

  using Kind = std::variant<Accounts, AccountSwitched, AccountMetrics, Orders, Positions, Instruments, PriceUpdate,
                            ShortLocateDestinations, ShortLocateUpdate, OrderRejection, OrderBook, TimeAndSales,
                            DefaultRoutes, UserSettings, Heartbeat>;
  Kind kind;

  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, StateUpdate>>>
  StateUpdate(T&& update) : kind(std::forward<T>(update)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind);
  }
};

}  // namespace qorvane
