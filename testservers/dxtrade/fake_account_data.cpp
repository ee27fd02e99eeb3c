/*
 * Builds the account state the fake server reports and turns it into the text of stream messages.
 * default_account_data fills a FakeAccountData. positions_envelope, orders_envelope and
 * account_envelopes render parts of that data as JSON bodies, which envelope wraps. frame_of joins
 * envelopes into one length-prefixed frame, and quote_envelope makes synthetic price ticks. Every
 * function reads only its arguments and keeps no state between calls.
 */
#include "testservers/dxtrade/fake_account_data.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qorvane::testservers::dxtrade {
namespace {

using nlohmann::json;

// The paperMoney key is written only when paper holds a value. An unset optional leaves the key
// out entirely, which differs from sending false.
json account_json(const FakeAccount& a) {
  json j = {{"id", a.id}, {"accountCode", a.code}, {"cashType", "MARGIN"}, {"currency", "USD"},
            {"tradeAssetTypes", {"STOCK"}}};
  if (a.paper) j["paperMoney"] = *a.paper;
  return j;
}

// Searches the positions of every account, not just the current one, in account order, and the
// first match wins. A symbol that appears only on orders gets id 0.
std::int64_t instrument_id_of(const FakeAccountData& data, const std::string& symbol) {
  for (const auto& a : data.accounts) {
    for (const auto& p : a.positions) {
      if (p.symbol == symbol) return p.instrument_id;
    }
  }
  return 0;
}

}  // namespace

