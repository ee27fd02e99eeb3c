// The account picture the fake dxTrade server pushes after the WebSocket
// upgrade, written in the stream's own JSON: accounts, metrics, positions,
// orders, instruments, routes, user settings and quotes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorvane::testservers::dxtrade {

struct FakePosition {
  std::string symbol;
  std::int64_t instrument_id = 0;
  double quantity = 0;
  double cost = 0;
};

struct FakeOrder {
  std::string order_id;
  std::string symbol;
  std::string side;  // "BUY" / "SELL"
  std::string type;  // "LIMIT" / "MARKET"
  double quantity = 0;
  std::optional<double> limit_price;
  std::string status = "WORKING";
  std::int64_t created_time = 1700000000000;  // epoch ms; orders placed later come later
  // Set by a cancel, later than every other time of the account's orders, so
  // that the cancelled version is the newest row, as on the platform.
  std::optional<std::int64_t> modified_time = std::nullopt;
};

struct FakeAccount {
  std::string id;
  std::string code;
  std::optional<bool> paper;  // absent: the key is left out
  double equity = 100000;
  std::vector<FakePosition> positions;
  std::vector<FakeOrder> orders;
};

// What the server knows of one login.
struct FakeAccountData {
  std::vector<FakeAccount> accounts;
  // instrument type -> route, per account
  std::map<std::string, std::map<std::string, std::string>> default_routes;
  std::map<std::string, std::string> user_settings;
  std::vector<std::string> short_locate_destinations;
  // Instruments S100000, S100001, ... beyond those of the positions and orders.
  std::size_t extra_instruments = 0;

  const FakeAccount* find(std::string_view id) const;
};

// Three accounts: A1 and A2 paper, L1 live; positions and an order in A1
// and A2; a STOCK route for A1.
FakeAccountData default_account_data();

// One envelope: {"type":..,"accountId":..,"body":..}; `account` is JSON text.
std::string envelope(std::string_view type, std::string_view account, std::string_view body);
// The frame of the given envelopes, each after its size prefix.
std::string frame_of(const std::vector<std::string>& envelopes);

// The POSITIONS and ORDERS envelopes of one account, as the first picture
// and every later change carry them.
std::string positions_envelope(const FakeAccount& account);
std::string orders_envelope(const FakeAccount& account);

// The envelopes of the first picture for `current`, in the order the
// server sends them: ACCOUNTS, ACCOUNT_METRICS, POSITIONS, ORDERS,
// INSTRUMENTS, RIZE_DEFAULT_BROKERAGE_ROUTING, USER_SETTINGS and, when
// there are any, SHORT_LOCATE_DESTINATIONS.
std::vector<std::string> account_envelopes(const FakeAccountData& data, std::string_view current);

// A QUOTE envelope for the symbols, prices moved by `tick`.
std::string quote_envelope(const std::vector<std::string>& symbols, std::uint64_t tick);

}  // namespace qorvane::testservers::dxtrade
