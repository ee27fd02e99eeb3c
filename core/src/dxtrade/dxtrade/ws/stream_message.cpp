/*
 * Turns one stream envelope into a typed StreamMessage: parse_stream_message picks a reader by the
 * envelope's type, the reader reads the body through the json record kinds and wraps the result,
 * and a failed read, an unusable body or an unknown type becomes Raw with the type and a JSON copy
 * of the body. Order lists are completed from the envelope's account and from their own fields,
 * short-locate records go through the short-locate request builders, and "MESSAGE" trade logs are
 * searched for rejected orders. Price messages reuse a per-thread wire list from call to call.
 */
#include "dxtrade/ws/stream_message.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/ws/json_value_text.hpp"
#include "dxtrade/ws/price_wire.hpp"
#include "dxtrade/ws/settings_wire.hpp"
#include "dxtrade/ws/short_locate_request.hpp"
#include "dxtrade/ws/short_locate_wire.hpp"
#include "trading/records/field_readers.hpp"
#include "json/json_value.hpp"
#include "json/text_escape.hpp"

namespace qorvane::dxtrade {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
namespace kind = json::kind;

template <class R>
using ListOf = kind::List<kind::Record<R>>;

// Moves env.type out, so nothing may read env.type afterwards; every caller returns this result at
// once, and debug lines that name the type run before it.
StreamMessage raw(WsEnvelope& env) { return StreamMessage::Raw{std::move(env.type), json::to_value(env.body)}; }

std::string compact(element e) {
  std::string text;
  json::append_compact(e, text);
  return text;
}

// Written before the body is read, so the body shows in the log even when reading it then fails.
void raw_body_line(const WsEnvelope& env) {
  debug_line([&] { return fmt::format("[ws] {} raw body: {}", env.type, compact(env.body)); });
}

// Reads the body by Kind and hands the value to on_read; a failed reading
// writes its line and gives Raw with the body as it came. The routes and
// settings lines carry no " body" after the type.
template <class Kind, class OnRead>
StreamMessage read_body_into(WsEnvelope& env, typename Kind::type& value, OnRead on_read, bool say_body = true) {
  // A fresh context per read; on failure ctx.error holds the text put into the debug line.
  json::ReadContext ctx;
  if (!Kind::read(env.body, value, ctx)) {
    debug_line([&] {
      return fmt::format("[ws] Failed to parse {}{}: {}", env.type, say_body ? " body" : "", ctx.error);
    });
    return raw(env);
  }
  // The lambda receives the value by move; read_prices passes a list it keeps, so its lambda takes
  // an rvalue reference and the list's storage stays with the thread.
  return on_read(std::move(value));
}

template <class Kind, class OnRead>
StreamMessage read_body(WsEnvelope& env, OnRead on_read, bool say_body = true) {
  // Value-initialised on every call, unlike the list that read_prices keeps between calls.
  typename Kind::type value{};
  return read_body_into<Kind>(env, value, std::move(on_read), say_body);
}

// Of a repeated key the last occurrence counts, as for every record.
std::optional<element> member(simdjson::dom::object object, std::string_view key) {
  std::optional<element> found;
  for (auto m : object) {
    if (m.key == key) found = m.value;
  }
  return found;
}

std::optional<std::string_view> string_member(simdjson::dom::object object, std::string_view key) {
  auto value = member(object, key);
  // A value of another type counts the same as a missing key.
  if (!value || value->type() != element_type::STRING) return std::nullopt;
  // The view points into the parsed document and lives only as long as the envelope's body.
  return value->get_string().value_unsafe();
}

// The least key of a kept object, or absent when it is no object or empty.
// The kept text holds the keys in byte order, so its first key is the least;
// only a key written with escapes needs the parsed value.
std::optional<std::string> least_key(const json::KeptJson& kept) {
  const std::string& t = kept.text();
  // "{}" and an array both fail here: the second character must open a key string.
  if (t.size() < 2 || t[0] != '{' || t[1] != '"') return std::nullopt;
  std::size_t end = 2;
  while (end < t.size() && t[end] != '"' && t[end] != '\\') ++end;
  // A backslash or an unclosed key leaves the text scan; the parsed object's first key is taken
  // instead.
  if (end == t.size() || t[end] == '\\') return kept.value().begin().key();
  return t.substr(2, end - 2);
}

void complete_stream_order(Order& o, const std::string& account_text) {
  // Each step fills only a field the order lacks; what the stream sent is never overwritten.
  if (!o.account && !account_text.empty()) o.account = account_text;
  // A multi-leg order names its instruments only as the keys of `instruments`.
  if (!o.instrument && o.instruments) o.instrument = least_key(*o.instruments);
  // A quantity of -100 gives "SELL", and 0 or more gives "BUY".
  if (!o.side && o.quantity) o.side = *o.quantity >= 0 ? "BUY" : "SELL";
  if (!o.tif) o.tif = o.timeInForce;
  if (!o.issueTime && o.createdTime) o.issueTime = epoch_ms_to_iso(*o.createdTime);
  // The last fill time wins over the modified time; with neither, transactionTime stays absent.
  if (!o.transactionTime) {
    if (o.lastFillTime) {
      o.transactionTime = epoch_ms_to_iso(*o.lastFillTime);
    } else if (o.modifiedTime) {
      o.transactionTime = epoch_ms_to_iso(*o.modifiedTime);
    }
  }
}

Quote quote_from(QuoteWire&& w) {
  Quote q;
  // Requires w.symbol to be set; quotes_from checks it before calling.
  q.symbol = std::move(*w.symbol);
  q.bid = w.bid;
  q.ask = w.ask;
  // The mark price is what the quote keeps as its last price.
  q.last = w.markPrice;
  q.time = w.date;
  return q;
}

Quote quote_from(TradeWire&& w) {
  Quote q;
  q.symbol = std::move(*w.symbol);
  q.last = w.last;
  q.time = w.time;
  q.volume = w.volume;
  return q;
}

// Entries without a symbol cannot be filed under any symbol: dropped.
template <class Wire>
std::vector<Quote> quotes_from(std::vector<Wire>&& entries) {
  std::vector<Quote> quotes;
  quotes.reserve(entries.size());
  for (Wire& w : entries) {
    if (w.symbol) quotes.push_back(quote_from(std::move(w)));
  }
  return quotes;
}

// The wire entries of a price message live only until they become quotes,
// so they are read into a list the thread keeps: a quote message then costs
// one list (its quotes) instead of two. A list grown by an unusually long
// message is let go again.
template <class Wire, class Message>
StreamMessage read_prices(WsEnvelope& env) {
  thread_local std::vector<Wire> entries;
  StreamMessage message = read_body_into<ListOf<Wire>>(env, entries, [](std::vector<Wire>&& list) -> StreamMessage {
    return Message{quotes_from(std::move(list))};
  });
  // Above 4096 entries the list is swapped with an empty one to free its storage; a smaller
  // capacity is kept for the next message on this thread.
  if (entries.capacity() > 4096) std::vector<Wire>().swap(entries);
  return message;
}

// Builds {account: {type: route, ...}, ...} with every text written by append_debug_string, for
// the debug line only.
std::string debug_routes(const json::TextMapMap& routes) {
  std::string s = "{";
  bool first_account = true;
  for (const auto& [account, by_type] : routes) {
    if (!first_account) s.append(", ");
    first_account = false;
    json::append_debug_string(account, s);
    s.append(": {");
    bool first = true;
    for (const auto& [type, route] : by_type) {
      if (!first) s.append(", ");
      first = false;
      json::append_debug_string(type, s);
      s.append(": ");
      json::append_debug_string(route, s);
    }
    s.push_back('}');
  }
  s.push_back('}');
  return s;
}

// Rejected orders reported in the trade log of a "MESSAGE" body.
std::vector<OrderRejectionEntry> rejections_from_message(element body) {
  std::vector<OrderRejectionEntry> rejections;
  // The caller has already checked that the body is an array.
  for (element item : json::as_array(body)) {
    if (item.type() != element_type::OBJECT) continue;
    auto entry = json::as_object(item);
    // An absent category compares unequal to "TRADE_LOG", so such entries are skipped.
    if (string_member(entry, "messageCategory") != std::string_view("TRADE_LOG")) continue;
    auto parameters = member(entry, "parametersTO");
    if (!parameters || parameters->type() != element_type::OBJECT) continue;
    auto p = json::as_object(*parameters);
    if (string_member(p, "orderStatus") != std::string_view("REJECTED")) continue;
    std::string_view reason = string_member(p, "rejectReason").value_or("");
    // An entry without a reason is skipped, which keeps every reason in the list non-empty.
    if (reason.empty()) continue;
    std::string_view symbol = string_member(p, "symbol").value_or("");
    // orderKey first, then orderCode; with neither the code is empty.
    auto code = string_member(p, "orderKey");
    if (!code) code = string_member(p, "orderCode");
    // Always written: a rejection is something the trader must be able to see.
    write_stderr_line(fmt::format("[ws] ORDER REJECTED: symbol={} reason={}", symbol, reason));
    rejections.push_back({std::string(code.value_or("")), std::string(symbol), std::string(reason)});
  }
  return rejections;
}

StreamMessage parse_accounts(WsEnvelope& env) {
  return read_body<kind::Record<AccountsBody>>(env, [](AccountsBody b) -> StreamMessage {
    return StreamMessage::Accounts{std::move(b)};
  });
}

StreamMessage parse_account_switched(WsEnvelope& env) {
  std::string id;
  // A non-object body or a missing or non-text accountId still gives AccountSwitched, with an
  // empty id.
  if (env.body.type() == element_type::OBJECT) {
    if (auto text = string_member(json::as_object(env.body), "accountId")) id.assign(*text);
  }
  debug_line([&] { return fmt::format("[ws] ACCOUNT_SWITCHED to {}", id); });
  return StreamMessage::AccountSwitched{std::move(id)};
}

StreamMessage parse_account_metrics(WsEnvelope& env) {
  return read_body<kind::Record<AccountMetricsBody>>(env, [&](AccountMetricsBody b) -> StreamMessage {
    // A metrics body that reads but lacks allMetrics is not usable: Raw.
    if (!b.allMetrics) return raw(env);
    return StreamMessage::AccountMetrics{std::move(*b.allMetrics), json_value_text(env.accountId)};
  });
}

StreamMessage parse_orders(WsEnvelope& env) {
  raw_body_line(env);
  return read_body<ListOf<Order>>(env, [&](std::vector<Order> orders) -> StreamMessage {
    // The account text is worked out once and given to every order and to the message.
    std::string account = json_value_text(env.accountId);
    for (Order& o : orders) complete_stream_order(o, account);
    return StreamMessage::Orders{std::move(account), std::move(orders)};
  });
}

StreamMessage parse_positions(WsEnvelope& env) {
  raw_body_line(env);
  return read_body<ListOf<Position>>(env, [&](std::vector<Position> positions) -> StreamMessage {
    return StreamMessage::Positions{json_value_text(env.accountId), std::move(positions)};
  });
}

StreamMessage parse_short_locate_orders(WsEnvelope& env) {
  raw_body_line(env);
  return read_body<ListOf<ShortLocateOrderWire>>(env, [](std::vector<ShortLocateOrderWire> entries) -> StreamMessage {
    std::vector<ShortLocateRequest> requests;
    requests.reserve(entries.size());
    // One request per wire order, in the list's order; an entry that fails to read makes the whole
    // list Raw in read_body_into.
    for (auto& w : entries) requests.push_back(short_locate_from_order(std::move(w)));
    return StreamMessage::ShortLocateOrders{std::move(requests)};
  });
}

StreamMessage parse_short_locate_update(WsEnvelope& env) {
  raw_body_line(env);
  return read_body<kind::Record<ShortLocateUpdateBody>>(env, [&](ShortLocateUpdateBody b) -> StreamMessage {
    // The update builder returns nothing when the body has neither id nor requestId.
    auto request = short_locate_from_update(std::move(b));
    if (!request) {
      debug_line([&] { return fmt::format("[ws] Failed to convert {} body to ShortLocateRequest", env.type); });
      return raw(env);
    }
    return StreamMessage::ShortLocateUpdate{std::move(*request)};
  });
}

StreamMessage parse_message(WsEnvelope& env) {
  // A non-array body, or an array with no usable rejection, stays Raw so it still reaches the
  // unhandled-message debug line.
  if (env.body.type() != element_type::ARRAY) return raw(env);
  auto rejections = rejections_from_message(env.body);
  if (rejections.empty()) return raw(env);
  return StreamMessage::OrderRejections{std::move(rejections)};
}

}  // namespace

