// One typed message of the dxTrade stream, made from one envelope by
// parse_stream_message. Anything that cannot be used ends as Raw.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "trading/records/account.hpp"
#include "trading/records/account_metrics.hpp"
#include "dxtrade/ws/account_wire.hpp"
#include "dxtrade/ws/ladder_wire.hpp"
#include "dxtrade/ws/time_and_sale_wire.hpp"
#include "dxtrade/ws/ws_envelope.hpp"
#include "trading/records/instrument.hpp"
#include "json/field_kinds.hpp"
#include "trading/records/order.hpp"
#include "trading/records/position.hpp"
#include "trading/records/short_locate.hpp"

namespace qorvane::dxtrade {

// A rejected order picked out of a trade-log "MESSAGE".
struct OrderRejectionEntry {
  std::string order_code;  // orderKey, else orderCode, else empty
  std::string symbol;
  std::string reason;  // never empty

  bool operator==(const OrderRejectionEntry&) const = default;
};

struct StreamMessage {
  struct Accounts {
    AccountsBody body;
  };
  struct AccountSwitched {
    std::string account_id;  // empty when the body named none
  };
  struct AccountMetrics {
    qorvane::AccountMetrics metrics;
    std::string account_id;
  };
  struct Orders {
    std::string account_id;
    std::vector<Order> orders;
  };
  struct Positions {
    std::string account_id;
    std::vector<Position> positions;
  };
  struct Instruments {
    std::vector<Instrument> instruments;
  };
  struct Quotes {
    std::vector<Quote> quotes;
  };
  struct Trades {
    std::vector<Quote> quotes;
  };
  // Day summaries are checked but not kept: always empty.
  struct Summaries {
    std::vector<Quote> quotes;
  };
  struct ShortLocateDestinations {
    std::vector<std::string> destinations;
  };
  struct ShortLocateUpdate {
    ShortLocateRequest request;
  };
  struct ShortLocateOrders {
    std::vector<ShortLocateRequest> requests;
  };
  struct DefaultRoutes {
    json::TextMapMap routes;  // account -> instrument type -> route
  };
  struct UserSettings {
    json::TextMap settings;
  };
  struct Ladder {
    std::vector<LadderBookWire> books;
  };
  struct TimeAndSales {
    std::vector<TimeAndSaleSymbolWire> groups;
  };
  struct OrderRejections {
    std::vector<OrderRejectionEntry> rejections;  // never empty
  };
  // An unknown type or an unusable body, exactly as the envelope held them.
  struct Raw {
    std::string type;
    nlohmann::json body;
  };

  using Kind = std::variant<Accounts, AccountSwitched, AccountMetrics, Orders, Positions, Instruments, Quotes, Trades,
                            Summaries, ShortLocateDestinations, ShortLocateUpdate, ShortLocateOrders, DefaultRoutes,
                            UserSettings, Ladder, TimeAndSales, OrderRejections, Raw>;
  Kind kind;

  template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, StreamMessage>>>
  StreamMessage(T&& message) : kind(std::forward<T>(message)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&kind);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&kind);
  }
};

// Reads one envelope into its typed message; never fails (Raw instead).
// The envelope's views must still be valid; nothing of them is kept.
StreamMessage parse_stream_message(WsEnvelope envelope);

}  // namespace qorvane::dxtrade