// Returns a pointer into accounts for the first entry with an equal id, or nullptr when none
// matches. The pointer stops being valid once accounts is reassigned or grows.
const FakeAccount* FakeAccountData::find(std::string_view id) const {
  for (const auto& a : accounts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

FakeAccountData default_account_data() {
  FakeAccountData d;
  // Aggregate order is id, code, paper, equity, positions, orders. Quantities are signed, so MSFT
  // at -20 is a short position with a negative cost.
  FakeAccount a1{"A1", "DX-A1", true, 100250.75, {}, {}};
  a1.positions = {{"AAPL", 1001, 100, 15025.0}, {"MSFT", 1002, -20, -7400.5}};
  a1.orders = {{"5001", "AAPL", "BUY", "LIMIT", 50, 149.5, "WORKING"}};
  FakeAccount a2{"A2", "DX-A2", true, 52000, {}, {}};
  a2.positions = {{"TSLA", 1003, 10, 2400.0}};
  // The SELL order carries a negative quantity (-5), matching the sign convention of short
  // positions.
  a2.orders = {{"6001", "TSLA", "SELL", "LIMIT", -5, 260.0, "WORKING"}};
  // L1 is live (paper false) and has no positions, no orders and no default route.
  FakeAccount l1{"L1", "DX-L1", false, 9000, {}, {}};
  d.accounts = {a1, a2, l1};
  d.default_routes = {{"A1", {{"STOCK", "SMART"}}}};
  d.user_settings = {{"theme", "dark"}};
  return d;
}

std::string envelope(std::string_view type, std::string_view account, std::string_view body) {
  // account is inserted without quoting, so callers pass JSON text such as "A1" already quoted or
  // the word null. The doubled braces are literal braces in fmt, giving
  // {"type":"QUOTE","accountId":null,"body":[...]}.
  return fmt::format(R"({{"type":"{}","accountId":{},"body":{}}})", type, account, body);
}

// Each envelope becomes its byte length, a '|', then its text, and entries are joined by '|'.
// Envelopes of sizes 5 and 7 give "5|aaaaa|7|bbbbbbb", and an empty list gives an empty frame.
std::string frame_of(const std::vector<std::string>& envelopes) {
  std::string frame;
  for (const auto& e : envelopes) {
    if (!frame.empty()) frame += '|';
    frame += fmt::format("{}|{}", e.size(), e);
  }
  return frame;
}

std::string positions_envelope(const FakeAccount& a) {
  json positions = json::array();
  for (std::size_t i = 0; i < a.positions.size(); ++i) {
    const auto& p = a.positions[i];
    // uid combines the account id and the position's index, e.g. "PA1-0" for the first position of
    // A1. positionCode is "PC-" plus the symbol.
    positions.push_back({{"uid", fmt::format("P{}-{}", a.id, i)},
                         {"accountId", a.id},
                         {"positionKey", {{"instrumentId", p.instrument_id}, {"positionCode", "PC-" + p.symbol}}},
                         {"symbol", p.symbol},
                         {"quantity", p.quantity},
                         {"cost", p.cost},
                         {"time", 1700000000000LL}});
  }
  return envelope("POSITIONS", json(a.id).dump(), positions.dump());
}

std::string orders_envelope(const FakeAccount& a) {
  json orders = json::array();
  for (const auto& o : a.orders) {
    json order = {{"orderId", o.order_id},
                  {"orderCode", "OC-" + o.order_id},
                  {"version", 1},
                  {"type", o.type},
                  {"instrument", o.symbol},
                  {"side", o.side},
                  {"status", o.status},
                  {"quantity", o.quantity},
                  {"timeInForce", "DAY"},
                  {"createdTime", o.created_time},
                  {"legs", {{{"instrument", o.symbol}, {"positionEffect", "OPENING"}, {"quantity", o.quantity}}}}};
    // limitPrice and modifiedTime are written only when set, so market orders and uncancelled
    // orders lack those keys.
    if (o.limit_price) order["limitPrice"] = *o.limit_price;
    if (o.modified_time) order["modifiedTime"] = *o.modified_time;
    orders.push_back(std::move(order));
  }
  return envelope("ORDERS", json(a.id).dump(), orders.dump());
}

std::vector<std::string> account_envelopes(const FakeAccountData& data, std::string_view current) {
  std::vector<std::string> out;
  // An unknown current id gives nullptr. Only the ACCOUNTS envelope, without currentAccount, is
  // then sent.
  const FakeAccount* account = data.find(current);
  const std::string account_id = json(std::string(current)).dump();

  json available = json::array();
  for (const auto& a : data.accounts) available.push_back(account_json(a));
  json accounts = {{"availableAccounts", available}};
  if (account) accounts["currentAccount"] = account_json(*account);
  out.push_back(envelope("ACCOUNTS", "null", accounts.dump()));
  if (!account) return out;

  // Funds are derived from equity. For A1's 100250.75 this gives availableFunds 25062.6875 and
  // stockBuyingPower 50125.375, while the two P&L figures are fixed.
  json metrics = {{"allMetrics",
                   {{"equity", account->equity},
                    {"availableFunds", account->equity / 4},
                    {"stockBuyingPower", account->equity / 2},
                    {"openPl", -120.25},
                    {"dayNetPl", 35.5}}}};
  out.push_back(envelope("ACCOUNT_METRICS", account_id, metrics.dump()));

  out.push_back(positions_envelope(*account));
  out.push_back(orders_envelope(*account));

  // std::set removes duplicate symbols and sorts them, so A1 yields AAPL then MSFT whether a
  // symbol comes from a position, an order or both.
  std::set<std::string> symbols;
  for (const auto& p : account->positions) symbols.insert(p.symbol);
  for (const auto& o : account->orders) symbols.insert(o.symbol);

  // Written by hand: 12,000 instruments through nlohmann would dominate a
  // connect benchmark's server side.
  std::string instruments = "[";
  auto add_instrument = [&](std::int64_t id, const std::string& symbol) {
    // A size above 1 means at least one instrument already follows "[", so every instrument but
    // the first is preceded by a comma.
    if (instruments.size() > 1) instruments += ',';
    instruments += fmt::format(
        R"({{"id":{0},"symbol":"{1}","description":"{1} Common Stock","type":"STOCK","currency":"USD",)"
        R"("precision":2,"priceIncrement":0.01,"lotSize":1,"multiplier":1,"open":true,)"
        R"("tradingHours":"09:30-16:00 America/New_York","additionalFields":{{"exchange":"XNAS"}}}})",
        id, symbol);
  };
  for (const auto& s : symbols) add_instrument(instrument_id_of(data, s), s);
  // Extra instruments take ids 100000, 100001, … and symbols S100000, S100001, …, after the
  // symbols of positions and orders.
  for (std::size_t i = 0; i < data.extra_instruments; ++i) {
    add_instrument(static_cast<std::int64_t>(100000 + i), fmt::format("S{}", 100000 + i));
  }
  instruments += ']';
  out.push_back(envelope("INSTRUMENTS", "null", instruments));

  out.push_back(envelope("RIZE_DEFAULT_BROKERAGE_ROUTING", "null", json({{"defaultRoutes", data.default_routes}}).dump()));
  out.push_back(envelope("USER_SETTINGS", "null", json({{"settings", data.user_settings}}).dump()));
  // SHORT_LOCATE_DESTINATIONS is left out entirely when the list is empty, not sent with an empty
  // array.
  if (!data.short_locate_destinations.empty()) {
    out.push_back(envelope("SHORT_LOCATE_DESTINATIONS", "null",
                           json({{"destinationCodes", data.short_locate_destinations}}).dump()));
  }
  return out;
}

std::string quote_envelope(const std::vector<std::string>& symbols, std::uint64_t tick) {
  std::string body = "[";
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i) body += ',';
    // bid steps in 0.05 between 100.00 and 109.95. For tick 1 and index 1, (7 + 13) % 200 = 20
    // gives bid 101.00, ask 101.02 and mark 101.010, and date moves 1000 ms per tick.
    double bid = 100.0 + static_cast<double>((tick * 7 + i * 13) % 200) * 0.05;
    body += fmt::format(R"({{"symbol":"{}","bid":{:.2f},"ask":{:.2f},"markPrice":{:.3f},"date":{}}})", symbols[i], bid,
                        bid + 0.02, bid + 0.01, 1700000000000ULL + tick * 1000);
  }
  body += ']';
  return envelope("QUOTE", "null", body);
}

}  // namespace qorvane::testservers::dxtrade
