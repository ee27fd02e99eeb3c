// The fake server's trading REST routes: orders with their pre-check,
// cancel, close, market-data subscriptions, order history, short locates,
// symbol search and instrument information. Like the platform, it answers
// at once and reports what the request changed on the session's streams
// (ORDERS, POSITIONS, QUOTE).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "testservers/dxtrade/fake_server_impl.hpp"

namespace qorvane::testservers::dxtrade {
namespace {

using nlohmann::json;

// Every symbol the account data knows, with its instrument id (0 for a
// symbol that only orders name).
std::map<std::string, std::int64_t> known_symbols(const FakeAccountData& data) {
  // Positions assign the id, so a later account's position overwrites an earlier one. Orders only
  // emplace, so a symbol named by both a position and an order keeps the position's id in any
  // order.
  std::map<std::string, std::int64_t> out;
  for (const auto& a : data.accounts) {
    for (const auto& p : a.positions) out[p.symbol] = p.instrument_id;
    for (const auto& o : a.orders) out.emplace(o.symbol, 0);
  }
  return out;
}

// Only id and symbol vary; every other field is the same for each instrument.
json instrument_json(const std::string& symbol, std::int64_t id) {
  return {{"id", id},
          {"symbol", symbol},
          {"description", symbol + " Common Stock"},
          {"type", "STOCK"},
          {"currency", "USD"},
          {"precision", 2},
          {"priceIncrement", 0.01},
          {"lotSize", 1},
          {"multiplier", 1},
          {"open", true},
          {"tradingHours", "09:30-16:00 America/New_York"},
          {"additionalFields", {{"exchange", "XNAS"}}}};
}

// Gives nullopt for a missing or non-string member, so the callers' value_or defaults apply.
std::optional<std::string> text_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<FakeReply> FakeDxTradeServer::Impl::trading(const RecordedRequest& r,
                                                          const std::shared_ptr<FakeSession>& session) {
  const std::string api = options.prefix + "/api/";
  if (r.path.rfind(api, 0) != 0) return std::nullopt;
  // Example: a POST to prefix + "/api/orders/single" gives the route "POST orders/single".
  const std::string route = r.method + " " + r.path.substr(api.size());
  std::vector<std::string> pushed;
  // Sends what the request changed to the session's streams, once the
  // reply is decided (under `mutex`).
  auto push_to_session = [&] {
    for (auto& c : connections) {
      if (c->stream && c->session == session) {
        for (const auto& e : pushed) c->stream->push(frame_of({e}));
      }
    }
  };

  if (route == "POST prospectiveMetrics/orders/single") {
    json order = json::parse(r.body, nullptr, false);
    if (!order.is_object()) return FakeReply::json(400, R"({"message":"bad order body"})");
    std::lock_guard<std::mutex> lock(mutex);
    // Example: equity 10000, quantity 10 and limitPrice 50 give a resultingBP of 10000 / 2 - 500 =
    // 4500 and an estimatedBPEffect of -500. A missing limitPrice counts as 100, and an unknown
    // account as equity 0. Nothing is changed.
    const FakeAccount* a = options.data.find(text_member(order, "accountId").value_or(""));
    const double equity = a ? a->equity : 0;
    const double quantity = order.value("quantity", 0.0);
    const double price = order.value("limitPrice", 100.0);
    return FakeReply::json(200, json({{"resultingBP", equity / 2 - std::fabs(quantity * price)},
                                      {"estimatedBPEffect", -std::fabs(quantity * price)},
                                      {"metrics", {{"potentialDayTrader", false}}}})
                                    .dump());
  }

  if (route == "POST orders/single") {
    json order = json::parse(r.body, nullptr, false);
    // A missing quantity is inserted as null by operator[] and fails is_number, so it also gets a
    // 400.
    if (!order.is_object() || !order.contains("legs") || !order["legs"].is_array() || order["legs"].empty() ||
        !order["quantity"].is_number()) {
      return FakeReply::json(400, R"({"message":"bad order body"})");
    }
    std::lock_guard<std::mutex> lock(mutex);
    FakeAccount* a = nullptr;
    // Looks the account up by id; if several match, the last one wins.
    for (auto& candidate : options.data.accounts) {
      if (candidate.id == text_member(order, "accountId").value_or("")) a = &candidate;
    }
    if (!a) return FakeReply::json(400, R"({"message":"Unknown account"})");
    FakeOrder placed;
    // orders_placed is shared by every account. The first order gets id 7001 and created_time
    // 1700000000000 + 60000; each later order is 1 higher and 60000 later.
    placed.order_id = std::to_string(7000 + ++orders_placed);
    placed.symbol = text_member(order["legs"][0], "symbol").value_or("");
    placed.side = text_member(order, "orderSide").value_or("");
    placed.type = text_member(order, "orderType").value_or("");
    placed.quantity = order["quantity"].get<double>();
    placed.created_time = 1700000000000 + static_cast<std::int64_t>(orders_placed) * 60000;
    // limit_price is set only when limitPrice is a number; otherwise it keeps its default.
    if (order.contains("limitPrice") && order["limitPrice"].is_number()) placed.limit_price = order["limitPrice"].get<double>();
    a->orders.push_back(placed);
    // Sends the account's whole order list to the session's streams before the reply goes out.
    pushed.push_back(orders_envelope(*a));
    push_to_session();
    return FakeReply::json(200, json({{"orderId", placed.order_id}, {"status", "ACCEPTED"}}).dump());
  }

  if (route == "DELETE orders/cancel") {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string account = r.query("accountId").value_or("");
    const std::string chain = r.query("orderChainId").value_or("");
    for (auto& a : options.data.accounts) {
      if (a.id != account) continue;
      std::int64_t latest = 0;
      // latest is the highest created or modified time in the account. Example: orders created at
      // 100 and 200, one modified at 250, give the cancelled order a modified_time of 60250.
      for (const auto& o : a.orders) latest = std::max({latest, o.created_time, o.modified_time.value_or(0)});
      for (auto& o : a.orders) {
        // Matches orderChainId against order_id with no status check, so cancelling again answers
        // 200 and moves the time forward again.
        if (o.order_id != chain) continue;
        o.status = "CANCELLED";
        o.modified_time = latest + 60000;
        pushed.push_back(orders_envelope(a));
        push_to_session();
        return FakeReply::json(200, "");
      }
    }
    // An unknown account or order id both end here with a 404.
    return FakeReply::json(404, json({{"message", "Order " + chain + " not found"}}).dump());
  }

  if (route == "POST positions/close") {
    json close = json::parse(r.body, nullptr, false);
    if (!close.is_object() || !close.contains("positionKey") || !close["positionKey"].is_object()) {
      return FakeReply::json(400, R"({"message":"bad close body"})");
    }
    const json& key = close["positionKey"];
    std::lock_guard<std::mutex> lock(mutex);
    // Without an accountId in the key, the current account is used.
    const std::string account = text_member(key, "accountId").value_or(options.current_account);
    const std::string symbol = text_member(key, "symbol").value_or("");
    for (auto& a : options.data.accounts) {
      if (a.id != account) continue;
      auto before = a.positions.size();
      std::erase_if(a.positions, [&](const FakePosition& p) { return p.symbol == symbol; });
      // Every position in that symbol is removed. When none existed the loop breaks, giving a 404.
      if (a.positions.size() == before) break;
      pushed.push_back(positions_envelope(a));
      push_to_session();
      return FakeReply::json(200, R"({"status":"OK"})");
    }
    return FakeReply::json(404, json({{"message", "No position in " + symbol}}).dump());
  }

  if (route == "PUT marketdata") {
    json body = json::parse(r.body, nullptr, false);
    std::vector<std::string> symbols;
    // Non-string entries are skipped. A body without symbolsToAdd still answers 200 and pushes
    // nothing.
    if (body.is_object() && body.contains("symbolsToAdd") && body["symbolsToAdd"].is_array()) {
      for (const auto& s : body["symbolsToAdd"]) {
        if (s.is_string()) symbols.push_back(s.get<std::string>());
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    // One quote envelope covers every added symbol; quote_ticks counts across the whole server.
    if (!symbols.empty()) pushed.push_back(quote_envelope(symbols, ++quote_ticks));
    push_to_session();
    return FakeReply::json(200, "{}");
  }
  // These subscriptions are accepted and change nothing.
  if (route == "PUT instruments/subscribeInstrumentSymbols" || route == "PUT marketdepth" ||
      route == "PUT timeandsale") {
    return FakeReply::json(200, "{}");
  }

  if (route == "POST orders/historyToOrders") {
    std::lock_guard<std::mutex> lock(mutex);
    // Always sends the current account's orders, whatever the body asks for.
    if (const FakeAccount* a = options.data.find(options.current_account)) pushed.push_back(orders_envelope(*a));
    push_to_session();
    return FakeReply::json(200, "");
  }

  // Short-locate routes answer fixed replies and ignore the body.
  if (route == "POST shortlocate/issue") return FakeReply::json(200, R"({"status":"PENDING","message":"Requested"})");
  if (route == "POST shortlocate/accept") return FakeReply::json(200, R"({"status":"ACCEPTED"})");
  if (route == "POST shortlocate/decline") return FakeReply::json(200, R"({"status":"DECLINED"})");

  if (route == "GET suggest/multiasset") {
    std::string text = r.query("text").value_or("");
    // The query is uppercased and matched as a prefix, so an empty text lists every known symbol,
    // in the map's sorted order.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    json suggests = json::array();
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [symbol, id] : known_symbols(options.data)) {
      if (symbol.rfind(text, 0) != 0) continue;
      suggests.push_back({{"id", id},
                          {"name", symbol},
                          {"description", symbol + " Common Stock"},
                          {"type", "STOCK"},
                          {"exchange", "XNAS"},
                          {"tickSize", 0.01}});
    }
    return FakeReply::json(200, json({{"root", {{"suggests", suggests}}}}).dump());
  }

  if (route == "GET instruments/info") {
    const std::string symbol = r.query("symbol").value_or("");
    std::lock_guard<std::mutex> lock(mutex);
    // Unlike the search, this match is exact and case-sensitive. A symbol that only orders name
    // comes back with id 0.
    const auto known = known_symbols(options.data);
    auto it = known.find(symbol);
    if (it == known.end()) return FakeReply::json(404, json({{"message", "Unknown symbol " + symbol}}).dump());
    return FakeReply::json(200, instrument_json(it->first, it->second).dump());
  }

  // Returning nullopt lets builtin answer with its 404.
  return std::nullopt;
}

}  // namespace qorvane::testservers::dxtrade