StreamMessage parse_stream_message(WsEnvelope env) {
  // Compared as views: the length decides most comparisons before any byte.
  std::string_view t = env.type;
  if (t == "ACCOUNTS") return parse_accounts(env);
  if (t == "ACCOUNT_SWITCHED") return parse_account_switched(env);
  if (t == "ACCOUNT_METRICS") return parse_account_metrics(env);
  if (t == "ORDERS") return parse_orders(env);
  if (t == "POSITIONS") return parse_positions(env);
  if (t == "QUOTE") return read_prices<QuoteWire, StreamMessage::Quotes>(env);
  if (t == "TRADE") return read_prices<TradeWire, StreamMessage::Trades>(env);
  if (t == "SUMMARY") {
    // Read whole so that a bad entry still shows, then not kept.
    return read_body<ListOf<SummaryWire>>(env, [](std::vector<SummaryWire>) -> StreamMessage {
      return StreamMessage::Summaries{};
    });
  }
  if (t == "SHORT_LOCATE_DESTINATIONS") {
    return read_body<kind::Record<ShortLocateDestinationsBody>>(env, [](ShortLocateDestinationsBody b) -> StreamMessage {
      return StreamMessage::ShortLocateDestinations{std::move(b.destinationCodes)};
    });
  }
  if (t == "SHORT_LOCATE_ORDER") return parse_short_locate_orders(env);
  // The four update types share one body record, so they share one reader.
  if (t == "SHORT_LOCATE_UPDATE" || t == "SHORT_LOCATE_QUOTE" || t == "SHORT_LOCATE_STATUS" ||
      t == "SHORT_LOCATE_REQUEST") {
    return parse_short_locate_update(env);
  }
  if (t == "INSTRUMENTS") {
    return read_body<ListOf<Instrument>>(env, [](std::vector<Instrument> list) -> StreamMessage {
      return StreamMessage::Instruments{std::move(list)};
    });
  }
  if (t == "RIZE_DEFAULT_BROKERAGE_ROUTING") {
    return read_body<kind::Record<DefaultRoutesBody>>(
        env,
        [](DefaultRoutesBody b) -> StreamMessage {
          debug_line([&] { return "[ws] DEFAULT_ROUTES: " + debug_routes(b.defaultRoutes); });
          return StreamMessage::DefaultRoutes{std::move(b.defaultRoutes)};
        },
        /*say_body=*/false);
  }
  if (t == "USER_SETTINGS") {
    return read_body<kind::Record<UserSettingsBody>>(
        env,
        [](UserSettingsBody b) -> StreamMessage {
          debug_line([&] { return fmt::format("[ws] USER_SETTINGS: {} keys", b.settings.size()); });
          return StreamMessage::UserSettings{std::move(b.settings)};
        },
        /*say_body=*/false);
  }
  if (t == "LADDER") {
    return read_body<ListOf<LadderBookWire>>(env, [](std::vector<LadderBookWire> books) -> StreamMessage {
      return StreamMessage::Ladder{std::move(books)};
    });
  }
  if (t == "TIME_AND_SALE") {
    return read_body<ListOf<TimeAndSaleSymbolWire>>(env, [](std::vector<TimeAndSaleSymbolWire> groups) -> StreamMessage {
      return StreamMessage::TimeAndSales{std::move(groups)};
    });
  }
  if (t == "MESSAGE") return parse_message(env);
  // Any type not named above reaches the caller as Raw.
  return raw(env);
}

}  // namespace qorvane::dxtrade
